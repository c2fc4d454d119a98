// The pin-name rules of qnhost written out a second way, as the tests' reference: an argument
// names the pin with that exact name, else description N for "#N", else the one pin with that
// name when case is set aside, else the one pin whose name starts so (case aside). Only ASCII
// letters have case. A rule that fits several pins, or "#N" past the last pin, names none.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qn::test {

struct PinRuleReference {
    std::optional<size_t> index;
    int rule = -1;  // 0 exact, 1 "#N", 2 case aside, 3 start; -1 when no rule fits
};

inline std::string asciiLower(std::string text) {
    for (char& c : text) {
        if ('A' <= c && c <= 'Z') {
            c = static_cast<char>(c + ('a' - 'A'));
        }
    }
    return text;
}

inline PinRuleReference referencePin(const std::vector<std::string>& names,
                                     const std::string& argument) {
    if (argument.empty()) {
        return {};
    }
    std::vector<size_t> exact, caseAside, starts;
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == argument) {
            exact.push_back(i);
        }
        if (asciiLower(names[i]) == asciiLower(argument)) {
            caseAside.push_back(i);
        }
        if (asciiLower(names[i]).compare(0, argument.size(), asciiLower(argument)) == 0) {
            starts.push_back(i);
        }
    }
    const auto unique = [](const std::vector<size_t>& found, int rule) {
        return PinRuleReference{found.size() == 1 ? std::optional<size_t>(found[0]) : std::nullopt,
                                rule};
    };
    if (!exact.empty()) {
        return unique(exact, 0);
    }
    const bool numbered = argument.size() > 1 && argument[0] == '#' &&
                          argument.find_first_not_of("0123456789", 1) == std::string::npos;
    if (numbered) {
        // Compared as text, digit by digit, so no number is too long.
        const std::string digits =
            argument.substr(argument.find_first_not_of('0', 1) == std::string::npos
                                ? argument.size() - 1
                                : argument.find_first_not_of('0', 1));
        for (size_t i = 0; i < names.size(); ++i) {
            if (std::to_string(i) == digits) {
                return {i, 1};
            }
        }
        return {std::nullopt, 1};
    }
    if (!caseAside.empty()) {
        return unique(caseAside, 2);
    }
    if (!starts.empty()) {
        return unique(starts, 3);
    }
    return {};
}

}  // namespace qn::test
