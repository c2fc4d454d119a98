/* Leaves its work to another DLL: its own import table holds nothing watched, the sleeping
   happens inside qn_watch_sleep.dll. */
__declspec(dllimport) int sleepRun(const char* unused);

__declspec(dllexport) int chainRun(const char* unused) {
    return sleepRun(unused);
}
