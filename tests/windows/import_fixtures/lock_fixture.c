/* Locks and waits: per run EnterCriticalSection 1, TryEnterCriticalSection 1,
   LeaveCriticalSection 2, AcquireSRWLockExclusive 1, ReleaseSRWLockExclusive 1, CreateEventW 1,
   SetEvent 1, WaitForSingleObject 1 and CloseHandle 1. */
#include <windows.h>

/* Returns 0 on success, 1 if the event cannot be created and 2 if the zero-timeout wait does not
   find it signalled. */
__declspec(dllexport) int lockRun(const char* unused) {
    (void)unused;
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    LeaveCriticalSection(&section);
    /* The section is free again here, so the try succeeds and gives the second
       LeaveCriticalSection the count expects. */
    if (TryEnterCriticalSection(&section)) {
        LeaveCriticalSection(&section);
    }
    DeleteCriticalSection(&section);

    SRWLOCK lock = SRWLOCK_INIT;
    AcquireSRWLockExclusive(&lock);
    ReleaseSRWLockExclusive(&lock);

    /* Manual reset, initially unsignalled; SetEvent signals it, so a wait with no timeout returns
       WAIT_OBJECT_0 at once. */
    HANDLE event = CreateEventW(NULL, TRUE, FALSE, NULL);
    if (event == NULL) {
        return 1;
    }
    SetEvent(event);
    const DWORD waited = WaitForSingleObject(event, 0);
    CloseHandle(event);
    return waited == WAIT_OBJECT_0 ? 0 : 2;
}
