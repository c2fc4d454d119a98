/*
 * Plays a fixed list of process runs on a freshly made instance and collects, for each run, every
 * stream output's samples inside that run's span. The constructor picks the stream inputs and
 * outputs once, in the context's order; each play then fills those blocks, calls the hooks around
 * each run, and copies the results. compare walks two plays in run, output and sample order to the
 * first bitwise difference. requireRepeatable plays again, compares, and skips the check with the
 * position and both values when two plays disagree.
 */
#include "validate/run_sequence.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <random>

#include "decimal_numbers.h"
#include "realtime/module_heap.h"
#include "validate/sample_text.h"

namespace qnhost::validate {

std::string RunSpan::text() const {
    return "the run of " + std::to_string(count) + " samples at " + std::to_string(offset);
}

RunSequence::RunSequence(const CheckContext& context, std::vector<RunSpan> runs, int32_t capacity)
    : context(context), spans(std::move(runs)), capacity(capacity) {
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
}

RunSequence::Played RunSequence::play(const Hook& before, const Hook& after) const {
    // Memory the module reads before writing holds the same in every play (repeatable-output
    // fills it otherwise to find such reads), unless the caller fills it already.
    std::optional<realtime::HeapFill> filled;
    // A scoped fill is made only when none is active, so a fill the caller already set up is kept
    // and this one ends with the play.
    if (!realtime::heapFilled()) {
        filled.emplace(0, context.session.plugin());
    }
    // A new instance per play keeps one play's state out of the next.
    std::unique_ptr<HostedModule> module = freshStreamingInstance(context, capacity);
    Played played;
    for (size_t r = 0; r < spans.size(); ++r) {
        const RunSpan& span = spans[r];
        // Each run's inputs come from the seed and the run's number alone.
        std::mt19937 random(context.seed * 7919u + static_cast<uint32_t>(r));
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        for (const PinInfo* pin : inputs) {
            for (float& sample : module->block(pin->slot)) {
                sample = value(random);
            }
        }
        // Every output sample starts at kOutputFill, so samples the module leaves untouched
        // compare equal between plays.
        for (const PinInfo* pin : outputs) {
            const auto block = module->block(pin->slot);
            std::fill(block.begin(), block.end(), kOutputFill);
        }
        if (before) {
            before(*module, r);
        }
        module->run(span.offset, span.count, SleepRule::kIgnored);
        if (after) {
            after(*module, r);
        }
        // Only the run's span is copied: a span with offset 449 and count 300 keeps block samples
        // 449 to 748, one vector per stream output.
        auto& samples = played.emplace_back();
        for (const PinInfo* pin : outputs) {
            const auto block = module->block(pin->slot);
            samples.emplace_back(block.begin() + span.offset,
                                 block.begin() + span.offset + span.count);
        }
    }
    return played;
}

std::optional<Difference> RunSequence::compare(const Played& a, const Played& b) {
    // Each loop stops at the shorter side, so runs, outputs or samples present in only one play
    // are not reported.
    for (size_t r = 0; r < a.size() && r < b.size(); ++r) {
        for (size_t o = 0; o < a[r].size() && o < b[r].size(); ++o) {
            const std::vector<float>& x = a[r][o];
            const std::vector<float>& y = b[r][o];
            for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
                // Bits are compared, not values, so -0.0 and 0.0 count as different and two NaNs
                // with the same bits count as equal.
                if (std::bit_cast<uint32_t>(x[i]) != std::bit_cast<uint32_t>(y[i])) {
                    return Difference{r, o, static_cast<int32_t>(i), x[i], y[i]};
                }
            }
        }
    }
    return std::nullopt;
}

void RunSequence::requireRepeatable() const {
    requireRepeatable(play());
}

void RunSequence::requireRepeatable(const Played& earlier) const {
    // The difference's run and output index this sequence's spans and outputs, so `earlier` must
    // come from a play of this same sequence.
    if (const std::optional<Difference> differs = compare(earlier, play())) {
        skip(
            "two fresh instances given the same calls and samples compute different outputs "
            "(output \"" +
            outputs[differs->output]->name + "\", " + spans[differs->run].text() + ", sample " +
            std::to_string(differs->sample) + ": " + shortestDecimal(differs->first) + " and " +
            shortestDecimal(differs->second) +
            "), so comparing runs shows nothing (separate-instances or repeatable-output names "
            "why)");
    }
}

}  // namespace qnhost::validate
