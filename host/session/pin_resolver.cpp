/*
 * Resolves a command-line pin argument to one index into a list of pin names. It tries the exact
 * name, then "#N", then the name with case ignored, then the start of a name with case ignored,
 * and stops at the first rule that fits any pin. Case folding covers ASCII letters only. Matches
 * are collected in ascending index order, and resolvePin turns one match into an index and several
 * into a refusal that lists them.
 */
#include "session/pin_resolver.h"

#include <algorithm>

namespace qnhost {

namespace {

// Bytes outside A to Z are left unchanged, including the bytes of UTF-8 letters, so accented
// capitals never fold to their small forms.
char foldCase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return foldCase(x) == foldCase(y);
           });
}

bool startsIgnoringCase(std::string_view name, std::string_view start) {
    return name.size() >= start.size() && equalIgnoringCase(name.substr(0, start.size()), start);
}

// The description number of "#N", or nothing when the argument has another form. Numbers
// too large for any pin table come out as SIZE_MAX rather than wrapping.
std::optional<size_t> descriptionNumber(std::string_view argument) {
    if (argument.size() < 2 || argument.front() != '#') {
        return std::nullopt;
    }
    size_t number = 0;
    for (const char c : argument.substr(1)) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<size_t>(c - '0');
        // Saturates instead of wrapping: the test asks whether number * 10 + digit would pass
        // SIZE_MAX. "#12" gives 1, then 12; a number too long for size_t becomes SIZE_MAX, which
        // no table reaches, so resolvePin refuses it as kNoSuchNumber.
        number = number > (SIZE_MAX - digit) / 10 ? SIZE_MAX : number * 10 + digit;
    }
    return number;
}

template <typename Fits>
std::vector<size_t> pinsThatFit(std::span<const std::string> names, Fits fits) {
    std::vector<size_t> found;
    for (size_t i = 0; i < names.size(); ++i) {
        if (fits(names[i])) {
            found.push_back(i);
        }
    }
    return found;
}

}  // namespace

PinResolution resolvePin(std::span<const std::string> names, std::string_view argument) {
    PinResolution resolution;
    // Refused first because an empty start would fit every name under the last rule.
    if (argument.empty()) {
        resolution.refusal = PinRefusal::kEmpty;
        return resolution;
    }
    // The rule is recorded even on a refusal, so a caller can tell which rule found several pins.
    const auto decide = [&resolution](PinRule rule, std::vector<size_t> found) {
        resolution.rule = rule;
        if (found.size() == 1) {
            resolution.index = found.front();
        } else {
            resolution.refusal = PinRefusal::kSeveralPins;
            resolution.candidates = std::move(found);
        }
        return resolution;
    };

    // Exact names come before "#N", so a pin literally named "#2" is found by its name rather than
    // as description 2.
    if (auto found = pinsThatFit(names, [&](const std::string& n) { return n == argument; });
        !found.empty()) {
        return decide(PinRule::kExactName, std::move(found));
    }
    if (const std::optional<size_t> number = descriptionNumber(argument)) {
        resolution.rule = PinRule::kDescriptionNumber;
        if (*number < names.size()) {
            resolution.index = *number;
        } else {
            resolution.refusal = PinRefusal::kNoSuchNumber;
        }
        return resolution;
    }
    if (auto found = pinsThatFit(
            names, [&](const std::string& n) { return equalIgnoringCase(n, argument); });
        !found.empty()) {
        return decide(PinRule::kNameIgnoringCase, std::move(found));
    }
    if (auto found = pinsThatFit(
            names, [&](const std::string& n) { return startsIgnoringCase(n, argument); });
        !found.empty()) {
        return decide(PinRule::kNameStart, std::move(found));
    }
    resolution.refusal = PinRefusal::kNoMatch;
    return resolution;
}

const char* describePinRule(PinRule rule) {
    switch (rule) {
        case PinRule::kExactName:
            return "its exact name";
        case PinRule::kDescriptionNumber:
            return "its description number";
        case PinRule::kNameIgnoringCase:
            return "its name, case aside";
        case PinRule::kNameStart:
            return "the one name that starts so";
    }
    // Reached only for a value that matches none of the enumerators.
    return "";
}

}  // namespace qnhost
