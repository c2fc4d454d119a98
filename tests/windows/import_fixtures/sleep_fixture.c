/* Sleeps and yields, once through an address it looks up itself: per run Sleep 2, SleepEx 1,
   SwitchToThread 1, GetModuleHandleA 1 and GetProcAddress 1. */
#include <windows.h>

typedef void(WINAPI* SleepFunction)(DWORD);

__declspec(dllexport) int sleepRun(const char* unused) {
    (void)unused;
    Sleep(0);
    SleepEx(0, FALSE);
    SwitchToThread();
    const FARPROC found = GetProcAddress(GetModuleHandleA("kernel32.dll"), "Sleep");
    if (found == NULL) {
        return 1;
    }
    ((SleepFunction)(void (*)(void))found)(0);
    return 0;
}
