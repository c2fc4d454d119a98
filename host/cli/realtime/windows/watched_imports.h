// The imported functions a plug-in must not call while it processes: the C runtime's allocator,
// and the system's locking, sleeping, file, network, thread and loader functions, each with the
// libraries that export it under that name.
#pragma once

#include <optional>
#include <string_view>

namespace qnhost::windows {

enum class CallKind { kAllocation, kLocking, kSleeping, kInputOutput, kThreads, kLoader };

// "allocation", "locking", "sleeping", "file or network I/O", "threads", "library loading"
const char* callKindName(CallKind kind) noexcept;

enum class LibraryFamily {
    kCRuntime,      // msvcrt, ucrtbase, the api-ms-win-crt sets, msvcrNN
    kCxxRuntime,    // msvcpNN, libstdc++-6 (operator new when not linked in)
    kPosixThreads,  // libwinpthread-1
    kKernel,        // kernel32, kernelbase, the api-ms-win-core sets
    kNtdll,
    kSockets,  // ws2_32, wsock32
    kCom,      // ole32, combase
};

// The family a library belongs to by its file name (any case), if any.
std::optional<LibraryFamily> libraryFamily(std::string_view library);

// What calling the function of the library means, or nothing when it is not watched.
std::optional<CallKind> watchedCallKind(std::string_view library, std::string_view function);

}  // namespace qnhost::windows
