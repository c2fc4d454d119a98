/*
 * Keeps, per slot, where the run's input and output arrays live, and answers the streaming
 * routine's per-block requests with pointers into them. Inputs it may not hand over are copied
 * into the host's block instead. Each finished block advances the done count and lets the
 * interrupt watch look for a Ctrl-C.
 */
#include "array_io.h"

#include <cstring>

namespace qnpy {

namespace {

template <typename Entry>
Entry& at(std::vector<Entry>& entries, int32_t slot) {
    const auto index = static_cast<size_t>(slot);
    // Grows the vector until it reaches `slot`: slot 3 in an empty vector adds four default
    // entries, three of them unset.
    if (entries.size() <= index) {
        entries.resize(index + 1);
    }
    return entries[index];
}

}  // namespace

void ArrayIo::streamInput(int32_t slot, const void* samples, bool writable) {
    const bool aligned = reinterpret_cast<uintptr_t>(samples) % alignof(float) == 0;
    at(inputs, slot) = {samples, writable && aligned};
}

void ArrayIo::collectOutput(int32_t slot, float* samples) {
    at(outputs, slot) = samples;
}

float* ArrayIo::inputSamples(int32_t slot, int64_t from, std::span<float> block) {
    const Input& input = inputs[static_cast<size_t>(slot)];
    const auto offset = static_cast<size_t>(from) * sizeof(float);
    if (input.inPlace) {
        return static_cast<float*>(const_cast<void*>(input.samples)) + from;
    }
    std::memcpy(block.data(), static_cast<const unsigned char*>(input.samples) + offset,
                block.size_bytes());
    return block.data();
}

float* ArrayIo::outputPlace(int32_t slot, int64_t from, int32_t /*count*/) {
    const auto index = static_cast<size_t>(slot);
    return index < outputs.size() && outputs[index] != nullptr ? outputs[index] + from : nullptr;
}

void ArrayIo::blockDone(int64_t from, int32_t count) {
    samplesDone = from + count;
    interrupts.blockDone(count);
}

}  // namespace qnpy
