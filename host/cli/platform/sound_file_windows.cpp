#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "file_names.h"
#include "platform/sound_file.h"
#include "session/abrupt_end.h"

namespace qnhost::platform {

SNDFILE* openSoundFile(const std::string& path, int mode, SF_INFO* info) {
    if (mode != SFM_WRITE) {
        return sf_wchar_open(filePath(path).c_str(), mode, info);
    }
    // Opened here, as libsndfile would open it but shared for deletion too: a run that ends
    // abruptly (a module that crashed) must be able to remove the file it was writing, and
    // closes this handle first so that the file goes at once.
    const HANDLE handle = CreateFileW(filePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_RDWR);
    if (descriptor < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    SNDFILE* sound = sf_open_fd(descriptor, mode, info, SF_TRUE);
    if (sound == nullptr) {
        _close(descriptor);
        return nullptr;
    }
    closeOnAbruptEnd(path.c_str(), reinterpret_cast<intptr_t>(handle));
    return sound;
}

}  // namespace qnhost::platform
