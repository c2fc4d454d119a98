// A run reads only its own samples: a process call owns the positions offset .. offset +
// count - 1 of the blocks and nothing else. Fresh instances play the same runs with the same
// samples inside them and different ones outside; a module that reads outside its run computes
// something else. The failure names the pin, the side and how far outside the reads went.
#include <random>

#include "validate/check.h"
#include "validate/run_sequence.h"

namespace qnhost::validate {

namespace {

constexpr int32_t kCapacity = 1024;

enum class Side { kBefore, kAfter };

// The samples of one pin, on one side of each run, from `nearest` to `farthest` samples away.
struct Region {
    const PinInfo* pin;
    Side side;
    int32_t nearest;
    int32_t farthest;
};

class OutsideReads {
  public:
    explicit OutsideReads(const CheckContext& context)
        : context(context),
          sequence(context, {{64, 128}, {192, 256}, {448, 1}, {449, 300}, {749, 200}}, kCapacity),
          baseline(sequence.play()) {
        for (const PinInfo* pin : sequence.streamInputs()) {
            pins.push_back(pin);
        }
        for (const PinInfo* pin : sequence.streamOutputs()) {
            pins.push_back(pin);
        }
    }

    const RunSequence& runs() const noexcept { return sequence; }
    const RunSequence::Played& baselinePlay() const noexcept { return baseline; }
    const std::vector<const PinInfo*>& streamPins() const noexcept { return pins; }

    // Where a play with other samples in `region` first differs from the baseline.
    std::optional<Difference> differs(const Region& region) const {
        const auto change = [&](HostedModule& module, size_t run) {
            const RunSpan& span = sequence.runs()[run];
            const auto block = module.block(region.pin->slot);
            std::mt19937 random(context.seed * 104729u + static_cast<uint32_t>(run));
            // Values of the same range as the baseline's, never equal to them.
            std::uniform_real_distribution<float> shift(0.125f, 0.875f);
            for (int32_t distance = region.nearest; distance <= region.farthest; ++distance) {
                const int32_t at = region.side == Side::kBefore
                                       ? span.offset - distance
                                       : span.offset + span.count - 1 + distance;
                if (at < 0 || at >= kCapacity) {
                    continue;
                }
                float& sample = block[static_cast<size_t>(at)];
                sample = sample + shift(random);
                if (sample > 1.0f) {
                    sample -= 1.0f;
                }
            }
        };
        return RunSequence::compare(baseline, sequence.play(change));
    }

    // How far outside a run the reads of one pin and side reach, when they do.
    std::optional<Region> find(const PinInfo* pin, Side side) const {
        const Region whole{pin, side, 1, kCapacity};
        if (!differs(whole)) {
            return std::nullopt;
        }
        // Changing more samples never hides a read, so both ends are found by halving.
        int32_t low = 1;
        int32_t high = kCapacity;
        while (low < high) {
            const int32_t middle = low + (high - low) / 2;
            if (differs({pin, side, 1, middle})) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        const int32_t nearest = low;
        low = nearest;
        high = kCapacity;
        while (low < high) {
            const int32_t middle = low + (high - low + 1) / 2;
            if (differs({pin, side, middle, kCapacity})) {
                low = middle;
            } else {
                high = middle - 1;
            }
        }
        return Region{pin, side, nearest, low};
    }

  private:
    const CheckContext& context;
    RunSequence sequence;
    RunSequence::Played baseline;
    std::vector<const PinInfo*> pins;
};

std::string describe(const Region& region, const Difference& seen, const RunSequence& sequence) {
    const std::string side = region.side == Side::kBefore ? "before" : "after";
    const std::string distance =
        region.nearest == region.farthest
            ? std::to_string(region.nearest) + (region.nearest == 1 ? " sample " : " samples ")
            : std::to_string(region.nearest) + " to " + std::to_string(region.farthest) +
                  " samples ";
    return std::string(region.pin->direction == pinOutput ? "output" : "input") + " \"" +
           region.pin->name + "\" was read " + distance + side + " its run (first seen in " +
           sequence.runs()[seen.run].text() + ", whose output \"" +
           sequence.streamOutputs()[seen.output]->name + "\" changed at sample " +
           std::to_string(seen.sample) + ")";
}

void checkReadsInRun(const CheckContext& context) {
    requireOutputs(context);
    const OutsideReads reads(context);
    if (reads.runs().streamOutputs().empty()) {
        skip("the module has no sample-stream output to compare");
    }
    reads.runs().requireRepeatable(reads.baselinePlay());
    std::vector<std::string> found;
    for (const PinInfo* pin : reads.streamPins()) {
        for (const Side side : {Side::kBefore, Side::kAfter}) {
            if (const std::optional<Region> region = reads.find(pin, side)) {
                found.push_back(describe(*region, *reads.differs(*region), reads.runs()));
            }
        }
    }
    if (found.empty()) {
        return;
    }
    std::string reason =
        "a process call reads samples outside its run (offset .. offset + count "
        "- 1 is all a call may touch):";
    for (const std::string& line : found) {
        reason += "\n" + line;
    }
    fail(reason);
}

}  // namespace

std::vector<Check> runBoundChecks() {
    return {
        {"process-reads-run",
         "a process call reads no sample outside its run, before or after it, of any pin",
         checkReadsInRun, Level::kDefault, true},
    };
}

}  // namespace qnhost::validate
