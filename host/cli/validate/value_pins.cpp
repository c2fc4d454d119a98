/*
 * Draws random values for a module's value pins, or writes their defaults back. drawValue picks
 * zero, a type extreme or a uniform draw for each datatype from the caller's generator, so a fixed
 * seed repeats the same values. driveValuePins writes a draw into each input that holds a value
 * and reports whether any draw left the ordinary range. resetValuePins writes each such input's
 * default text, read as its type, or zero.
 */
#include "validate/value_pins.h"

#include <cstdint>
#include <limits>

namespace qnhost::validate {

namespace {

// The four values at the edges of the type. For uint8_t these are 0, 255, 1 and 254.
template <class Number>
Number extreme(std::mt19937& random) {
    const Number values[] = {std::numeric_limits<Number>::min(), std::numeric_limits<Number>::max(),
                             static_cast<Number>(std::numeric_limits<Number>::min() + 1),
                             static_cast<Number>(std::numeric_limits<Number>::max() - 1)};
    return values[random() % std::size(values)];
}

// With kSpecial, half the draws come from NaN and ±infinity. Otherwise the value is a finite edge:
// ±max, ±smallest normal, the smallest denormal or negative zero.
float floatExtreme(std::mt19937& random, ValueRange range) {
    constexpr float kFinite[] = {
        std::numeric_limits<float>::max(),        -std::numeric_limits<float>::max(),
        std::numeric_limits<float>::min(),        -std::numeric_limits<float>::min(),
        std::numeric_limits<float>::denorm_min(), -0.0f};
    constexpr float kSpecial[] = {std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity()};
    if (range == ValueRange::kSpecial && random() % 2 == 0) {
        return kSpecial[random() % std::size(kSpecial)];
    }
    return kFinite[random() % std::size(kFinite)];
}

bool isOrdinary(const PinValue& value) {
    if (const float* number = std::get_if<float>(&value)) {
        // Any comparison with NaN is false, so NaN counts as beyond the ordinary range; negative
        // zero and denormals count as ordinary.
        return *number >= -1000.0f && *number <= 1000.0f;  // NaN is not
    }
    if (const int32_t* number = std::get_if<int32_t>(&value)) {
        return *number >= -100000 && *number <= 100000;
    }
    // int16 and byte draws therefore never make driveValuePins answer true, not even their
    // extremes.
    return true;  // 8 and 16 bits: the whole range is ordinary
}

}  // namespace

PinValue drawValue(PinDatatype datatype, std::mt19937& random, ValueRange range) {
    // One draw in eight is zero; beyond the ordinary range, one in four an extreme.
    const uint32_t roll = random() % 8;
    // Roll 0 gives zero (one in eight), and rolls 6 and 7 give an extreme (two in eight). Rolls 1
    // to 5 give a uniform draw, and under kOrdinary so do rolls 6 and 7.
    const bool zero = roll == 0;
    const bool wild = range != ValueRange::kOrdinary && roll >= 6;
    switch (datatype) {
        case int16Value:
            return zero   ? int16_t{0}
                   : wild ? extreme<int16_t>(random)
                          : static_cast<int16_t>(std::uniform_int_distribution<int32_t>(
                                INT16_MIN, INT16_MAX)(random));
        // The uniform draw goes through a uint32_t distribution, because the standard does not
        // allow 8-bit types in uniform_int_distribution.
        case byteValue:
            return zero   ? uint8_t{0}
                   : wild ? extreme<uint8_t>(random)
                          : static_cast<uint8_t>(
                                std::uniform_int_distribution<uint32_t>(0, 255)(random));
        case floatValue:
            return zero   ? 0.0f
                   : wild ? floatExtreme(random, range)
                          : std::uniform_real_distribution<float>(-1000.0f, 1000.0f)(random);
        // int32Value and any other datatype take the int32_t path.
        default:
            return zero   ? int32_t{0}
                   : wild ? extreme<int32_t>(random)
                          : std::uniform_int_distribution<int32_t>(-100000, 100000)(random);
    }
}

bool driveValuePins(HostedModule& module, const std::vector<const PinInfo*>& inputs,
                    std::mt19937& random, ValueRange range) {
    bool beyondOrdinary = false;
    for (const PinInfo* pin : inputs) {
        // Pins without a held value consume no random draws, so which pins hold values changes the
        // sequence the others receive.
        if (!module.holdsValue(pin->slot)) {
            continue;
        }
        const PinValue value = drawValue(pin->datatype, random, range);
        module.setPinValue(pin->slot, value);
        // Every pin is still written after the first value beyond the range; the flag only
        // accumulates.
        beyondOrdinary = beyondOrdinary || !isOrdinary(value);
    }
    return beyondOrdinary;
}

void resetValuePins(HostedModule& module, const std::vector<const PinInfo*>& inputs) {
    for (const PinInfo* pin : inputs) {
        if (!module.holdsValue(pin->slot)) {
            continue;
        }
        std::optional<PinValue> value;
        if (pin->defaultText) {
            value = readPinValue(pin->datatype, *pin->defaultText);
        }
        // A missing or unreadable default text falls back to the datatype's zero.
        module.setPinValue(pin->slot, value ? *value : *zeroValue(pin->datatype));
    }
}

}  // namespace qnhost::validate
