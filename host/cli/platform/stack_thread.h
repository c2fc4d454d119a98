// A thread with a small stack, as a host's audio thread has, for the module calls of a check:
// stack_thread_posix.cpp and stack_thread_windows.cpp.
#pragma once

#include <cstddef>
#include <functional>

namespace qnhost::platform {

// Runs `work` on a thread of its own whose stack holds `kib` KiB and waits for it to end. The
// crash handler of that thread runs on a stack of its own, so that a stack overflow reaches it
// like any other crash (crash_frames.h tells it as one). False, with `work` not run, when no
// such thread can be started.
bool runOnStack(size_t kib, const std::function<void()>& work);

}  // namespace qnhost::platform
