#include "file_names.h"
#include "platform/sound_file.h"

namespace qnhost::platform {

SNDFILE* openSoundFile(const std::string& path, int mode, SF_INFO* info) {
    return sf_wchar_open(filePath(path).c_str(), mode, info);
}

}  // namespace qnhost::platform
