// A pin's block of samples between guard zones, so that a module's write just outside its
// block shows wherever it lands. The zones hold the canary: a NaN no arithmetic produces.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qnhost {

inline constexpr uint32_t kCanaryBits = 0x7FA5A5A5;

inline float canary() noexcept {
    return std::bit_cast<float>(kCanaryBits);
}

inline bool isCanary(float value) noexcept {
    return std::bit_cast<uint32_t>(value) == kCanaryBits;
}

class GuardedBlock {
  public:
    // Samples in each guard zone: room for a run that starts or ends a little astray.
    static constexpr size_t kGuardSamples = 64;

    // `samples` samples holding `fill`, between guard zones.
    explicit GuardedBlock(size_t samples, float fill = 0.0f);

    // The block itself, whose address a pin variable holds.
    std::span<float> samples() noexcept;
    std::span<const float> samples() const noexcept;
    float* data() noexcept { return samples().data(); }

    // A guard sample that no longer holds the canary, `distance` samples (from 1) before or
    // after the block.
    struct Breach {
        bool before;
        size_t distance;
    };
    // The farthest breach, before ahead of after at the same distance; nothing when the
    // guards are whole.
    std::optional<Breach> breach() const noexcept;

  private:
    std::vector<float> storage;  // guard, block, guard
};

}  // namespace qnhost
