/* Writes the file it is given through the system and through the C runtime: per run
   CreateFileA 1, WriteFile 2, CloseHandle 1, fopen 1, fwrite 1 and fclose 1. */
#include <stdio.h>
#include <windows.h>

__declspec(dllexport) int writeRun(const char* path) {
    HANDLE file =
        CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        return 1;
    }
    DWORD written = 0;
    WriteFile(file, "qn", 2, &written, NULL);
    WriteFile(file, "\n", 1, &written, NULL);
    CloseHandle(file);

    FILE* again = fopen(path, "ab");
    if (again == NULL) {
        return 2;
    }
    fwrite("x\n", 1, 2, again);
    fclose(again);
    return 0;
}
