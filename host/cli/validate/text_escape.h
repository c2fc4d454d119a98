// Text from plug-ins and file names made safe for where validate writes it: a terminal, a
// JSON document, an XML document or a shell command line. Bytes that are not valid UTF-8
// appear as \xNN, never raw.
#pragma once

#include <string>
#include <string_view>

namespace qnhost::validate {

// For a terminal: control characters and invalid bytes as \xNN (a line break too).
std::string printable(std::string_view text);
// A JSON string literal, quotes included.
std::string jsonString(std::string_view text);
// For XML content and attribute values: markup characters as entities, and what XML 1.0
// cannot hold as \xNN.
std::string xmlText(std::string_view text);
// One shell word that a POSIX shell reads back as exactly `text` (bash's $'...' where the
// text holds control characters or invalid bytes).
std::string shellWord(std::string_view text);

}  // namespace qnhost::validate
