// Numbers on plot axes, written without the locale (decimal_numbers.h). Grid values come from
// sums of steps and can land a hair below zero; printed they would read "-0" or "-0.0", so a
// label that rounds to zero has no sign.
#pragma once

#include <string>

#include "decimal_numbers.h"

namespace qnhost {

namespace detail {

inline std::string unsignedZero(std::string text, const std::string& zero) {
    return text.find_first_of("123456789") == std::string::npos ? zero : text;
}

}  // namespace detail

// The value in printf's "%g" form: 0, 2.5, 10.
inline std::string tickLabel(double volts) {
    return detail::unsignedZero(significantDecimal(volts), significantDecimal(0.0));
}

// With `decimals` decimals, right-aligned in `width` characters: printf's "%6.1f" for 6 and 1.
inline std::string tickLabel(double volts, int decimals, size_t width) {
    std::string text =
        detail::unsignedZero(fixedDecimal(volts, decimals), fixedDecimal(0.0, decimals));
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

}  // namespace qnhost
