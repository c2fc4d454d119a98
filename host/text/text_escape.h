// Text from plug-ins and file names made safe for the documents validate writes: JSON, XML
// and a shell command line (a terminal's is printable_text.h). Bytes that are not valid
// UTF-8 appear as \xnn, never raw.
#pragma once

#include <string>
#include <string_view>

namespace qnhost {

// A JSON string literal, quotes included.
std::string jsonString(std::string_view text);
// For XML content and attribute values: markup characters as entities, and what XML 1.0
// cannot hold as \xnn.
std::string xmlText(std::string_view text);
// One shell word that a POSIX shell reads back as exactly `text` (bash's $'...' where the
// text holds control characters or invalid bytes).
std::string shellWord(std::string_view text);
// One word of a Windows command prompt (cmd.exe) line that a program reads back as `text`:
// in double quotes unless it is plain, backslashes before a quote doubled.
std::string commandPromptWord(std::string_view text);

}  // namespace qnhost
