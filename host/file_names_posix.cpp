/*
 * On POSIX, a file name's bytes pass unchanged into the path and come back as its native string.
 */
#include "file_names.h"

namespace qnhost::platform {

std::filesystem::path filePath(std::string_view name) {
    return std::filesystem::path(name);
}

std::string fileNameText(const std::filesystem::path& path) {
    return path.string();
}

}  // namespace qnhost::platform
