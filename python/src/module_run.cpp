/*
 * Drives one opened module for Python runs. The constructor opens the instance and notes which pin
 * slots have a block the host can repoint. run then sets every held input, announces plug states
 * where they changed, and streams the plan through block by block. Per-slot state carries over
 * between runs, so held values are compared with the previous run's and outputs resume from their
 * last sample. Pointers into the caller's arrays reach the module only during a run and are
 * swapped back to the host's blocks afterwards, however the run ends.
 */
#include "module_run.h"

#include <algorithm>
#include <cstring>

#include "plugin_library.h"

namespace qnpy {

namespace {

bool sameHeld(const HeldInput& a, const HeldInput& b) {
    // -0.0 and NaN payloads count as changes.
    return std::memcmp(&a.sample, &b.sample, sizeof a.sample) == 0 && a.value == b.value;
}

}  // namespace

ModuleRun::ModuleRun(std::shared_ptr<const qnhost::PluginSession> plugin, double sampleRate,
                     int32_t blockSize)
    : session(std::move(plugin)), rate(sampleRate), block(blockSize) {
    module = session->openInstance(sampleRate, blockSize);
    // One state per slot, and none for a negative pin count. Slots are numbered in the order of
    // the descriptions that take one.
    slots.resize(static_cast<size_t>(std::max(module->pinCount(), 0)));
    size_t slot = 0;
    for (const PinProperties& description : module->descriptions()) {
        if (slot >= slots.size()) {
            break;
        }
        if (pinTakesSlot(description.flags) != 0) {
            // Only a stream pin with a module variable can be pointed at the caller's arrays;
            // every other slot keeps the host's own block.
            slots[slot++].hasVariable =
                description.variable != nullptr && description.datatype == sampleStream;
        }
    }
}

ModuleRun::~ModuleRun() = default;

qnhost::HostedModule& ModuleRun::instance() {
    if (module == nullptr) {
        throw qnhost::HostError("the instance was already closed");
    }
    return *module;
}

std::optional<PlugState> ModuleRun::announcedState(int32_t slot) const {
    return module ? module->announcedState(slot) : std::nullopt;
}

void ModuleRun::sendStatus(int32_t slot, PlugState state) {
    qnhost::HostedModule& hosted = instance();
    hosted.block(slot);  // range check
    hosted.sendPinStatus(slot, state);
    // oneShot lasts only while the module is told of it.
    slots[static_cast<size_t>(slot)].announced = state == oneShot ? idle : state;
}

void ModuleRun::close() {
    if (module != nullptr) {
        // The member is cleared before close is called, so even if close throws, the instance
        // counts as closed and later calls throw HostError.
        std::unique_ptr<qnhost::HostedModule> closing = std::move(module);
        closing->close();
    }
}

void ModuleRun::announce(const RunPlan& plan) {
    for (const StreamInput& input : plan.streams) {
        SlotState& slot = slots[static_cast<size_t>(input.slot)];
        // A stream input forgets its held value. If it is held again in a later run, announced is
        // streaming, so idle is sent rather than oneShot.
        slot.held.reset();
        if (slot.announced != streaming) {
            sendStatus(input.slot, streaming);
        }
    }
    for (const HeldInput& input : plan.held) {
        SlotState& slot = slots[static_cast<size_t>(input.slot)];
        // No earlier held value means no change. The first run sends idle, since announced starts
        // empty. A later run at the same value sends nothing, and a later run at a new value, say
        // 0.5 after 0.25, sends oneShot.
        const bool changed = slot.held && !sameHeld(*slot.held, input);
        slot.held = input;
        if (slot.announced != idle) {
            sendStatus(input.slot, idle);
        } else if (changed) {
            sendStatus(input.slot, oneShot);
        }
    }
}

void ModuleRun::processBlock(const RunPlan& plan, int64_t done, int32_t count) {
    // Used without the closed check because run already checked through instance() before the
    // first block.
    qnhost::HostedModule& hosted = *module;
    const auto offset = static_cast<size_t>(done);
    // A pin with a module variable reads and writes the caller's arrays in place; one without
    // (a repeated pin) goes through the host's block.
    for (const StreamInput& input : plan.streams) {
        if (slots[static_cast<size_t>(input.slot)].hasVariable) {
            hosted.setPinBlock(input.slot, const_cast<float*>(input.samples + offset));
        } else {
            std::copy_n(input.samples + offset, count, hosted.block(input.slot).data());
        }
    }
    // The samples a sleeping module is not called for hold the last one it wrote. Every event
    // delivery wakes it, so it can only be asleep from the start of the block until one.
    for (const OutputTarget& output : plan.outputs) {
        const SlotState& slot = slots[static_cast<size_t>(output.slot)];
        // Prefilled with the last output, so samples the module leaves unwritten while asleep hold
        // it. A slot with a variable is prefilled straight in the caller's array.
        float* target =
            slot.hasVariable ? output.samples + offset : hosted.block(output.slot).data();
        std::fill_n(target, count, slot.lastOutput);
        if (slot.hasVariable) {
            hosted.setPinBlock(output.slot, target);
        }
    }
    hosted.run(0, count);
    for (const OutputTarget& output : plan.outputs) {
        SlotState& slot = slots[static_cast<size_t>(output.slot)];
        float* target = output.samples + offset;
        if (!slot.hasVariable) {
            std::copy_n(hosted.block(output.slot).data(), count, target);
        }
        // The block's last sample, kept for the next block or run. count is at least 1 here
        // because run only calls with done < frames.
        slot.lastOutput = target[count - 1];
    }
}

void ModuleRun::run(const RunPlan& plan) {
    qnhost::HostedModule& hosted = instance();
    for (const HeldInput& input : plan.held) {
        if (input.value) {
            hosted.setPinValue(input.slot, *input.value);
            continue;
        }
        if (slots[static_cast<size_t>(input.slot)].hasVariable) {
            // A held stream slot is pointed back at the host's block before the fill, so the fill
            // lands there whatever the slot pointed at before.
            hosted.setPinBlock(input.slot, hosted.block(input.slot).data());
        }
        const std::span<float> samples = hosted.block(input.slot);
        std::fill(samples.begin(), samples.end(), input.sample);
    }
    // The module must not keep addresses of the caller's arrays beyond the run, however it
    // ends.
    const auto forgetCallersArrays = [this, &plan, &hosted] {
        if (module == nullptr) {
            return;
        }
        for (const OutputTarget& output : plan.outputs) {
            if (slots[static_cast<size_t>(output.slot)].hasVariable) {
                hosted.setPinBlock(output.slot, hosted.block(output.slot).data());
            }
        }
        for (const StreamInput& input : plan.streams) {
            if (slots[static_cast<size_t>(input.slot)].hasVariable) {
                hosted.setPinBlock(input.slot, hosted.block(input.slot).data());
            }
        }
    };
    try {
        announce(plan);
        for (int64_t done = 0; done < plan.frames;) {
            // The last block may be short: 1000 frames at block 256 run as 256, 256, 256 and 232.
            // Zero frames run no block, though announce has still been sent.
            const auto count = static_cast<int32_t>(std::min<int64_t>(block, plan.frames - done));
            processBlock(plan, done, count);
            done += count;
        }
    } catch (...) {
        forgetCallersArrays();
        throw;
    }
    forgetCallersArrays();
}

}  // namespace qnpy
