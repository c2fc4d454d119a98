// Samples in validate's reports as people read them.
#pragma once

#include <string>

#include "decimal_numbers.h"

namespace qnhost::validate {

// A host-scale sample as volts ("-10 V"): 1.0 is 10 volts.
inline std::string voltsText(float sample) {
    return shortestDecimal(sample * 10.0f) + " V";
}

}  // namespace qnhost::validate
