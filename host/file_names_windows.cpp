/*
 * On Windows, the UTF-8 name is converted to wide text for the path, and the native wide path is
 * converted back to UTF-8.
 */
#include "file_names.h"
#include "windows_text.h"

namespace qnhost::platform {

std::filesystem::path filePath(std::string_view name) {
    return std::filesystem::path(wideText(name));
}

std::string fileNameText(const std::filesystem::path& path) {
    return utf8Text(path.native());
}

}  // namespace qnhost::platform
