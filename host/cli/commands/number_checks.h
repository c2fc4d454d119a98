// Checks of numeric options, made while the command line is read, before any work. CLI11's
// own Range lets NaN through (every comparison with it is false), so these test finiteness.
#pragma once

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdlib>
namespace qnhost {

// A number as the command line's own messages show it (the stream's default form: 48000,
// 0.5, 1e+10).
inline std::string numberText(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// The whole of `text` as a number; false for empty text or anything left over.
inline bool parseNumber(const std::string& text, double& value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size();
}

inline CLI::Validator finiteRange(double low, double high) {
    return CLI::Validator(
        [low, high](std::string& text) -> std::string {
            double value = 0.0;
            if (!parseNumber(text, value) || !std::isfinite(value)) {
                return "\"" + text + "\" is not a finite number";
            }
            if (value < low || value > high) {
                return text + " is out of range (" + numberText(low) + " to " + numberText(high) +
                       ")";
            }
            return {};
        },
        "NUMBER in " + numberText(low) + " to " + numberText(high));
}

}  // namespace qnhost
