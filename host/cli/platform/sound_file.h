// Opening a sound file through libsndfile by its UTF-8 name: sf_open on Linux, sf_wchar_open
// with the UTF-16 name on Windows. sound_file_posix.cpp and sound_file_windows.cpp.
#pragma once

#include <sndfile.h>

#include <string>

namespace qnhost::platform {

SNDFILE* openSoundFile(const std::string& path, int mode, SF_INFO* info);

}  // namespace qnhost::platform
