// The value checks fill samples with that a module must leave alone: a NaN no arithmetic
// produces, so that any write shows.
#pragma once

#include <bit>
#include <cstdint>

namespace qnhost::validate {

inline constexpr uint32_t kCanaryBits = 0x7FA5A5A5;

inline float canary() {
    return std::bit_cast<float>(kCanaryBits);
}

inline bool isCanary(float value) {
    return std::bit_cast<uint32_t>(value) == kCanaryBits;
}

}  // namespace qnhost::validate
