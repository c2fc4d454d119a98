// Causes that an output comparison alone would only show as a symptom: output that the
// module's inputs and calls do not determine, and instances of one library that share state.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <filesystem>
#include <random>

#include "decimal_numbers.h"
#include "file_names.h"
#include "platform/process.h"
#include "realtime/module_heap.h"
#include "validate/check.h"
#include "validate/run_sequence.h"
#include "validate/sample_text.h"
#include "validate/temporary_folder.h"

namespace qnhost::validate {

namespace {

constexpr int32_t kBlock = 64;
constexpr int kBlocks = 12;

// One instance fed its own stream of input blocks, every input streaming; keeps what its
// outputs gave, block after block.
class FedInstance {
  public:
    FedInstance(const CheckContext& context, uint32_t stream)
        : context(context), module(openInstance(context, kBlock)), random(stream) {
        setAllInputs(*module, context, streaming);
    }

    void runBlock() {
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        for (const PinInfo* pin : context.inputs()) {
            for (float& sample : module->block(pin->slot)) {
                sample = value(random);
            }
        }
        module->process(0, kBlock);
        module->advanceSampleClock(kBlock);
        for (const PinInfo* pin : context.outputs()) {
            const auto block = module->block(pin->slot);
            outputs.insert(outputs.end(), block.begin(), block.end());
        }
    }

    const std::vector<float>& produced() const noexcept { return outputs; }
    void close() { module->close(); }

  private:
    const CheckContext& context;
    std::unique_ptr<HostedModule> module;
    std::mt19937 random;
    std::vector<float> outputs;  // per block, each output's block in pin order
};

std::string number(float value) {
    return shortestDecimal(value);
}

// The runs two plays compare: lengths that end on and off the usual boundaries.
const std::vector<RunSpan> kRepeatedRuns{{0, 256}, {256, 1}, {257, 300}, {557, 467}, {0, 1024}};

std::string differenceText(const RunSequence& sequence, const Difference& differs) {
    return "output \"" + sequence.streamOutputs()[differs.output]->name + "\", " +
           sequence.runs()[differs.run].text() + ", sample " + std::to_string(differs.sample);
}

// Two fresh instances given the same calls and samples compute the same: what they compute is
// determined by what the host gives them. Where qnhost serves the heap, the new blocks of the
// module's calls are filled, alike for two plays and otherwise for a third, which tells memory
// read before it was written from everything else.
void checkRepeatableOutput(const CheckContext& context) {
    requireOutputs(context);
    if (RunSequence(context, kRepeatedRuns, 1024).streamOutputs().empty()) {
        skip("the module has no sample-stream output to compare");
    }
    // Each play in a library loaded afresh from a copy of its own: what a library keeps from
    // one instance for the next is separate-instances' business.
    const TemporaryFolder folder(context);
    const std::filesystem::path original = platform::filePath(context.session.path());
    int copies = 0;
    std::vector<std::unique_ptr<PluginSession>> libraries;
    constexpr unsigned char kFirstFill = 0x00;
    constexpr unsigned char kOtherFill = 0x5a;
    bool filling = true;  // every play's new heap blocks were filled
    const auto played = [&](unsigned char fill) {
        const std::filesystem::path copy =
            folder.path() / (std::to_string(++copies) + original.extension().string());
        std::error_code error;
        std::filesystem::copy_file(original, copy, error);
        require(!error, "cannot copy the library to " + platform::fileNameText(copy) + ": " +
                            error.message());
        libraries.push_back(PluginSession::open(platform::fileNameText(copy),
                                                PluginLibrary::Binding::kLocal, false));
        const CheckContext fresh(context, *libraries.back());
        const realtime::HeapFill filled(fill, libraries.back()->plugin());
        filling = filling && filled.filling();
        return RunSequence(fresh, kRepeatedRuns, 1024).play();
    };
    const RunSequence sequence(context, kRepeatedRuns, 1024);
    const RunSequence::Played first = played(kFirstFill);
    const RunSequence::Played again = played(kFirstFill);
    const std::string notDetermined =
        "the output is not determined by the module's inputs and calls: two fresh instances "
        "given the same calls and samples computed different outputs (";
    if (const std::optional<Difference> differs = RunSequence::compare(first, again)) {
        const bool filled = filling;
        failSymptom(notDetermined + differenceText(sequence, *differs) + ": " +
                    shortestDecimal(differs->first) + " and " + shortestDecimal(differs->second) +
                    ")" +
                    (filled ? ", though every new heap block of theirs held the same bytes" : "") +
                    "; causes not ruled out: " +
                    (filled ? ""
                            : "memory read before it was written (qnhost does not serve "
                              "the heap here, to fill it), ") +
                    "stack memory read before it was written, the time, addresses (of the "
                    "instance or its blocks), random numbers not seeded from the calls; each "
                    "instance was the first of a library loaded afresh");
    }
    const RunSequence::Played other = played(kOtherFill);
    if (!filling) {
        return;  // unfilled, a third play tells nothing the second did not
    }
    if (const std::optional<Difference> differs = RunSequence::compare(first, other)) {
        char bytes[64];
        std::snprintf(bytes, sizeof bytes, "0x%02x and 0x%02x", kFirstFill, kOtherFill);
        fail(
            "the output depends on memory the module reads before it writes it: two fresh "
            "instances given the same calls and samples computed different outputs when the "
            "new heap blocks of their calls held other bytes (" +
            differenceText(sequence, *differs) + ": " + shortestDecimal(differs->first) + " and " +
            shortestDecimal(differs->second) + " with every byte " + bytes +
            "), and the same when they held the same; a module sets what it keeps (filter "
            "memory, counters, tables) before it reads it, at construction or open");
    }
}

void checkSeparateInstances(const CheckContext& context) {
    const std::vector<const PinInfo*> outputs = requireOutputs(context);
    const uint32_t streamA = context.seed;
    const uint32_t streamB = context.seed + 0x9e3779b9u;
    // Memory a module reads before writing holds the same in every instance, so that it cannot
    // pass for state they share (repeatable-output names it).
    const realtime::HeapFill filled(0, context.session.plugin());

    // What one instance gives alone, from nothing but its own calls.
    FedInstance alone(context, streamA);
    for (int block = 0; block < kBlocks; ++block) {
        alone.runBlock();
    }
    alone.close();

    // The same stream again, with a second instance fed another one between its calls.
    FedInstance first(context, streamA);
    FedInstance second(context, streamB);
    for (int block = 0; block < kBlocks; ++block) {
        first.runBlock();
        second.runBlock();
    }
    const std::vector<float>& expected = alone.produced();
    const std::vector<float>& got = first.produced();
    for (size_t i = 0; i < expected.size() && i < got.size(); ++i) {
        if (std::bit_cast<uint32_t>(got[i]) == std::bit_cast<uint32_t>(expected[i])) {
            continue;
        }
        const size_t perBlock = outputs.size() * static_cast<size_t>(kBlock);
        const size_t block = i / perBlock;
        const size_t pin = (i % perBlock) / static_cast<size_t>(kBlock);
        const size_t sample = i % static_cast<size_t>(kBlock);
        failSymptom(
            "instances share state: fed the same input as an instance that ran alone "
            "(and was closed), a new instance gave " +
            number(got[i]) + " instead of " + number(expected[i]) + " at output \"" +
            outputs[pin]->name + "\" sample " + std::to_string(sample) + " of block " +
            std::to_string(block) + " (runs of " + std::to_string(kBlock) +
            " samples), with a second instance fed other input run between its "
            "calls; instances of one library share nothing" +
            (filled.filling()
                 ? std::string()
                 : "; not ruled out: memory read before it was written, which qnhost cannot "
                   "fill here"));
    }
}

}  // namespace

std::vector<Check> causeChecks() {
    return {
        {"repeatable-output",
         "two fresh instances given the same calls and samples compute the same output",
         checkRepeatableOutput, Level::kDefault, true, nullptr, nullptr, true},
        {"separate-instances",
         "two instances fed different inputs, run in turns, each give what one gives alone",
         checkSeparateInstances, Level::kDefault, true},
    };
}

}  // namespace qnhost::validate
