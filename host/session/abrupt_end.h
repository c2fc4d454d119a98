// How qnhost ends when it cannot end normally (a module that crashed or hangs, an interrupt):
// one line on standard error, no temporary output left behind, a plain exit status instead of
// a signal. abrupt_end_posix.cpp and abrupt_end_windows.cpp; the files' table in
// abrupt_end_files.cpp.
#pragma once

#include <cstdint>

namespace qnhost::platform {

// A temporary file (UTF-8 name) removed however the process ends, until forgotten. The text
// must stay alive and unchanged meanwhile; a handful of files at a time are kept track of.
void removeOnAbruptEnd(const char* path) noexcept;
void forgetOnAbruptEnd(const char* path) noexcept;

// Windows only: a handle this process holds open on the tracked file `path`, closed before the
// file is removed, until forgotten (or the file is). There a file still open is only marked for
// removal and goes when its last handle closes, which Wine's server does after the process has
// ended: a caller that waited for qnhost would still see the file.
void closeOnAbruptEnd(const char* path, intptr_t handle) noexcept;
void forgetHandleOnAbruptEnd(intptr_t handle) noexcept;

// Writes "qnhost: " and `line` to standard error, removes the files above and ends the process
// with `status`. Safe inside a signal handler and from any thread.
[[noreturn]] void endAbruptly(const char* line, int status) noexcept;

// When another thread has begun to end the process abruptly, waits for that end instead of
// returning: the files this thread was writing may have been closed under it, and the failure
// it is about to report is none. Otherwise returns at once.
void awaitAbruptEnd() noexcept;

// From now on an interrupt or a termination request (Ctrl-C, SIGTERM, SIGHUP; a console's close
// on Windows) removes the files above before the process ends as it would have.
void removeFilesWhenInterrupted() noexcept;

// While set, a crash (a bad memory access, an illegal instruction, a division fault, an abort)
// calls `report` with its name ("SIGSEGV, a bad memory access") instead of ending the process
// with a signal; `report` must not return. Null restores the usual end.
using CrashReport = void (*)(const char* crash) noexcept;
void setCrashReport(CrashReport report) noexcept;

}  // namespace qnhost::platform
