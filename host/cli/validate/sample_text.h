// Numbers in validate's reports, written without the locale and in the shortest form that
// reads back to the same value, so that two values that differ never print alike.
#pragma once

#include <charconv>
#include <string>

namespace qnhost::validate {

inline std::string shortestText(double value) {
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

inline std::string shortestText(float value) {
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

// A host-scale sample as volts ("-10 V"): 1.0 is 10 volts.
inline std::string voltsText(float sample) {
    return shortestText(sample * 10.0f) + " V";
}

}  // namespace qnhost::validate
