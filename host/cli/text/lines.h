// Text split into lines, for reports that indent or prefix each line of a message.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace qnhost {

// The lines of a text, without their line breaks.
inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace qnhost
