// Numeric options, read as decimal numbers whatever the locale (decimal_numbers.h) and checked
// while the command line is read, before any work. Each is a CLI11 transform that reads the
// text itself and hands CLI11 a plain form of it: CLI11 alone would read "044100" as octal and
// "0x10" as hexadecimal, and its own Range lets NaN through (every comparison with it is
// false).
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "decimal_numbers.h"

namespace qnhost {

// A number as the command line's own messages show it: 48000, 0.5, 1e+10.
inline std::string numberText(double value) {
    return significantDecimal(value);
}

// A whole number from `low` to `high`, leading zeros and all read as decimal.
inline CLI::Validator wholeNumberRange(int64_t low, int64_t high) {
    const std::string range = "[" + std::to_string(low) + " - " + std::to_string(high) + "]";
    return CLI::Validator(
        [low, high, range](std::string& text) -> std::string {
            const std::optional<int64_t> value = readWholeNumber<int64_t>(text);
            if (!value) {
                return "\"" + text + "\" is not a whole number";
            }
            if (*value < low || *value > high) {
                return "Value " + text + " not in range " + range;
            }
            text = std::to_string(*value);  // no leading zero left for CLI11 to read as octal
            return {};
        },
        "INT in " + range);
}

// A finite number from `low` to `high`.
inline CLI::Validator finiteRange(double low, double high) {
    return CLI::Validator(
        [low, high](std::string& text) -> std::string {
            const std::optional<double> value = readDecimal(text);
            if (!value) {
                return "\"" + text + "\" is not a finite number";
            }
            if (*value < low || *value > high) {
                return text + " is out of range (" + numberText(low) + " to " + numberText(high) +
                       ")";
            }
            // Seventeen digits read back as the same double, even through a long double.
            text = significantDecimal(*value, 17);
            return {};
        },
        "NUMBER in " + numberText(low) + " to " + numberText(high));
}

}  // namespace qnhost
