// A host splits its stream into process calls wherever it must (at events, at the end of its
// own buffers, at a block size it changes), so the same input samples give the same output
// samples in runs of any length. Fresh instances play one stream of samples split into runs of
// one length and of others; a module whose state follows its run boundaries on purpose (controls
// read once per call, say) opts out with a policy.
#include <algorithm>
#include <bit>
#include <random>

#include "realtime/module_heap.h"
#include "validate/check.h"
#include "validate/sample_text.h"

namespace qnhost::validate {

namespace {

constexpr int32_t kCapacity = 512;
constexpr int32_t kStream = 1536;
constexpr int32_t kBlock = 256;

inline constexpr const char* kRunBoundariesPolicy = "run-boundaries";

struct Split {
    std::string name;              // "runs of 7"
    std::vector<int32_t> lengths;  // summing to kStream
};

Split evenly(int32_t length) {
    Split split{"runs of " + std::to_string(length), {}};
    for (int32_t done = 0; done < kStream; done += length) {
        split.lengths.push_back(std::min(length, kStream - done));
    }
    return split;
}

// Where each run lies: the offsets move about the blocks, as a host's do.
struct Placed {
    int32_t start;  // in the stream
    int32_t offset;
    int32_t count;
};

std::vector<Placed> place(const Split& split) {
    std::vector<Placed> runs;
    int32_t start = 0;
    for (const int32_t count : split.lengths) {
        runs.push_back({start, start % (kCapacity - count + 1), count});
        start += count;
    }
    return runs;
}

class SplitPlays {
  public:
    explicit SplitPlays(const CheckContext& context) : context(context) {
        for (const PinInfo* pin : context.inputs()) {
            if (pin->datatype == sampleStream) {
                inputs.push_back(pin);
            }
        }
        for (const PinInfo* pin : context.outputs()) {
            if (pin->datatype == sampleStream) {
                outputs.push_back(pin);
            }
        }
        std::mt19937 random(context.seed * 31337u);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        stream.assign(inputs.size(), std::vector<float>(kStream));
        for (std::vector<float>& samples : stream) {
            for (float& sample : samples) {
                sample = value(random);
            }
        }
    }

    const std::vector<const PinInfo*>& streamOutputs() const noexcept { return outputs; }

    // [output][stream sample]: what a fresh instance gave for the stream split so.
    std::vector<std::vector<float>> play(const Split& split) const {
        const realtime::HeapFill filled(0, context.session.plugin());
        std::unique_ptr<HostedModule> module = freshStreamingInstance(context, kCapacity);
        std::vector<std::vector<float>> played(outputs.size(), std::vector<float>(kStream));
        for (const Placed& run : place(split)) {
            for (size_t i = 0; i < inputs.size(); ++i) {
                std::copy_n(stream[i].begin() + run.start, run.count,
                            module->block(inputs[i]->slot).begin() + run.offset);
            }
            module->run(run.offset, run.count, SleepRule::kIgnored);
            for (size_t o = 0; o < outputs.size(); ++o) {
                std::copy_n(module->block(outputs[o]->slot).begin() + run.offset, run.count,
                            played[o].begin() + run.start);
            }
        }
        return played;
    }

  private:
    const CheckContext& context;
    std::vector<const PinInfo*> inputs;
    std::vector<const PinInfo*> outputs;
    std::vector<std::vector<float>> stream;  // per input
};

struct Differs {
    size_t output;
    int32_t sample;
};

std::optional<Differs> firstDifference(const std::vector<std::vector<float>>& a,
                                       const std::vector<std::vector<float>>& b) {
    for (int32_t sample = 0; sample < kStream; ++sample) {
        for (size_t o = 0; o < a.size(); ++o) {
            const auto at = static_cast<size_t>(sample);
            if (std::bit_cast<uint32_t>(a[o][at]) != std::bit_cast<uint32_t>(b[o][at])) {
                return Differs{o, sample};
            }
        }
    }
    return std::nullopt;
}

// "its sample 3 in the run of 7 samples at 28".
std::string whereIn(const Split& split, int32_t sample) {
    for (const Placed& run : place(split)) {
        if (sample < run.start + run.count) {
            return "its sample " + std::to_string(sample - run.start) + " in the run of " +
                   std::to_string(run.count) + " samples at " + std::to_string(run.offset);
        }
    }
    return {};
}

void checkRunSplits(const CheckContext& context) {
    requireOutputs(context);
    const SplitPlays plays(context);
    if (plays.streamOutputs().empty()) {
        skip("the module has no sample-stream output to compare");
    }
    const Split blocks = evenly(kBlock);
    const auto reference = plays.play(blocks);
    if (firstDifference(reference, plays.play(blocks))) {
        skip(
            "two fresh instances given the same runs compute different outputs, so comparing "
            "splits shows nothing (repeatable-output names why)");
    }
    Split mixed{"runs of random lengths from 1 to 300", {}};
    std::mt19937 random(context.seed);
    for (int32_t done = 0; done < kStream;) {
        const int32_t length =
            std::min(kStream - done, std::uniform_int_distribution<int32_t>(1, 300)(random));
        mixed.lengths.push_back(length);
        done += length;
    }
    for (const Split& split : {evenly(1), evenly(7), evenly(97), mixed}) {
        const auto other = plays.play(split);
        if (const std::optional<Differs> differs = firstDifference(reference, other)) {
            const auto at = static_cast<size_t>(differs->sample);
            fail(
                "the output depends on how the host splits the stream into process calls: the "
                "same " +
                std::to_string(kStream) + " input samples give output \"" +
                plays.streamOutputs()[differs->output]->name + "\" sample " +
                std::to_string(differs->sample) + " of the stream as " +
                shortestDecimal(reference[differs->output][at]) + " in " + blocks.name + " and " +
                shortestDecimal(other[differs->output][at]) + " in " + split.name + " (" +
                whereIn(split, differs->sample) +
                "); a host may end a run anywhere, so a module's state follows every sample "
                "whatever run it falls in (a module whose output follows its run boundaries "
                "on purpose says so with --policy " +
                kRunBoundariesPolicy + ")");
        }
    }
}

}  // namespace

std::vector<Check> runSplitChecks() {
    return {
        {"run-splits",
         "the same input samples give the same output in runs of any length (1, odd, the "
         "block, mixed)",
         checkRunSplits, Level::kDefault, true, nullptr, kRunBoundariesPolicy},
    };
}

}  // namespace qnhost::validate
