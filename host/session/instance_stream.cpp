/*
 * Drives one hosted module through runs of samples, block by block. The constructor maps the
 * module's slot-taking pin descriptions to Slot records and lists the outputs. run() writes held
 * inputs, announces plug states, then for each block binds inputs and outputs, calls the module's
 * run with this object as its RunParts, and copies out or records the outputs. The processed and
 * passedOver callbacks fill value outputs and slept stretches during that call. Every way out of
 * run() points block variables back at the module's own blocks and clears the per-block pointers.
 */
#include "session/instance_stream.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <variant>

#include "host_error.h"

namespace qnhost {

namespace {

// Used by announce to decide whether a held input earns a oneShot.
bool sameHeld(const HeldInput& a, const HeldInput& b) {
    // -0.0 and NaN payloads count as changes.
    return std::memcmp(&a.sample, &b.sample, sizeof a.sample) == 0 && a.value == b.value;
}

}  // namespace

// By default the inputs give the whole block, so a run stops only at its frames.
int32_t StreamIo::blockLength(int64_t /*from*/, int32_t count) {
    return count;
}

float* StreamIo::outputPlace(int32_t /*slot*/, int64_t /*from*/, int32_t /*count*/) {
    return nullptr;
}

namespace {

void requireFits(int32_t size, const HostedModule& instance) {
    // Zero and negative sizes are refused too: with a capacity of 512, only 1 to 512 pass.
    if (size < 1 || size > instance.blockCapacity()) {
        throw HostError("blocks of " + std::to_string(size) +
                        " samples do not fit the instance's pin blocks (" +
                        std::to_string(instance.blockCapacity()) + " samples)");
    }
}

}  // namespace

InstanceStream::InstanceStream(std::unique_ptr<HostedModule> module, int32_t blockSize)
    : instance(std::move(module)), block(blockSize) {
    requireFits(block, *instance);
    // A negative pin count gives no slots.
    const auto count = static_cast<size_t>(std::max(instance->pinCount(), 0));
    slots.resize(count);
    // Slot N is the (N+1)-th description that takes a slot, as the module numbers them.
    size_t next = 0;
    for (const PinProperties& description : instance->descriptions()) {
        // Slot-taking descriptions beyond the pin count are ignored; if fewer descriptions take
        // slots, the remaining slots are neither input nor output, so slotOf refuses them.
        if (next == count) {
            break;
        }
        if (pinTakesSlot(description.flags) == 0) {
            continue;
        }
        Slot& slot = slots[next];
        slot.input = description.direction == pinInput;
        slot.output = description.direction == pinOutput;
        slot.hasBlockVariable = instance->pinVariable(static_cast<int32_t>(next)) != nullptr;
        slot.holdsValue = instance->holdsValue(static_cast<int32_t>(next));
        if (slot.output) {
            outputs.push_back(static_cast<int32_t>(next));
        }
        ++next;
    }
}

InstanceStream::~InstanceStream() = default;

HostedModule& InstanceStream::module() const {
    if (instance == nullptr) {
        throw HostError("the instance was already closed");
    }
    return *instance;
}

void InstanceStream::setBlockSize(int32_t size) {
    HostedModule& hosted = module();
    requireFits(size, hosted);
    hosted.setBlockSize(size);
    block = size;
}

void InstanceStream::close() {
    if (instance != nullptr) {
        // The member is emptied before closing, so a close that throws still leaves the stream
        // closed and destroys the module with the local pointer.
        std::unique_ptr<HostedModule> closing = std::move(instance);
        closing->close();
    }
}

InstanceStream::Slot& InstanceStream::slotOf(int32_t slot, bool output) {
    if (slot < 0 || static_cast<size_t>(slot) >= slots.size()) {
        throw HostError("the module has no pin slot " + std::to_string(slot));
    }
    Slot& found = slots[static_cast<size_t>(slot)];
    if (output ? !found.output : !found.input) {
        throw HostError("pin slot " + std::to_string(slot) + " is no " +
                        (output ? "output" : "input"));
    }
    return found;
}

void InstanceStream::sendStatus(int32_t slot, PlugState state) {
    HostedModule& hosted = module();
    hosted.block(slot);  // range check
    // Sent before `announced` is updated, so a send that throws leaves the old state recorded and
    // a later run announces again.
    hosted.sendPinStatus(slot, state);
    // oneShot lasts only while the module is told of it.
    slots[static_cast<size_t>(slot)].announced = state == oneShot ? idle : state;
}

void InstanceStream::holdInputs(const StreamRun& run) {
    HostedModule& hosted = module();
    // Every streamed slot is checked before any held input is written.
    for (const int32_t slot : run.streamed) {
        slotOf(slot, false);
    }
    for (const HeldInput& input : run.held) {
        const Slot& slot = slotOf(input.slot, false);
        // A value pin gets its value through setPinValue and its block is left alone.
        if (input.value) {
            hosted.setPinValue(input.slot, *input.value);
            continue;
        }
        const std::span<float> samples = hosted.block(input.slot);
        if (slot.hasBlockVariable) {
            hosted.setPinBlock(input.slot, samples.data());
        }
        // The block's full span is filled, not only one block's length.
        std::fill(samples.begin(), samples.end(), input.sample);
    }
}

void InstanceStream::announce(const StreamRun& run) {
    for (const int32_t input : run.streamed) {
        Slot& slot = slots[static_cast<size_t>(input)];
        // Forgetting the hold means that an input held again later is announced idle rather than
        // compared with an older hold.
        slot.held.reset();
        if (slot.announced != streaming) {
            sendStatus(input, streaming);
        }
    }
    for (const HeldInput& input : run.held) {
        Slot& slot = slots[static_cast<size_t>(input.slot)];
        // Example: an input held at 0.5 last run and at 0.25 now, already announced idle, gets
        // oneShot; a slot's first hold never counts as a change.
        const bool changed = slot.held && !sameHeld(*slot.held, input);
        slot.held = input;
        // A slot never announced has an empty `announced`, which counts as not idle, so it is told
        // idle.
        if (slot.announced != idle) {
            sendStatus(input.slot, idle);
        } else if (changed) {
            sendStatus(input.slot, oneShot);
        }
    }
}

void InstanceStream::bindBlock(const StreamRun& run, StreamIo& io, int64_t from, int32_t count) {
    // Dereferenced directly, because run() has already checked the instance through module().
    HostedModule& hosted = *instance;
    for (const int32_t input : run.streamed) {
        const std::span<float> own = hosted.block(input).first(static_cast<size_t>(count));
        float* samples = io.inputSamples(input, from, own);
        // With a block variable, the module is pointed at whatever memory was answered; otherwise
        // the module reads its own block, so samples answered from elsewhere are copied in.
        if (slots[static_cast<size_t>(input)].hasBlockVariable) {
            hosted.setPinBlock(input, samples);
        } else if (samples != own.data()) {
            std::copy_n(samples, count, own.data());
        }
    }
    for (const int32_t output : outputs) {
        Slot& slot = slots[static_cast<size_t>(output)];
        slot.place = io.outputPlace(output, from, count);
        // The module writes into the caller's memory where it can: through a block variable,
        // or (for a value output) through the samples this stream writes.
        const bool direct = slot.place != nullptr && (slot.hasBlockVariable || slot.holdsValue);
        // Example: a value output given a place writes straight into it, and processed fills it; a
        // plain output without a block variable writes its own block, and finishBlock copies that
        // out.
        slot.written = direct ? slot.place : hosted.block(output).data();
        if (slot.hasBlockVariable) {
            hosted.setPinBlock(output, slot.written);
        }
    }
}

void InstanceStream::finishBlock(int32_t count) {
    for (const int32_t output : outputs) {
        Slot& slot = slots[static_cast<size_t>(output)];
        // Copied only when the module wrote somewhere other than the caller's place.
        if (slot.place != nullptr && slot.place != slot.written) {
            std::copy_n(slot.written, count, slot.place);
        }
        // `last` keeps the final sample for a sleep at the start of the next block or run; count
        // is at least 1 here, since run stops on a count of 0 or less.
        slot.last = slot.written[count - 1];
    }
}

std::span<const float> InstanceStream::outputBlock(int32_t slot) const {
    // at() throws std::out_of_range for a slot outside the table, not HostError.
    const Slot& found = slots.at(static_cast<size_t>(slot));
    // Before any block, or after a run, both pointers are null and the answer is an empty span.
    const float* samples = found.place != nullptr ? found.place : found.written;
    if (!found.output || samples == nullptr) {
        return {};
    }
    return {samples, static_cast<size_t>(blockCount)};
}

float InstanceStream::valueSample(int32_t slot) const {
    // An output whose variable has no value reads as 0; whatever number type the value holds is
    // converted to float.
    const std::optional<PinValue> value = instance->variableValue(slot);
    return value ? std::visit([](auto number) { return static_cast<float>(number); }, *value)
                 : 0.0f;
}

void InstanceStream::processed(int32_t bufferOffset, int32_t sampleCount) {
    for (const int32_t output : outputs) {
        const Slot& slot = slots[static_cast<size_t>(output)];
        if (slot.holdsValue) {
            // A value output's samples over the stretch just processed all take the variable's
            // current value.
            std::fill_n(slot.written + bufferOffset, sampleCount, valueSample(output));
        }
    }
}

void InstanceStream::passedOver(int32_t bufferOffset, int32_t sampleCount) {
    for (const int32_t output : outputs) {
        const Slot& slot = slots[static_cast<size_t>(output)];
        // Parts come in position order, so the sample before this part is already final.
        const float held = slot.holdsValue     ? valueSample(output)
                           : bufferOffset == 0 ? slot.last
                                               : slot.written[bufferOffset - 1];
        // Example: a sleep from offset 0 repeats the previous block's last sample; a sleep over
        // samples 64 to 127 repeats written[63].
        std::fill_n(slot.written + bufferOffset, sampleCount, held);
    }
}

void InstanceStream::pointVariablesAtHostBlocks() {
    if (instance == nullptr) {
        return;
    }
    // Every slot is covered, not only the outputs, so inputs streamed from the caller's memory are
    // pointed back too.
    for (size_t slot = 0; slot < slots.size(); ++slot) {
        if (slots[slot].hasBlockVariable) {
            const auto index = static_cast<int32_t>(slot);
            instance->setPinBlock(index, instance->block(index).data());
        }
        slots[slot].place = nullptr;
        slots[slot].written = nullptr;
    }
}

int64_t InstanceStream::run(const StreamRun& run, StreamIo& io) {
    HostedModule& hosted = module();
    holdInputs(run);
    int64_t calls = 0;
    // The module must not keep addresses of the caller's memory beyond the run, however it ends.
    try {
        announce(run);
        for (int64_t done = 0; done < run.frames;) {
            // Example: blocks of 256 over 600 frames give 256, 256 and 88.
            const auto wanted = static_cast<int32_t>(std::min<int64_t>(block, run.frames - done));
            // An answer above `wanted` is cut to it; an answer of 0 or less ends the run before
            // the block is bound.
            const int32_t count = std::min(io.blockLength(done, wanted), wanted);
            if (count <= 0) {
                break;
            }
            bindBlock(run, io, done, count);
            // outputBlock answers this many samples inside blockDone.
            blockCount = count;
            // SleepRule::kHonoured lets a sleeping module be passed over; this object receives the
            // processed and passedOver callbacks.
            calls += hosted.run(0, count, SleepRule::kHonoured, this);
            finishBlock(count);
            io.blockDone(done, count);
            done += count;
        }
    } catch (...) {
        pointVariablesAtHostBlocks();
        throw;
    }
    pointVariablesAtHostBlocks();
    return calls;
}

}  // namespace qnhost
