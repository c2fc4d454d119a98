// Describing a pin: which fields of its PinProperties a module writes, for any pin and for the
// kind most modules are made of, one whose variable holds the address of a block of samples.
#pragma once

#include <qn/pin_properties.h>

namespace qn {

// Writes the fields a module describes: variable, direction, datatype, name and, for inputs
// only, the default text (an output's is left as the host set it). Every other field stays as
// the caller set it. The one place that says which fields a description writes.
// Context: any time (a module's getPinProperties, asked before open too).
inline void describePin(PinProperties* properties, void* variable, PinDirection direction,
                        PinDatatype datatype, const char* name, const char* defaultText) noexcept {
    properties->variable = variable;
    properties->direction = direction;
    properties->datatype = datatype;
    properties->name = name;
    if (direction == pinInput) {
        properties->defaultText = defaultText;
    }
}

// The same for a pin whose variable holds the address of a block of float samples.
// Context: any time (a module's getPinProperties, asked before open too).
inline void describeStreamPin(PinProperties* properties, float** variable, PinDirection direction,
                              const char* name, const char* defaultText) noexcept {
    describePin(properties, variable, direction, sampleStream, name, defaultText);
}

}  // namespace qn
