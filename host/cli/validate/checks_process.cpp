// What process calls do with the sample blocks: the exact run, in place, and finite output
// for finite input.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <random>
#include <span>

#include "decimal_numbers.h"
#include "guarded_block.h"
#include "session/volts.h"
#include "validate/check.h"
#include "validate/run_sequence.h"
#include "validate/sample_text.h"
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
// computes the same in both. The boundary promises neither that an output's block differs from
// every input's nor that it may be the same, so only the strict level fails a difference (a
// host that shares blocks needs that); the default level passes with a note naming the risk.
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
            if (!differs) {
                continue;
            }
            const std::string sharing = "output \"" + output->name +
                                        "\" sharing the block of input \"" + input->name +
                                        "\" (in place)";
            const std::string seen =
                (differs->output == o
                     ? sharing
                     : "with " + sharing + ", output \"" +
                           sequence.streamOutputs()[differs->output]->name + "\"") +
                " differs from a fresh instance with blocks of their own in " +
                sequence.runs()[differs->run].text() + ", sample " +
                std::to_string(differs->sample) + ": " + shortestDecimal(differs->second) +
                " instead of " + shortestDecimal(differs->first);
            if (context.strict) {
                failSymptom(seen +
                            "; a host that shares an output's block with an input needs a "
                            "module that reads each input sample before it writes that output "
                            "sample");
            }
            passWithNote("a risk, failed only with --strict: " + seen +
                         "; the boundary does not promise separate blocks, and a host that "
                         "shares them gets other output");
        }
    }
}

// The host may give a pin another block between process calls: a module reads its pin
// variables in every call. Fresh instances play the same runs with the blocks open gave them,
// and with chosen pins moved before every run after the first to new blocks (two spare sets
// taken in turns, never open's again), the blocks left behind holding other values.
class MovedBlocks {
  public:
    MovedBlocks(const RunSequence& sequence, std::vector<const PinInfo*> moved)
        : sequence(sequence), pins(std::move(moved)) {
        for (auto& set : spare) {
            set.assign(pins.size(), std::vector<float>(kCapacity, 0.0f));
        }
    }

    // The play, and the first write into a block left behind, described (empty for none).
    std::pair<RunSequence::Played, std::string> play() {
        staleWrite.clear();
        const auto before = [this](HostedModule& module, size_t run) { move(module, run); };
        const auto after = [this](HostedModule& module, size_t run) { collect(module, run); };
        RunSequence::Played played = sequence.play(before, after);
        return {std::move(played), staleWrite};
    }

  private:
    static constexpr float kStale = -0.75f;  // what a block left behind holds

    bool isOutput(const PinInfo* pin) const { return pin->direction == pinOutput; }

    // Every block a pin had before this run's, in the run's range: what the module must not
    // touch now.
    std::vector<std::span<float>> leftBehind(HostedModule& module, size_t pin, size_t run) {
        std::vector<std::span<float>> blocks{module.block(pins[pin]->slot)};
        if (run >= 2) {
            blocks.emplace_back(spare[(run - 1) % 2][pin]);
        }
        return blocks;
    }

    void move(HostedModule& module, size_t run) {
        if (run == 0) {
            return;
        }
        const RunSpan& span = sequence.runs()[run];
        for (size_t p = 0; p < pins.size(); ++p) {
            std::vector<float>& now = spare[run % 2][p];
            const auto own = module.block(pins[p]->slot);
            std::copy(own.begin(), own.end(), now.begin());
            module.setPinBlock(pins[p]->slot, now.data());
            for (std::span<float> old : leftBehind(module, p, run)) {
                for (int32_t i = span.offset; i < span.offset + span.count; ++i) {
                    float& sample = old[static_cast<size_t>(i)];
                    // An input's old block holds other values; an output's a mark.
                    sample = isOutput(pins[p]) ? kStale : 1.0f - sample;
                }
            }
        }
    }

    void collect(HostedModule& module, size_t run) {
        if (run == 0) {
            return;
        }
        const RunSpan& span = sequence.runs()[run];
        for (size_t p = 0; p < pins.size(); ++p) {
            if (!isOutput(pins[p])) {
                continue;
            }
            const std::vector<float>& now = spare[run % 2][p];
            const std::vector<std::span<float>> old = leftBehind(module, p, run);
            for (size_t b = 0; b < old.size() && staleWrite.empty(); ++b) {
                for (int32_t i = span.offset; i < span.offset + span.count; ++i) {
                    if (std::bit_cast<uint32_t>(old[b][static_cast<size_t>(i)]) !=
                        std::bit_cast<uint32_t>(kStale)) {
                        staleWrite =
                            "output \"" + pins[p]->name + "\" was written into " +
                            (b == 0 ? "the block open gave it" : "its block of the call before") +
                            " in " + span.text() + " (sample " + std::to_string(i - span.offset) +
                            "), not into the block its pin variable held";
                        break;
                    }
                }
            }
            // The run's result goes where the comparison reads it.
            const auto own = module.block(pins[p]->slot);
            std::copy(now.begin() + span.offset, now.begin() + span.offset + span.count,
                      own.begin() + span.offset);
        }
    }

    const RunSequence& sequence;
    std::vector<const PinInfo*> pins;
    std::array<std::vector<std::vector<float>>, 2> spare;
    std::string staleWrite;
};

void checkMovedBlocks(const CheckContext& context) {
    requireOutputs(context);
    const RunSequence sequence(context, {{0, 256}, {256, 256}, {512, 100}, {612, 412}, {0, 64}},
                               kCapacity);
    if (sequence.streamOutputs().empty()) {
        skip("the module has no sample-stream output to compare");
    }
    sequence.requireRepeatable();
    const RunSequence::Played kept = sequence.play();
    std::vector<const PinInfo*> every = sequence.streamInputs();
    every.insert(every.end(), sequence.streamOutputs().begin(), sequence.streamOutputs().end());
    const std::string rule =
        ": it uses a block address from before the host changed it; the host may give a pin "
        "another block between process calls, so a module reads its pin variables in every "
        "call (a copy kept from open or from an earlier call goes stale)";
    auto [moved, staleWrite] = MovedBlocks(sequence, every).play();
    if (!staleWrite.empty()) {
        fail("with every block moved between process calls, " + staleWrite + rule);
    }
    const std::optional<Difference> differs = RunSequence::compare(kept, moved);
    if (!differs) {
        return;
    }
    // Which input it reads through an old address: moved alone, it changes the output.
    for (const PinInfo* input : sequence.streamInputs()) {
        if (RunSequence::compare(kept, MovedBlocks(sequence, {input}).play().first)) {
            fail("with the block of input \"" + input->name +
                 "\" moved between process calls, output \"" +
                 sequence.streamOutputs()[differs->output]->name + "\" differs in " +
                 sequence.runs()[differs->run].text() + ", sample " +
                 std::to_string(differs->sample) + " (" + shortestDecimal(differs->second) +
                 " instead of " + shortestDecimal(differs->first) +
                 "): the module read the input's old block" + rule);
        }
    }
    failSymptom("with every block moved between process calls, output \"" +
                sequence.streamOutputs()[differs->output]->name + "\" differs in " +
                sequence.runs()[differs->run].text() + ", sample " +
                std::to_string(differs->sample) + " (" + shortestDecimal(differs->second) +
                " instead of " + shortestDecimal(differs->first) +
                "), though no input moved alone changes it: the module may use a block address "
                "from before the host changed it, or compute from the addresses themselves");
}

// The first sample of `outputs` that is not finite, described; empty when all are.
std::string firstNonFinite(HostedModule& module, const std::vector<const PinInfo*>& outputs) {
    for (const PinInfo* pin : outputs) {
        const auto block = module.block(pin->slot);
        const auto bad = std::find_if(block.begin(), block.end(),
                                      [](float value) { return !std::isfinite(value); });
        // The message reads *bad, so it is built only when there is a bad sample.
        if (bad != block.end()) {
            return "output \"" + pin->name + "\" sample " + std::to_string(bad - block.begin()) +
                   " is " + shortestDecimal(*bad);
        }
    }
    return {};
}

// Inputs as real patches hold them: what every sample-stream input holds in each block.
struct HeldInputs {
    std::string description;  // "with every input at its default (...)"
    std::function<float(size_t input, int block, size_t sample)> sample;
    int blocks = 4;
};

std::vector<HeldInputs> patchInputs(const std::vector<const PinInfo*>& inputs) {
    std::vector<float> defaults;
    std::string defaultsText;
    for (const PinInfo* pin : inputs) {
        defaults.push_back(voltsToSample(PluginSession::defaultVolts(*pin)));
        defaultsText +=
            (defaultsText.empty() ? "" : ", ") + pin->name + " " + voltsText(defaults.back());
    }
    std::vector<HeldInputs> held;
    held.push_back({"with every input at its default (" + defaultsText + ")",
                    [defaults](size_t input, int, size_t) { return defaults[input]; }});
    for (const float level : {0.0f, -1.0f, -0.5f, 0.5f, 1.0f}) {
        held.push_back(
            {"with every input held at " + voltsText(level) + (level == 0.0f ? " (silence)" : ""),
             [level](size_t, int, size_t) { return level; }});
    }
    for (size_t which = 0; which < inputs.size(); ++which) {
        const std::string name = "input \"" + inputs[which]->name + "\"";
        for (const float level : {0.0f, -1.0f, 1.0f}) {
            if (level == defaults[which]) {
                continue;
            }
            held.push_back({"with " + name + " held at " + voltsText(level) +
                                " and the others at their defaults",
                            [defaults, which, level](size_t input, int, size_t) {
                                return input == which ? level : defaults[input];
                            }});
        }
        // Full scale for two blocks, then silence: what decays, divides or normalises shows.
        held.push_back({"with " + name + " loud (a square wave of " + voltsText(1.0f) +
                            ") for two blocks, then silent, and the others at their defaults",
                        [defaults, which](size_t input, int block, size_t sample) {
                            if (input != which) {
                                return defaults[input];
                            }
                            return block >= 2 ? 0.0f : sample % 2 == 0 ? 1.0f : -1.0f;
                        },
                        8});
    }
    return held;
}

void checkFiniteOutput(const CheckContext& context) {
    const std::vector<const PinInfo*> outputs = requireOutputs(context);
    std::vector<const PinInfo*> streams = context.inputs();
    std::erase_if(streams, [](const PinInfo* pin) { return pin->datatype != sampleStream; });
    // Held inputs first, each on a fresh instance: streaming for the first blocks, then idle
    // (which lets a module change its process function), value inputs at their defaults.
    constexpr int32_t kBlock = 256;
    for (const HeldInputs& held : patchInputs(streams)) {
        std::unique_ptr<HostedModule> module = openInstance(context, kBlock);
        setAllInputs(*module, context, streaming);
        for (int block = 0; block < held.blocks; ++block) {
            if (block == held.blocks - 2) {
                setAllInputs(*module, context, idle);
            }
            for (size_t input = 0; input < streams.size(); ++input) {
                const auto samples = module->block(streams[input]->slot);
                for (size_t i = 0; i < samples.size(); ++i) {
                    samples[i] = held.sample(input, block, i);
                }
            }
            module->run(0, kBlock, SleepRule::kIgnored);
            const std::string bad = firstNonFinite(*module, outputs);
            require(bad.empty(), bad + " in block " + std::to_string(block) + " (runs of " +
                                     std::to_string(kBlock) + " samples) " + held.description +
                                     ", inputs " +
                                     (block >= held.blocks - 2 ? "idle" : "streaming") +
                                     ": finite input gives finite output");
        }
    }
    // Then random values over a wide range, with the edges of the range mixed in.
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
        const std::string bad = firstNonFinite(*module, outputs);
        require(bad.empty(), bad + " for finite random inputs (round " + std::to_string(round) +
                                 "): finite input gives finite output");
    }
}

struct RateAndBlock {
    float rate;
    int32_t blockSize;
    std::string text() const {
        return shortestDecimal(rate) + " Hz in blocks of " + std::to_string(blockSize);
    }
};

// The host may send plugSetSampleRate and plugSetBlockSize between any two calls of an open
// instance, and its runs then reach the new block size: an instance that processed at one
// setting writes exactly its runs at the next, larger and smaller, whatever it sized at open.
// Its output is not compared with a fresh instance's: what carries over from before a change
// (filter state, coefficients worked out at open) is the module's own affair.
void checkRateAndBlockChanges(const CheckContext& context) {
    requireOutputs(context);
    constexpr int32_t kLargest = 4096;
    const std::array<RateAndBlock, 4> settings{
        {{48000.0f, 256}, {96000.0f, kLargest}, {22050.0f, 64}, {44100.0f, 1000}}};
    HostOptions options;
    options.blockCapacity = kLargest;
    context.inputs();  // a module without a pin table fails here, with the reason
    std::unique_ptr<HostedModule> module = context.session.makeInstance(options);
    module->setSampleRate(settings[0].rate);
    module->setBlockSize(settings[0].blockSize);
    module->open();
    fillRandomInputs(*module, context);
    setAllInputs(*module, context, streaming);
    // Runs at the first setting are process-run's to judge; here they only give the instance
    // a past.
    for (int32_t block = 0; block < 4; ++block) {
        module->run(0, settings[0].blockSize, SleepRule::kIgnored);
    }
    for (size_t i = 1; i < settings.size(); ++i) {
        const RateAndBlock& now = settings[i];
        module->setSampleRate(now.rate);
        module->setBlockSize(now.blockSize);
        const int32_t third = now.blockSize / 3;
        for (const auto& [offset, count] : {std::pair{0, now.blockSize},
                                            {0, third},
                                            {third, now.blockSize - third},
                                            {0, now.blockSize}}) {
            const std::string problem = runAndCompare(*module, context, offset, count);
            require(problem.empty(),
                    "after plugSetSampleRate(" + shortestDecimal(now.rate) +
                        ") and plugSetBlockSize(" + std::to_string(now.blockSize) +
                        ") on an open instance that had processed at " + settings[i - 1].text() +
                        ": " + problem +
                        "; a host may change both between any two calls, and its runs then "
                        "reach the new block size");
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
         "their own (a difference fails with --strict, and is a note on a pass without it)",
         checkInPlace, Level::kDefault, true},
        {"moved-blocks",
         "blocks the host moves between process calls are followed: every call reads its pin "
         "variables",
         checkMovedBlocks, Level::kDefault, true},
        {"finite-output",
         "finite input gives finite output, for held inputs real patches give and random ones",
         checkFiniteOutput, Level::kDefault, true},
        {"rate-and-block-changes",
         "after the sample rate and block size change on an open instance, runs up to the new "
         "block size are written exactly",
         checkRateAndBlockChanges, Level::kDefault, true},
    };
}

}  // namespace qnhost::validate
