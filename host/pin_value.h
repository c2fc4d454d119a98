// The value a host writes into the module variable of a value pin: a 16-bit integer, an 8-bit
// value, a 32-bit float or a 32-bit integer, each as wide as its datatype. A sampleStream
// pin's variable holds the address of its sample block instead, and the other datatype codes
// (1, 2, 3, 7 and above 8) have no storage: a host writes nothing into their variables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <qn/pin_properties.h>

namespace qnhost {

// int16Value, byteValue (0 to 255), floatValue, int32Value.
using PinValue = std::variant<int16_t, uint8_t, float, int32_t>;

// "int16Value", ..., "sampleStream", or "datatype N" for a code without a name.
std::string datatypeName(PinDatatype datatype);

// True for the four datatypes whose variable holds a value rather than an address.
bool isValueDatatype(PinDatatype datatype) noexcept;

PinDatatype datatypeOf(const PinValue& value) noexcept;

// The zero of a value datatype; std::nullopt for any other code.
std::optional<PinValue> zeroValue(PinDatatype datatype) noexcept;

// What a value of the datatype must be, for messages: "a whole number from -32768 to 32767".
std::string valueRange(PinDatatype datatype);

// `text` read as a value of `datatype`: decimal, whole for the integer types, finite for
// floatValue, within the type's range, with nothing before or after the number. std::nullopt
// for anything else and for datatypes that hold no value.
std::optional<PinValue> readPinValue(PinDatatype datatype, std::string_view text);

// The value as text that readPinValue reads back to the same value.
std::string formatPinValue(const PinValue& value);

}  // namespace qnhost
