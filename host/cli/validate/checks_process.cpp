// What process calls do with the sample blocks: the exact run, in place, and finite output
// for finite input.
#include <algorithm>
#include <bit>
#include <cmath>
#include <random>

#include "decimal_numbers.h"
#include "guarded_block.h"
#include "validate/check.h"
#include "validate/run_sequence.h"
#include "validate/value_pins.h"

namespace qnhost::validate {

namespace {

constexpr int32_t kCapacity = 1024;

// The outputs whose samples the module writes into blocks: a value output (of a value
// datatype, with a variable) keeps its value in the module's own variable, and its block is
// the host's alone.
std::vector<const PinInfo*> sampleOutputs(const CheckContext& context) {
    std::vector<const PinInfo*> found;
    for (const PinInfo* pin : context.outputs()) {
        if (!pin->takesValue()) {
            found.push_back(pin);
        }
    }
    return found;
}

// Outputs hold the canary everywhere, then one run; answers what differs from expectation.
std::string runAndCompare(HostedModule& module, const CheckContext& context, int32_t offset,
                          int32_t count) {
    for (const PinInfo* pin : sampleOutputs(context)) {
        const auto block = module.block(pin->slot);
        std::fill(block.begin(), block.end(), canary());
    }
    std::vector<std::vector<float>> inputsBefore;
    for (const PinInfo* pin : context.inputs()) {
        const auto block = module.block(pin->slot);
        inputsBefore.emplace_back(block.begin(), block.end());
    }
    module.run(offset, count, SleepRule::kIgnored);
    const std::string run = "a run of " + std::to_string(count) + " at " + std::to_string(offset);
    for (const PinInfo* pin : sampleOutputs(context)) {
        const auto block = module.block(pin->slot);
        for (int32_t i = 0; i < static_cast<int32_t>(block.size()); ++i) {
            const bool inside = i >= offset && i < offset + count;
            if (inside == isCanary(block[static_cast<size_t>(i)])) {
                return run + (inside ? " left sample " : " wrote sample ") + std::to_string(i) +
                       " of output \"" + pin->name + "\"";
            }
        }
    }
    size_t which = 0;
    for (const PinInfo* pin : context.inputs()) {
        const auto block = module.block(pin->slot);
        if (!std::equal(block.begin(), block.end(), inputsBefore[which++].begin())) {
            return run + " wrote into input \"" + pin->name + "\"";
        }
    }
    return {};
}

void checkProcessRun(const CheckContext& context) {
    requireOutputs(context);
    std::unique_ptr<HostedModule> module = openInstance(context, kCapacity);
    fillRandomInputs(*module, context);
    for (const auto& [offset, count] : {std::pair{17, 100}, {0, 1}, {5, 0}, {0, kCapacity}}) {
        const std::string problem = runAndCompare(*module, context, offset, count);
        require(problem.empty(), problem);
    }
    // The same with every input idle, which lets a module change its process function.
    setAllInputs(*module, context, idle);
    for (const auto& [offset, count] : {std::pair{3, 50}, {9, 0}, {900, 124}, {9, 0}}) {
        const std::string problem = runAndCompare(*module, context, offset, count);
        require(problem.empty(), problem + " (inputs idle)");
    }
}

// Two fresh instances get the same calls and samples; in one, an output's variable points at
// an input's block. A module that reads each input sample before it writes that output sample
// computes the same in both.
void checkInPlace(const CheckContext& context) {
    requireOutputs(context);
    const RunSequence sequence(context, {{0, 256}, {256, 256}, {512, 100}, {612, 412}}, kCapacity);
    if (sequence.streamInputs().empty() || sequence.streamOutputs().empty()) {
        skip("the module has no sample-stream input and output to share a block");
    }
    sequence.requireRepeatable();
    const RunSequence::Played separate = sequence.play();
    for (size_t o = 0; o < sequence.streamOutputs().size(); ++o) {
        const PinInfo* output = sequence.streamOutputs()[o];
        for (const PinInfo* input : sequence.streamInputs()) {
            const auto share = [&](HostedModule& module, size_t) {
                module.setPinBlock(output->slot, module.block(input->slot).data());
            };
            // The result, written into the input's block, goes where the comparison reads it.
            const auto unshare = [&](HostedModule& module, size_t run) {
                const RunSpan& span = sequence.runs()[run];
                const auto from = module.block(input->slot);
                const auto to = module.block(output->slot);
                std::copy(from.begin() + span.offset, from.begin() + span.offset + span.count,
                          to.begin() + span.offset);
                module.setPinBlock(output->slot, to.data());
            };
            const std::optional<Difference> differs =
                RunSequence::compare(separate, sequence.play(share, unshare));
            if (differs && differs->output == o) {
                failSymptom("output \"" + output->name + "\" sharing the block of input \"" +
                            input->name +
                            "\" differs from a fresh instance with blocks of their own in " +
                            sequence.runs()[differs->run].text() + ", sample " +
                            std::to_string(differs->sample) + ": " + floatDecimal(differs->second) +
                            " instead of " + floatDecimal(differs->first));
            }
            if (differs) {
                failSymptom("with output \"" + output->name + "\" sharing the block of input \"" +
                            input->name + "\", output \"" +
                            sequence.streamOutputs()[differs->output]->name +
                            "\" differs from a fresh instance with blocks of their own in " +
                            sequence.runs()[differs->run].text() + ", sample " +
                            std::to_string(differs->sample) + ": " + floatDecimal(differs->second) +
                            " instead of " + floatDecimal(differs->first));
            }
        }
    }
}

void checkFiniteOutput(const CheckContext& context) {
    const std::vector<const PinInfo*> outputs = requireOutputs(context);
    std::unique_ptr<HostedModule> module = openInstance(context, kCapacity);
    std::mt19937 random(context.seed);
    std::uniform_real_distribution<float> wide(-4.0f, 4.0f);
    const float edges[] = {0.0f,  1.0f,       -0.00001f, 1.00001f,
                           0.5f,  -1000.0f,   1000.0f,   std::nextafter(0.0f, 1.0f),
                           -0.0f, 0.99999994f};
    for (int round = 0; round < 8; ++round) {
        for (const PinInfo* pin : context.inputs()) {
            for (float& sample : module->block(pin->slot)) {
                sample = random() % 4 == 0 ? edges[random() % std::size(edges)] : wide(random);
            }
        }
        // Value inputs at zero or moderate values: their extremes may overflow honestly.
        driveValuePins(*module, context.inputs(), random, ValueRange::kOrdinary);
        setAllInputs(*module, context, round % 2 == 0 ? streaming : idle);
        module->run(0, kCapacity, SleepRule::kIgnored);
        for (const PinInfo* pin : outputs) {
            const auto block = module->block(pin->slot);
            const auto bad = std::find_if(block.begin(), block.end(),
                                          [](float value) { return !std::isfinite(value); });
            // The message reads *bad, so it is built only when there is a bad sample.
            if (bad != block.end()) {
                fail("output \"" + pin->name + "\" sample " + std::to_string(bad - block.begin()) +
                     " is " + floatDecimal(*bad) + " for finite inputs");
            }
        }
    }
}

}  // namespace

std::vector<Check> processChecks() {
    return {
        {"process-run", "writes exactly the run it is given, nothing for a run of 0",
         checkProcessRun, Level::kDefault, true},
        {"process-in-place",
         "an output sharing an input's block gives what a fresh instance gives with blocks of "
         "their own",
         checkInPlace, Level::kDefault, true},
        {"finite-output", "finite input gives finite output", checkFiniteOutput, Level::kDefault,
         true},
    };
}

}  // namespace qnhost::validate
