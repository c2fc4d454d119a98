// Subnormal input must not make processing much dearer: hosts pass such values on (a decaying
// signal ends in them), and a module that slows down a hundredfold on them drops out on a
// quiet passage. The cost is measured against normal input on the same instance as processor
// time of this thread (time spent waiting for a busy machine is not in it), in short windows
// of equal length for every kind of input, in rounds that take turns; the cheapest window of
// each kind is compared.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <random>

#include "decimal_numbers.h"
#include "platform/thread_time.h"
#include "validate/check.h"

namespace qnhost::validate {

namespace {

constexpr int32_t kRun = 4096;
constexpr int kRounds = 25;
constexpr double kWindowSeconds = 0.001;  // long against the clock's steps, short against a
                                          // time slice
// Where the thread's clock moves in scheduler ticks, a window spans this many of them, and
// fewer rounds keep the check short.
constexpr double kStepsPerWindow = 20.0;
constexpr int kRoundsOfLongWindows = 7;
constexpr double kLimit = 10.0;

struct Pattern {
    std::string name;
    std::vector<std::vector<float>> inputs;  // one block per input
};

void checkDenormalCost(const CheckContext& context) {
    requireOutputs(context);
    // Subnormal samples reach a module through its sample-stream inputs; value pins hold
    // numbers of their own type.
    std::vector<const PinInfo*> inputs = context.inputs();
    std::erase_if(inputs, [](const PinInfo* pin) { return pin->datatype != sampleStream; });
    if (inputs.empty()) {
        skip("the module has no sample-stream input to give subnormal samples");
    }
    std::unique_ptr<HostedModule> module = openInstance(context, kRun);
    setAllInputs(*module, context, streaming);
    // The calls are timed from outside: nothing but the module may weigh on them.
    struct Quiet {
        ModuleWatch& watch;
        explicit Quiet(ModuleWatch& moduleWatch) : watch(moduleWatch) { watch.quietCalls(true); }
        ~Quiet() { watch.quietCalls(false); }
    } quiet(context.watch);

    std::mt19937 random(context.seed);
    const auto normalBlock = [&random] {
        std::vector<float> block(kRun);
        for (float& sample : block) {
            sample = std::uniform_real_distribution<float>(0.05f, 0.95f)(random);
        }
        return block;
    };
    const auto subnormalBlock = [&random] {
        std::vector<float> block(kRun);
        for (float& sample : block) {
            // Any positive subnormal: a zero exponent and a mantissa that is not all zero.
            sample = std::bit_cast<float>(
                std::uniform_int_distribution<uint32_t>(1, 0x007FFFFF)(random));
        }
        return block;
    };
    std::vector<Pattern> patterns(1);
    patterns[0].name = "normal";
    patterns.push_back({"every input subnormal", {}});
    for (size_t i = 0; i < inputs.size(); ++i) {
        patterns[0].inputs.push_back(normalBlock());
        patterns[1].inputs.push_back(subnormalBlock());
    }
    if (inputs.size() > 1) {
        Pattern firstOnly{"input \"" + inputs[0]->name + "\" subnormal", patterns[0].inputs};
        firstOnly.inputs[0] = patterns[1].inputs[0];
        Pattern othersOnly{"all inputs but \"" + inputs[0]->name + "\" subnormal",
                           patterns[1].inputs};
        othersOnly.inputs[0] = patterns[0].inputs[0];
        patterns.push_back(std::move(firstOnly));
        patterns.push_back(std::move(othersOnly));
    }

    const auto load = [&](const Pattern& pattern) {
        for (size_t i = 0; i < inputs.size(); ++i) {
            std::copy(pattern.inputs[i].begin(), pattern.inputs[i].end(),
                      module->block(inputs[i]->slot).begin());
        }
    };
    // Seconds per sample over `repeats` runs.
    const auto time = [&](const Pattern& pattern, int repeats) {
        load(pattern);
        const double start = platform::threadSeconds();
        for (int i = 0; i < repeats; ++i) {
            module->run(0, kRun, SleepRule::kIgnored);
        }
        return (platform::threadSeconds() - start) / (static_cast<double>(repeats) * kRun);
    };
    const double window = std::max(kWindowSeconds, kStepsPerWindow * platform::threadClockStep());
    const int rounds = window > kWindowSeconds ? kRoundsOfLongWindows : kRounds;
    // Each kind gets as many runs as fill one window.
    std::vector<int> repeats(patterns.size(), 1);
    for (size_t i = 0; i < patterns.size(); ++i) {
        while (time(patterns[i], repeats[i]) * repeats[i] * kRun < window &&
               repeats[i] < (1 << 16)) {
            repeats[i] *= 2;
        }
    }
    std::vector<double> cheapest(patterns.size(), 1e300);
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < patterns.size(); ++i) {
            // Each round starts with another kind, so that none always follows the same one.
            const size_t which = (i + static_cast<size_t>(round)) % patterns.size();
            cheapest[which] = std::min(cheapest[which], time(patterns[which], repeats[which]));
        }
    }
    if (cheapest[0] <= 0.0) {
        passWithNote("too fast to measure");
    }
    size_t worst = 1;
    for (size_t i = 2; i < patterns.size(); ++i) {
        if (cheapest[i] > cheapest[worst]) {
            worst = i;
        }
    }
    const double factor = cheapest[worst] / cheapest[0];
    const std::string note = "subnormal input costs " + fixedDecimal(factor, 2) +
                             "x normal input (worst: " + patterns[worst].name + "; " +
                             fixedDecimal(cheapest[worst] * 1e9, 1) + " ns per sample against " +
                             fixedDecimal(cheapest[0] * 1e9, 1) + "; limit " +
                             significantDecimal(kLimit) + "x)";
    require(factor <= kLimit, note);
    passWithNote(note);
}

}  // namespace

std::vector<Check> denormalChecks() {
    return {
        {"strict-denormal-cost", "subnormal input costs at most 10 times as much as normal input",
         checkDenormalCost, Level::kStrict, true},
    };
}

}  // namespace qnhost::validate
