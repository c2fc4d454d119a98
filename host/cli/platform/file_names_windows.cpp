/*
 * Converts UTF-8 names to wide Windows paths and back, each by first asking the converter for the
 * length and then converting into a string of exactly that size.
 */
#include <windows.h>

#include "platform/file_names.h"

namespace qnhost::platform {

std::filesystem::path filePath(std::string_view name) {
    // Empty input returns early, since a zero length makes the conversion call fail.
    if (name.empty()) {
        return {};
    }
    const int size = static_cast<int>(name.size());
    std::wstring wide(
        static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, name.data(), size, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, name.data(), size, wide.data(), static_cast<int>(wide.size()));
    return std::filesystem::path(std::move(wide));
}

std::string fileNameText(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    if (wide.empty()) {
        return {};
    }
    const int size = static_cast<int>(wide.size());
    std::string text(static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr,
                                                             0, nullptr, nullptr)),
                     '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), static_cast<int>(text.size()),
                        nullptr, nullptr);
    return text;
}

}  // namespace qnhost::platform
