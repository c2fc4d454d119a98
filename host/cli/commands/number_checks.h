// Checks of numeric options, made while the command line is read, before any work. CLI11's
// own Range lets NaN through (every comparison with it is false), so these test finiteness.
#pragma once

#include <CLI/CLI.hpp>

#include <cmath>
#include <string>

namespace qnhost {

inline CLI::Validator finiteRange(double low, double high) {
    return CLI::Validator(
        [low, high](std::string& text) -> std::string {
            double value = 0.0;
            if (!CLI::detail::lexical_cast(text, value) || !std::isfinite(value)) {
                return "\"" + text + "\" is not a finite number";
            }
            if (value < low || value > high) {
                return text + " is out of range (" + CLI::detail::to_string(low) + " to " +
                       CLI::detail::to_string(high) + ")";
            }
            return {};
        },
        "NUMBER in " + CLI::detail::to_string(low) + " to " + CLI::detail::to_string(high));
}

}  // namespace qnhost
