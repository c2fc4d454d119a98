/*
 * Converts between UTF-8 and UTF-16 with MultiByteToWideChar and WideCharToMultiByte. Each is
 * called twice: first with no buffer to learn the length, then to fill a string of that length.
 * windowsErrorText asks the system for a code's message and trims it.
 */
#include "windows_text.h"

#include <windows.h>

namespace qnhost {

std::wstring wideText(std::string_view utf8) {
    // A zero length makes these functions fail, so empty text returns before they are called.
    if (utf8.empty()) {
        return {};
    }
    const int size = static_cast<int>(utf8.size());
    // The length is passed explicitly, so the input needs no terminator and none is counted in the
    // result.
    std::wstring wide(
        static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), static_cast<int>(wide.size()));
    return wide;
}

std::string utf8Text(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    const int size = static_cast<int>(wide.size());
    std::string utf8(static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr,
                                                             0, nullptr, nullptr)),
                     '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), static_cast<int>(utf8.size()),
                        nullptr, nullptr);
    return utf8;
}

std::string windowsErrorText(unsigned long code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message(text != nullptr ? text : L"", text != nullptr ? length : 0);
    LocalFree(text);
    // Trailing line breaks, periods and spaces are dropped: "Access is denied.\r\n" becomes
    // "Access is denied". A code with no message, such as 123456, gives "error 123456".
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L'.' || message.back() == L' ')) {
        message.pop_back();
    }
    return message.empty() ? "error " + std::to_string(code) : utf8Text(message);
}

// GetLastError is read on entry, so this must be called before any other call that may reset it.
std::string lastWindowsErrorText() {
    return windowsErrorText(GetLastError());
}

}  // namespace qnhost
