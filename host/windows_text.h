// Text on Windows: its UTF-16 file names and messages, and the UTF-8 that qnhost holds.
#pragma once

#include <string>
#include <string_view>

namespace qnhost {

std::wstring wideText(std::string_view utf8);
std::string utf8Text(std::wstring_view wide);

// The system's own words for a Windows error code, without the closing period.
std::string windowsErrorText(unsigned long code);
// The same for GetLastError().
std::string lastWindowsErrorText();

}  // namespace qnhost
