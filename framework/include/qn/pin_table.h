// A module's pins as a table: one row per pin, in the order the host numbers them, each naming
// the member the host writes and how the pin is described. describePinFromTable answers
// getPinProperties from the table, so a module declares its pins once:
//
//   bool getPinProperties(int32_t index, PinProperties* pin) override {
//       static constexpr std::array<qn::PinRow<Module>, 3> kPins{
//           qn::streamInput(&Module::in, "In", "0"),
//           qn::floatInput(&Module::gain, "Gain", "1.0"),
//           qn::streamOutput(&Module::out, "Out"),
//       };
//       return qn::describePinFromTable(kPins, *this, index, pin);
//   }
//
// Inside the member function the table may name members declared further down the class,
// private ones included.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <qn/pin_properties.h>
#include <qn/stream_pin_description.h>

namespace qn {

template <class Module>
struct PinRow {
    PinDirection direction = pinInput;
    PinDatatype datatype = sampleStream;
    const char* name = nullptr;
    // Written for inputs only: an output's default text is left as the host set it.
    const char* defaultText = nullptr;
    // The member the host writes, the one of the row's datatype; all null for a pin the
    // module keeps no variable for (the framework then gives the pin storage of its own).
    float* Module::*stream = nullptr;
    float Module::*floatMember = nullptr;
    int32_t Module::*int32Member = nullptr;
    int16_t Module::*int16Member = nullptr;
    uint8_t Module::*byteMember = nullptr;

    void* variableIn(Module& module) const noexcept {
        if (stream != nullptr) {
            return &(module.*stream);
        }
        if (floatMember != nullptr) {
            return &(module.*floatMember);
        }
        if (int32Member != nullptr) {
            return &(module.*int32Member);
        }
        if (int16Member != nullptr) {
            return &(module.*int16Member);
        }
        if (byteMember != nullptr) {
            return &(module.*byteMember);
        }
        return nullptr;
    }
};

// Rows by kind. A stream pin's member holds the address of the host's block of float samples;
// a value pin's member holds the value itself, at the width of its datatype.
template <class Module>
constexpr PinRow<Module> streamInput(float* Module::*member, const char* name,
                                     const char* defaultText) noexcept {
    PinRow<Module> row{pinInput, sampleStream, name, defaultText};
    row.stream = member;
    return row;
}
template <class Module>
constexpr PinRow<Module> streamOutput(float* Module::*member, const char* name) noexcept {
    PinRow<Module> row{pinOutput, sampleStream, name, nullptr};
    row.stream = member;
    return row;
}
template <class Module>
constexpr PinRow<Module> floatInput(float Module::*member, const char* name,
                                    const char* defaultText) noexcept {
    PinRow<Module> row{pinInput, floatValue, name, defaultText};
    row.floatMember = member;
    return row;
}
template <class Module>
constexpr PinRow<Module> int32Input(int32_t Module::*member, const char* name,
                                    const char* defaultText) noexcept {
    PinRow<Module> row{pinInput, int32Value, name, defaultText};
    row.int32Member = member;
    return row;
}
template <class Module>
constexpr PinRow<Module> int16Input(int16_t Module::*member, const char* name,
                                    const char* defaultText) noexcept {
    PinRow<Module> row{pinInput, int16Value, name, defaultText};
    row.int16Member = member;
    return row;
}
template <class Module>
constexpr PinRow<Module> byteInput(uint8_t Module::*member, const char* name,
                                   const char* defaultText) noexcept {
    PinRow<Module> row{pinInput, byteValue, name, defaultText};
    row.byteMember = member;
    return row;
}

// getPinProperties from a table: writes the variable, direction, datatype, name and, on inputs,
// the default text of row `index`, and leaves every other field as the caller set it. Refuses,
// without writing, every index outside the table, negative ones included.
template <class Module, std::size_t N>
bool describePinFromTable(const std::array<PinRow<Module>, N>& table, Module& module, int32_t index,
                          PinProperties* properties) noexcept {
    if (static_cast<uint32_t>(index) >= N) {
        return false;
    }
    const PinRow<Module>& row = table[static_cast<std::size_t>(index)];
    describePin(properties, row.variableIn(module), row.direction, row.datatype, row.name,
                row.defaultText);
    return true;
}

}  // namespace qn
