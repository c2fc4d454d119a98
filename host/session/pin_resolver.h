// How a pin argument on the command line names one of a module's pins, by these rules in turn:
//   1. the exact name;
//   2. "#N" (decimal digits only): description N;
//   3. the name with letters compared regardless of case, when exactly one pin has it;
//   4. the start of a name, letters compared regardless of case, when exactly one pin's name
//      starts so ("con" finds "Control 0-10v"; "5" finds "5.0" when no other name starts
//      with "5").
// A bare number is a name like any other, never a description number. Whatever fits none of
// the rules, or fits several pins under the first rule that fits at all, names no pin. Pure
// rules, no I/O, so that they can be tested on their own.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qnhost {

enum class PinRule { kExactName, kDescriptionNumber, kNameIgnoringCase, kNameStart };

enum class PinRefusal {
    kNone,
    kEmpty,         // an empty argument
    kNoSuchNumber,  // "#N" beyond the last description
    kSeveralPins,   // the first rule that fits, fits several pins: `candidates`
    kNoMatch,       // no rule fits
};

struct PinResolution {
    std::optional<size_t> index;  // the description number found
    PinRule rule = PinRule::kExactName;
    PinRefusal refusal = PinRefusal::kNone;
    std::vector<size_t> candidates;  // for kSeveralPins
};

PinResolution resolvePin(std::span<const std::string> names, std::string_view argument);

// "its exact name", "its description number", ... for telling users what matched.
const char* describePinRule(PinRule rule);

}  // namespace qnhost
