// Text from a module (names, about texts, pin names) made safe to print on a terminal: control
// characters (C0, DEL, C1) and bytes that are no valid UTF-8 become escapes such as \x1b, so a
// module cannot move the cursor, clear the screen or retitle the window of whoever reads it.
#pragma once

#include <string>
#include <string_view>

namespace qnhost {

// Tab, line feed and carriage return become \t, \n and \r; every other unsafe byte \xNN.
std::string printableText(std::string_view text);
// printableText in double quotes.
std::string quotedText(std::string_view text);

}  // namespace qnhost
