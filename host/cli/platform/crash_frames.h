// The stack of a crash, told before the process dies of it: each frame of the crashing thread
// as the file of its library and the address within that file, innermost first, for naming
// later by someone who can read the files. crash_frames_posix.cpp and crash_frames_windows.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qnhost::platform {

// Called from the crash handler, where nothing may allocate: `library` is the path the loader
// knows the frame's library by, null for qnhost itself, empty where no library holds it.
using CrashFrameSink = void (*)(const char* library, uint64_t address);

// From now on a crash (a fault, an illegal instruction, abort) first hands its frames to
// `sink`, then ends the process as it would have ended; a fault just below the stack that
// watchStackOverflow names calls `onStackOverflow` first. The handler runs on the alternate
// signal stack of the crashing thread where it has one. Not installed where a sanitizer
// handles crashes itself, nor where the platform's frames are not walked yet (Windows).
void reportCrashFrames(CrashFrameSink sink, void (*onStackOverflow)() = nullptr);

// The stack whose overflow the crash handler tells as one: its lowest usable address and the
// guard below it (null for none).
void watchStackOverflow(const void* lowest, size_t guard) noexcept;
// The lowest usable address of that stack, or null.
const void* watchedStackLowest() noexcept;

// The calling thread's frames as they are now, innermost first, handed to `sink` the same way
// without allocating (from an exit handler, say); nothing where frames are not walked.
void reportCurrentFrames(CrashFrameSink sink);

}  // namespace qnhost::platform
