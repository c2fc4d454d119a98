#include "platform/crash_frames.h"

namespace qnhost::platform {

void reportCrashFrames(CrashFrameSink /*sink*/, void (* /*onStackOverflow*/)()) {
    // qnhost.exe reports the exception code; walking the DLL's frames is not done there.
}

void reportCurrentFrames(CrashFrameSink /*sink*/) {}

void watchStackOverflow(const void* /*lowest*/, size_t /*guard*/) noexcept {
    // The system raises its own exception for an overflow (0xC00000FD).
}

const void* watchedStackLowest() noexcept {
    return nullptr;
}

}  // namespace qnhost::platform
