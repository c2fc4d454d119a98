#include <windows.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>

#include "session/abrupt_end.h"
#include "session/abrupt_end_files.h"
#include "windows_text.h"

namespace qnhost::platform {

namespace {

struct TrackedHandle {
    std::atomic<const char*> file{nullptr};
    std::atomic<HANDLE> handle{nullptr};
};
std::array<TrackedHandle, 16> trackedHandles{};

void closeTrackedHandles() noexcept {
    for (TrackedHandle& open : trackedHandles) {
        if (const HANDLE handle = open.handle.exchange(nullptr)) {
            CloseHandle(handle);
        }
        open.file.store(nullptr);
    }
}

// Set once an abrupt end has begun; it closes the handles another thread may be writing to.
std::atomic<bool> ending{false};

void deleteFile(const char* path) noexcept {
    try {
        DeleteFileW(wideText(path).c_str());
    } catch (...) {
        // Out of memory while ending: the file stays, the end goes on.
    }
}

void closeAndRemoveTrackedFiles() noexcept {
    ending.store(true);
    closeTrackedHandles();
    removeTrackedFiles(&deleteFile);
}

void writeAll(const char* text) noexcept {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    WriteFile(error, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

BOOL WINAPI endOnConsoleEvent(DWORD /*event*/) {
    closeAndRemoveTrackedFiles();
    // Ended here, as the usual handler would end it; the main thread, finding a handle closed
    // above, waits for this (awaitAbruptEnd) instead of reporting that.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    return FALSE;
}

std::atomic<CrashReport> crashReport{nullptr};
LPTOP_LEVEL_EXCEPTION_FILTER usualFilter = nullptr;

const char* crashName(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION:
        case EXCEPTION_IN_PAGE_ERROR:
            return "an access violation";
        case EXCEPTION_STACK_OVERFLOW:
            return "a stack overflow";
        case EXCEPTION_ILLEGAL_INSTRUCTION:
        case EXCEPTION_PRIV_INSTRUCTION:
            return "an illegal instruction";
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
        case EXCEPTION_INT_OVERFLOW:
            return "an arithmetic fault";
        case 0xE06D7363:
            return "a C++ exception of the Microsoft runtime that nothing handled";
        default:
            return "an unhandled exception";
    }
}

// abort() of the C runtime a DLL shares with qnhost.exe: what std::terminate ends in, as when a
// mingw-w64 DLL's exception cannot be unwound into qnhost.exe.
void onAbort(int /*signal*/) {
    if (const CrashReport report = crashReport.load()) {
        report("an abort, as std::terminate ends a C++ exception the module did not catch");
    }
}

LONG WINAPI onCrash(EXCEPTION_POINTERS* exception) {
    const CrashReport report = crashReport.load();
    if (report != nullptr) {
        report(crashName(exception->ExceptionRecord->ExceptionCode));
    }
    return usualFilter != nullptr ? usualFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void forgetPlatformFileState(const char* path) noexcept {
    for (TrackedHandle& open : trackedHandles) {
        if (open.file.load() == path) {
            open.handle.store(nullptr);
            open.file.store(nullptr);
        }
    }
}

void closeOnAbruptEnd(const char* path, intptr_t handle) noexcept {
    for (TrackedHandle& open : trackedHandles) {
        const char* empty = nullptr;
        if (open.file.compare_exchange_strong(empty, path)) {
            open.handle.store(reinterpret_cast<HANDLE>(handle));
            return;
        }
    }
}

void forgetHandleOnAbruptEnd(intptr_t handle) noexcept {
    for (TrackedHandle& open : trackedHandles) {
        if (open.handle.load() == reinterpret_cast<HANDLE>(handle)) {
            open.handle.store(nullptr);
            open.file.store(nullptr);
        }
    }
}

void endAbruptly(const char* line, int status) noexcept {
    writeAll("qnhost: ");
    writeAll(line);
    writeAll("\n");
    closeAndRemoveTrackedFiles();
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    ExitProcess(static_cast<UINT>(status));
}

void awaitAbruptEnd() noexcept {
    if (ending.load()) {
        Sleep(INFINITE);
    }
}

void removeFilesWhenInterrupted() noexcept {
    SetConsoleCtrlHandler(&endOnConsoleEvent, TRUE);
}

void setCrashReport(CrashReport report) noexcept {
    crashReport.store(report);
    static std::atomic<bool> installed{false};
    if (report == nullptr || installed.exchange(true)) {
        return;
    }
    usualFilter = SetUnhandledExceptionFilter(&onCrash);
    std::signal(SIGABRT, &onAbort);
}

}  // namespace qnhost::platform
