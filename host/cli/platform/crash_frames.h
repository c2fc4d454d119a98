// The stack of a crash, told before the process dies of it: each frame of the crashing thread
// as the file of its library and the address within that file, innermost first, for naming
// later by someone who can read the files. crash_frames_posix.cpp and crash_frames_windows.cpp.
#pragma once

#include <cstdint>

namespace qnhost::platform {

// Called from the crash handler, where nothing may allocate: `library` is the path the loader
// knows the frame's library by, null for qnhost itself, empty where no library holds it.
using CrashFrameSink = void (*)(const char* library, uint64_t address);

// From now on a crash (a fault, an illegal instruction, abort) first hands its frames to
// `sink`, then ends the process as it would have ended. Not installed where a sanitizer
// handles crashes itself, nor where the platform's frames are not walked yet (Windows).
void reportCrashFrames(CrashFrameSink sink);

}  // namespace qnhost::platform
