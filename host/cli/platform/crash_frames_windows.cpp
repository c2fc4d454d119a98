#include "platform/crash_frames.h"

namespace qnhost::platform {

void reportCrashFrames(CrashFrameSink /*sink*/) {
    // qnhost.exe reports the exception code; walking the DLL's frames is not done there.
}

}  // namespace qnhost::platform
