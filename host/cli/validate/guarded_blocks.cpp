/*
 * Gives each slot-taking pin of a module a guarded block of the check's own and checks every run
 * against those blocks. Call order: construct once the pin descriptions are read, bind after
 * plugOpen, fillInputs before runs, then run as often as needed. Outputs start at the canary and
 * inputs at zero, and a copy of what each input holds is kept so that run can tell whether the
 * module wrote into it.
 */
#include "validate/guarded_blocks.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "decimal_numbers.h"

namespace qnhost::validate {

GuardedBlocks::GuardedBlocks(const HostedModule& module, int32_t capacity) : size(capacity) {
    for (const PinProperties& description : module.descriptions()) {
        if (pinTakesSlot(description.flags) == 0) {
            continue;
        }
        const bool output = description.direction == pinOutput;
        // Only stream pins hand over a variable; other slot-taking pins get blocks that bind
        // leaves unlinked but that run still checks.
        Pin pin{description.datatype == sampleStream ? description.variable : nullptr,
                output,
                description.name != nullptr ? description.name : "",
                GuardedBlock(static_cast<size_t>(capacity), output ? canary() : 0.0f),
                {}};
        if (!output) {
            pin.expected.assign(static_cast<size_t>(capacity), 0.0f);
        }
        pins.push_back(std::move(pin));
    }
}

void GuardedBlocks::bind() {
    for (Pin& pin : pins) {
        if (pin.variable != nullptr) {
            *static_cast<float**>(pin.variable) = pin.block.data();
        }
    }
}

void GuardedBlocks::fillInputs(const std::function<float()>& next) {
    for (Pin& pin : pins) {
        if (pin.output) {
            continue;
        }
        for (float& sample : pin.block.samples()) {
            sample = next();
            // A single non-finite input clears the flag for good.
            alwaysFinite = alwaysFinite && std::isfinite(sample);
        }
        const auto block = pin.block.samples();
        pin.expected.assign(block.begin(), block.end());
    }
}

std::string GuardedBlocks::checkGuards(const Pin& pin, const std::string& run) const {
    const std::optional<GuardedBlock::Breach> breach = pin.block.breach();
    if (!breach) {
        return {};
    }
    return run + " wrote " + std::to_string(breach->distance) + " samples " +
           (breach->before ? "before" : "after") + " the block of \"" + pin.name + "\"";
}

std::string GuardedBlocks::run(HostedModule& module, int32_t offset, int32_t count) {
    // Every run starts with its outputs all canary, so samples an earlier run wrote inside its own
    // range are not taken for writes outside this one.
    for (Pin& pin : pins) {
        if (pin.output) {
            const auto block = pin.block.samples();
            std::fill(block.begin(), block.end(), canary());
        }
    }
    module.run(offset, count, SleepRule::kIgnored);
    const std::string run = "a run of " + std::to_string(count) + " at " + std::to_string(offset);
    for (Pin& pin : pins) {
        // Pins are checked in order, and the first fault found ends the check of the run.
        if (std::string guards = checkGuards(pin, run); !guards.empty()) {
            return guards;
        }
        const auto block = pin.block.samples();
        if (!pin.output) {
            // Bits are compared, so a NaN input left alone still matches, while a 0.0 turned into
            // -0.0 does not.
            if (!std::equal(block.begin(), block.end(), pin.expected.begin(), [](float a, float b) {
                    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
                })) {
                return run + " wrote into input \"" + pin.name + "\"";
            }
            continue;
        }
        for (int32_t i = 0; i < size; ++i) {
            const float sample = block[static_cast<size_t>(i)];
            // With offset 16 and count 32, samples 16 to 47 are inside; every other sample must
            // still hold the canary.
            const bool inside = i >= offset && i < offset + count;
            if (!inside && !isCanary(sample)) {
                return run + " wrote sample " + std::to_string(i) + " of output \"" + pin.name +
                       "\"";
            }
            // A sample inside the run that was left at the canary is not judged for finiteness.
            if (inside && alwaysFinite && !isCanary(sample) && !std::isfinite(sample)) {
                return run + " gave " + shortestDecimal(sample) + " at sample " +
                       std::to_string(i) + " of output \"" + pin.name +
                       "\" though every input so far was finite";
            }
        }
    }
    return {};
}

}  // namespace qnhost::validate
