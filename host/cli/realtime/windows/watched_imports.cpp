/*
 * Decides which imported functions count as watched. libraryFamily lowers a DLL file name and maps
 * it to a family by exact names, by name prefixes or by the versioned msvcr/msvcp pattern.
 * watchedCallKind then looks the function name up in the kGroups rows of that family. Each row
 * pairs a family and a call kind with a space-separated list of exported names, and a name matches
 * only as a whole word of its row, in exact case. callKindName gives the text used when a kind is
 * reported.
 */
#include "realtime/windows/watched_imports.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace qnhost::windows {

namespace {

using enum CallKind;
using enum LibraryFamily;

// One row per family and kind; the names are separated by spaces.
struct Group {
    LibraryFamily family;
    CallKind kind;
    std::string_view names;
};

// Rows are searched in order, and the first row of the library's family that lists the name gives
// the kind. The names are the exported symbols as an import table spells them, with decorated
// names listed as they stand.
constexpr Group kGroups[] = {
    {kCRuntime, kAllocation,
     "malloc calloc realloc free _aligned_malloc _aligned_realloc _aligned_recalloc "
     "_aligned_free _aligned_offset_malloc _aligned_offset_realloc _recalloc _expand _strdup "
     "strdup _wcsdup _mbsdup _malloc_base _calloc_base _realloc_base _free_base "
     "??2@YAPAXI@Z ??_U@YAPAXI@Z ??3@YAXPAX@Z ??_V@YAXPAX@Z"},
    {kCRuntime, kInputOutput,
     "fopen _wfopen fopen_s _wfopen_s _fsopen _wfsopen _fdopen fclose fread fwrite fflush "
     "fgets fgetc fputs fputc putc getc puts printf fprintf vprintf vfprintf fseek ftell "
     "_fseeki64 _open _wopen _sopen _wsopen _read _write _close _lseek _lseeki64 "
     "__stdio_common_vfprintf __stdio_common_vfwprintf __stdio_common_vfscanf perror"},
    {kCRuntime, kLocking, "_lock _unlock _lock_file _unlock_file"},
    {kCRuntime, kSleeping, "_sleep"},
    {kCRuntime, kThreads, "_beginthread _beginthreadex"},
    {kCxxRuntime, kAllocation,
     "_Znwj _Znaj _ZdlPv _ZdaPv _ZdlPvj _ZdaPvj _ZnwjRKSt9nothrow_t _ZnajRKSt9nothrow_t "
     "_ZnwjSt11align_val_t _ZnajSt11align_val_t _ZdlPvSt11align_val_t _ZdaPvSt11align_val_t"},
    {kCxxRuntime, kLocking,
     "_Mtx_lock _Mtx_trylock _Mtx_timedlock _Mtx_unlock _Cnd_wait _Cnd_timedwait _Cnd_signal "
     "_Cnd_broadcast"},
    {kCxxRuntime, kSleeping, "_Thrd_sleep _Thrd_yield"},
    {kCxxRuntime, kThreads, "_Thrd_create _Thrd_join"},
    {kPosixThreads, kLocking,
     "pthread_mutex_lock pthread_mutex_trylock pthread_mutex_timedlock pthread_mutex_unlock "
     "pthread_rwlock_rdlock pthread_rwlock_wrlock pthread_rwlock_tryrdlock "
     "pthread_rwlock_trywrlock pthread_rwlock_unlock pthread_cond_wait pthread_cond_timedwait "
     "pthread_cond_signal pthread_cond_broadcast pthread_spin_lock sem_wait sem_timedwait "
     "sem_post pthread_join"},
    {kPosixThreads, kSleeping, "nanosleep sched_yield pthread_delay_np"},
    {kPosixThreads, kThreads, "pthread_create"},
    {kKernel, kAllocation,
     "HeapAlloc HeapReAlloc HeapFree HeapCreate HeapDestroy VirtualAlloc VirtualAllocEx "
     "VirtualFree VirtualFreeEx GlobalAlloc GlobalReAlloc GlobalFree LocalAlloc LocalReAlloc "
     "LocalFree"},
    {kKernel, kLocking,
     "EnterCriticalSection TryEnterCriticalSection LeaveCriticalSection "
     "AcquireSRWLockExclusive AcquireSRWLockShared TryAcquireSRWLockExclusive "
     "TryAcquireSRWLockShared ReleaseSRWLockExclusive ReleaseSRWLockShared "
     "SleepConditionVariableCS SleepConditionVariableSRW WakeConditionVariable "
     "WakeAllConditionVariable WaitForSingleObject WaitForSingleObjectEx WaitForMultipleObjects "
     "WaitForMultipleObjectsEx SignalObjectAndWait CreateMutexA CreateMutexW CreateMutexExA "
     "CreateMutexExW OpenMutexA OpenMutexW ReleaseMutex CreateEventA CreateEventW "
     "CreateEventExA CreateEventExW OpenEventA OpenEventW SetEvent ResetEvent PulseEvent "
     "CreateSemaphoreA CreateSemaphoreW CreateSemaphoreExW ReleaseSemaphore WaitOnAddress "
     "WakeByAddressSingle WakeByAddressAll EnterSynchronizationBarrier InitOnceExecuteOnce"},
    {kKernel, kSleeping, "Sleep SleepEx SwitchToThread"},
    {kKernel, kInputOutput,
     "CreateFileA CreateFileW CreateFile2 ReadFile ReadFileEx WriteFile WriteFileEx "
     "CloseHandle FlushFileBuffers SetFilePointer SetFilePointerEx SetEndOfFile GetFileSize "
     "GetFileSizeEx GetFileAttributesA GetFileAttributesW GetFileAttributesExA "
     "GetFileAttributesExW DeleteFileA DeleteFileW MoveFileA MoveFileW MoveFileExA MoveFileExW "
     "CopyFileA CopyFileW FindFirstFileA FindFirstFileW FindNextFileA FindNextFileW "
     "CreateDirectoryA CreateDirectoryW DeviceIoControl CreatePipe CreateNamedPipeA "
     "CreateNamedPipeW ConnectNamedPipe PeekNamedPipe TransactNamedPipe WriteConsoleA "
     "WriteConsoleW ReadConsoleA ReadConsoleW OutputDebugStringA OutputDebugStringW"},
    {kKernel, kThreads,
     "CreateThread CreateRemoteThread ResumeThread SuspendThread TerminateThread "
     "QueueUserWorkItem CreateThreadpoolWork SubmitThreadpoolWork"},
    {kKernel, kLoader,
     "LoadLibraryA LoadLibraryW LoadLibraryExA LoadLibraryExW FreeLibrary GetProcAddress "
     "GetModuleHandleA GetModuleHandleW GetModuleHandleExA GetModuleHandleExW"},
    {kNtdll, kAllocation,
     "RtlAllocateHeap RtlReAllocateHeap RtlFreeHeap NtAllocateVirtualMemory "
     "NtFreeVirtualMemory"},
    {kNtdll, kLocking,
     "RtlEnterCriticalSection RtlTryEnterCriticalSection RtlLeaveCriticalSection "
     "RtlAcquireSRWLockExclusive RtlAcquireSRWLockShared NtWaitForSingleObject "
     "NtWaitForMultipleObjects"},
    {kNtdll, kSleeping, "NtDelayExecution NtYieldExecution"},
    {kNtdll, kInputOutput,
     "NtCreateFile NtOpenFile NtReadFile NtWriteFile NtClose NtDeviceIoControlFile"},
    {kNtdll, kLoader, "LdrLoadDll LdrGetProcedureAddress"},
    {kSockets, kInputOutput,
     "socket accept bind connect listen send sendto recv recvfrom select closesocket shutdown "
     "ioctlsocket getaddrinfo gethostbyname WSASocketA WSASocketW WSASend WSASendTo WSARecv "
     "WSARecvFrom WSAPoll WSAConnect WSAAccept WSAStartup WSACleanup"},
    {kCom, kAllocation, "CoTaskMemAlloc CoTaskMemRealloc CoTaskMemFree"},
};

// Splits at single spaces and compares each piece whole, so "free" does not match inside
// "_aligned_free". After the last word, find returns npos, which min clamps to the size; at then
// moves past the end and the loop stops. Example: for words "a bc" and word "bc", the first piece
// is "a" (at 0, end 1), then at becomes 2 with end 4, and the piece "bc" matches.
bool containsWord(std::string_view words, std::string_view word) {
    for (size_t at = 0; at < words.size();) {
        const size_t end = std::min(words.find(' ', at), words.size());
        if (words.substr(at, end - at) == word) {
            return true;
        }
        at = end + 1;
    }
    return false;
}

// "msvcr" or "msvcp", then a version of digits, an optional debug "d", an optional "_suffix".
bool versionedRuntime(std::string_view name, std::string_view stem) {
    // The caller has already lowered the name. Example: "msvcr120.dll" with stem "msvcr" leaves
    // rest "120", which starts with a digit. "msvcrt.dll" leaves "t" and fails, which is why
    // libraryFamily names msvcrt.dll on its own.
    if (!name.starts_with(stem) || !name.ends_with(".dll")) {
        return false;
    }
    // The stem holds no '.', so it cannot overlap the ".dll" suffix, and the length taken here
    // never goes below zero. Only the first character of rest is checked, so "msvcp140_1.dll" and
    // "msvcr100d.dll" both pass.
    const std::string_view rest = name.substr(stem.size(), name.size() - stem.size() - 4);
    return !rest.empty() && std::isdigit(static_cast<unsigned char>(rest.front())) != 0;
}

}  // namespace

const char* callKindName(CallKind kind) noexcept {
    // The switch covers every enumerator, so "?" is returned only for a value outside them, such
    // as one cast from an integer.
    switch (kind) {
        case kAllocation:
            return "allocation";
        case kLocking:
            return "locking";
        case kSleeping:
            return "sleeping";
        case kInputOutput:
            return "file or network I/O";
        case kThreads:
            return "threads";
        case kLoader:
            return "library loading";
    }
    return "?";
}

std::optional<LibraryFamily> libraryFamily(std::string_view library) {
    // The name is copied and lowered byte by byte, because library names are matched in any case.
    // The function names are not lowered.
    std::string name(library);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string_view lower = name;
    if (lower == "msvcrt.dll" || lower == "crtdll.dll" || lower == "ucrtbase.dll" ||
        lower == "ucrtbased.dll" || lower.starts_with("api-ms-win-crt-") ||
        versionedRuntime(lower, "msvcr")) {
        return kCRuntime;
    }
    // msvcp needs the same leading digit after its stem, as in "msvcp140.dll".
    if (lower == "libstdc++-6.dll" || versionedRuntime(lower, "msvcp")) {
        return kCxxRuntime;
    }
    if (lower == "libwinpthread-1.dll") {
        return kPosixThreads;
    }
    // This test must come before the wider api-ms-win-core- prefix below. Otherwise the COM sets
    // would be taken for kernel sets.
    if (lower == "ole32.dll" || lower == "combase.dll" ||
        lower.starts_with("api-ms-win-core-com-")) {
        return kCom;
    }
    if (lower == "kernel32.dll" || lower == "kernelbase.dll" ||
        lower.starts_with("api-ms-win-core-")) {
        return kKernel;
    }
    if (lower == "ntdll.dll") {
        return kNtdll;
    }
    if (lower == "ws2_32.dll" || lower == "wsock32.dll") {
        return kSockets;
    }
    // Any other library has no family, and watchedCallKind then watches none of its functions.
    return std::nullopt;
}

std::optional<CallKind> watchedCallKind(std::string_view library, std::string_view function) {
    const std::optional<LibraryFamily> family = libraryFamily(library);
    // An empty function name, which slots imported by ordinal carry, is never watched, since
    // ordinals cannot be matched against the name lists.
    if (function.empty() || !family) {
        return std::nullopt;
    }
    // Example: ("KERNEL32.DLL", "Sleep") maps to kKernel, passes over rows of other families and
    // kernel rows whose list lacks the word, and finds it in the kKernel/kSleeping row, giving
    // kSleeping. ("kernel32.dll", "sleep") finds nothing, because function names compare in exact
    // case.
    for (const Group& group : kGroups) {
        if (group.family == *family && containsWord(group.names, function)) {
            return group.kind;
        }
    }
    return std::nullopt;
}

}  // namespace qnhost::windows
