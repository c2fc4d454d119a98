// Values a host may write into a module's value pins (int16Value, byteValue, floatValue,
// int32Value), as wide as their type: the checks drive them through their type's range as they
// drive sample inputs through theirs.
#pragma once

#include <random>
#include <vector>

#include "pin_value.h"
#include "validate/check.h"

namespace qnhost::validate {

enum class ValueRange {
    kOrdinary,  // zero and moderate values: floats within ±1000, int32 within ±100000
    kWhole,     // also every type's extremes
    kSpecial,   // also NaN and ±infinity for floatValue
};

PinValue drawValue(PinDatatype datatype, std::mt19937& random, ValueRange range);

// Writes a drawn value into every value input of the instance. Answers whether any lies beyond
// the ordinary values, which a module may turn into output that is not finite.
bool driveValuePins(HostedModule& module, const std::vector<const PinInfo*>& inputs,
                    std::mt19937& random, ValueRange range);

// Every value input back to its default text read as its type, or 0.
void resetValuePins(HostedModule& module, const std::vector<const PinInfo*>& inputs);

}  // namespace qnhost::validate
