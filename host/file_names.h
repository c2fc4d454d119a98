// File names as qnhost holds them (UTF-8 text, as the command line gave them) and as the system
// opens them: the same bytes on Linux, UTF-16 on Windows, whose narrow file functions would
// read them in the local code page instead.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qnhost::platform {

std::filesystem::path filePath(std::string_view name);
// The name back as UTF-8 text.
std::string fileNameText(const std::filesystem::path& path);

}  // namespace qnhost::platform
