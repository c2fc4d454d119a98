// The table of temporary files an abrupt end removes (removeOnAbruptEnd, forgetOnAbruptEnd),
// shared by the POSIX and Windows ends: fixed slots of atomics, so that a signal handler or a
// console-event thread walks it without a lock or an allocation.
#pragma once

namespace qnhost::platform {

using RemoveFile = void (*)(const char* path) noexcept;

// Takes each tracked file out of the table and removes it with `remove`. Safe inside a signal
// handler and from any thread.
void removeTrackedFiles(RemoveFile remove) noexcept;

// Each platform's part of forgetOnAbruptEnd: what else it keeps about `path` (on Windows the
// handle it would close first), forgotten with it.
void forgetPlatformFileState(const char* path) noexcept;

}  // namespace qnhost::platform
