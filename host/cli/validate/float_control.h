// The floating-point control state of the calling thread that a call into a module must leave
// as it found it: on x86 the control bits of the SSE control/status register (MXCSR) and the
// x87 control word. The sticky exception flags are status, not control, and are left out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qnhost::validate {

struct FloatControl {
    uint32_t mxcsr = 0;  // control bits only
    uint16_t x87 = 0;    // control bits only
    friend bool operator==(const FloatControl&, const FloatControl&) = default;
};

FloatControl readFloatControl() noexcept;
// Puts back a state read before, flags included as they are now.
void writeFloatControl(const FloatControl& control) noexcept;

// What differs, bit group by bit group: "flush-to-zero off -> on, SSE rounding to nearest ->
// toward zero (MXCSR 0x1f80 -> 0xff80)".
std::string describeFloatControlChange(const FloatControl& before, const FloatControl& after);

// What this build cannot compare, one sentence each; empty on x86.
std::vector<std::string> floatControlBlindSpots();

}  // namespace qnhost::validate
