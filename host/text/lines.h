// Text split into lines: for reports that indent or prefix each line of a message, and for texts
// shown as written, line for line.
#pragma once

#include <cstddef>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace qnhost {

// The lines of a text, without their line breaks; a break at the very end starts no line.
inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Every piece of a text between its line breaks, one more than there are breaks: an empty text
// is one empty piece, and a text ending in a break ends with an empty one, so that a text shown
// piece by piece keeps each of its breaks.
inline std::vector<std::string_view> splitAtLineBreaks(std::string_view text) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string_view::npos;
         start = end + 1, end = text.find('\n', start)) {
        pieces.push_back(text.substr(start, end - start));
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

}  // namespace qnhost
