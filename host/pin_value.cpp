/*
 * Reads, writes and describes the values of the four value datatypes, held in the PinValue
 * variant. readPinValue picks a parser by datatype. The integer types go through readWholeNumber
 * at their own width, and floatValue goes through readDecimal plus a check against float's range.
 * formatPinValue writes the text back. datatypeOf depends on the variant's alternatives staying in
 * the order int16_t, uint8_t, float, int32_t, which kByAlternative mirrors.
 */
#include "pin_value.h"

#include <cmath>
#include <limits>

#include "decimal_numbers.h"

namespace qnhost {

namespace {

template <typename Integer>
std::optional<PinValue> readInteger(std::string_view text) {
    // PinValue(*number) selects the alternative of exactly Integer's type, so byteValue yields the
    // uint8_t alternative and int16Value the int16_t one.
    const std::optional<Integer> number = readWholeNumber<Integer>(text);
    if (!number) {
        return std::nullopt;
    }
    return PinValue(*number);
}

std::optional<PinValue> readFloat(std::string_view text) {
    const std::optional<double> number = readDecimal(text);
    // The range is checked on the double, before the narrowing cast: 1e39 exceeds float's maximum
    // of about 3.4e38 and is refused.
    if (!number || std::fabs(*number) > static_cast<double>(std::numeric_limits<float>::max())) {
        return std::nullopt;
    }
    return PinValue(static_cast<float>(*number));
}

}  // namespace

std::string datatypeName(PinDatatype datatype) {
    switch (datatype) {
        case int16Value:
            return "int16Value";
        case byteValue:
            return "byteValue";
        case sampleStream:
            return "sampleStream";
        case floatValue:
            return "floatValue";
        case int32Value:
            return "int32Value";
        default:
            // Codes without a name, such as 7, come out as "datatype 7".
            return "datatype " + std::to_string(datatype);
    }
}

bool isValueDatatype(PinDatatype datatype) noexcept {
    return datatype == int16Value || datatype == byteValue || datatype == floatValue ||
           datatype == int32Value;
}

PinDatatype datatypeOf(const PinValue& value) noexcept {
    // Indexed by value.index(), so this order must match PinValue's alternatives: index 2, the
    // float alternative, maps to floatValue.
    static constexpr PinDatatype kByAlternative[] = {int16Value, byteValue, floatValue, int32Value};
    return kByAlternative[value.index()];
}

std::optional<PinValue> zeroValue(PinDatatype datatype) noexcept {
    switch (datatype) {
        case int16Value:
            return PinValue(int16_t{0});
        case byteValue:
            return PinValue(uint8_t{0});
        case floatValue:
            return PinValue(0.0f);
        case int32Value:
            return PinValue(int32_t{0});
        // sampleStream has no zero here because its variable holds an address, not a value.
        default:
            return std::nullopt;
    }
}

std::string valueRange(PinDatatype datatype) {
    switch (datatype) {
        case int16Value:
            return "a whole number from -32768 to 32767";
        case byteValue:
            return "a whole number from 0 to 255";
        case floatValue:
            return "a finite number within a 32-bit float's range";
        case int32Value:
            return "a whole number from -2147483648 to 2147483647";
        default:
            // sampleStream and codes without a name reach this case, giving for instance "nothing:
            // sampleStream holds no value".
            return "nothing: " + datatypeName(datatype) + " holds no value";
    }
}

std::optional<PinValue> readPinValue(PinDatatype datatype, std::string_view text) {
    switch (datatype) {
        case int16Value:
            return readInteger<int16_t>(text);
        case byteValue:
            return readInteger<uint8_t>(text);
        case floatValue:
            return readFloat(text);
        case int32Value:
            return readInteger<int32_t>(text);
        // sampleStream and every code without storage read as nothing, whatever the text says.
        default:
            return std::nullopt;
    }
}

std::string formatPinValue(const PinValue& value) {
    if (const float* number = std::get_if<float>(&value)) {
        return floatDecimal(*number);
    }
    // Every integer alternative fits int64_t, so one to_string overload prints all three widths: a
    // byte holding 200 prints "200".
    return std::visit([](auto number) { return std::to_string(static_cast<int64_t>(number)); },
                      value);
}

}  // namespace qnhost
