/*
 * Keeps one vector laid out as guard, block, guard. Every element starts as the canary, and then
 * only the middle is filled. samples() views the middle, and breach() reads the two guards.
 */
#include "guarded_block.h"

#include <algorithm>

namespace qnhost {

GuardedBlock::GuardedBlock(size_t samples, float fill)
    : storage(samples + 2 * kGuardSamples, canary()) {
    std::ranges::fill(this->samples(), fill);
}

std::span<float> GuardedBlock::samples() noexcept {
    return std::span<float>(storage).subspan(kGuardSamples, storage.size() - 2 * kGuardSamples);
}

std::span<const float> GuardedBlock::samples() const noexcept {
    return std::span<const float>(storage).subspan(kGuardSamples,
                                                   storage.size() - 2 * kGuardSamples);
}

std::optional<GuardedBlock::Breach> GuardedBlock::breach() const noexcept {
    // Distances run from 64 down to 1, checking before and then after at each one. So the first
    // mismatch found is the farthest, and a tie goes to the before side. Distance 1 is storage[63]
    // before the block and storage[size-64] after it.
    for (size_t distance = kGuardSamples; distance >= 1; --distance) {
        if (!isCanary(storage[kGuardSamples - distance])) {
            return Breach{true, distance};
        }
        if (!isCanary(storage[storage.size() - kGuardSamples - 1 + distance])) {
            return Breach{false, distance};
        }
    }
    return std::nullopt;
}

}  // namespace qnhost
