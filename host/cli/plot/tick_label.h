// Numbers on plot axes. Grid values come from sums of steps and can land a hair below zero;
// printed they would read "-0" or "-0.0", so a label that rounds to zero has no sign.
#pragma once

#include <cstdio>
#include <string>

namespace qnhost {

// `format` is a printf format for one double, such as "%g" or "%.1f".
inline std::string tickLabel(const char* format, double volts) {
    char text[48];
    std::snprintf(text, sizeof text, format, volts);
    if (std::string(text).find_first_of("123456789") == std::string::npos) {
        std::snprintf(text, sizeof text, format, 0.0);  // same width, no sign
    }
    return text;
}

}  // namespace qnhost
