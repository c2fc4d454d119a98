// qnhost bench: the cost of the process entry, and what sleeping saves in a patch, for modules
// that ask to sleep.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "commands/commands.h"
#include "commands/number_checks.h"
#include "decimal_numbers.h"
#include "platform/process.h"
#include "platform/thread_time.h"
#include "session/module_guard.h"
#include "session/plugin_session.h"
#include "session/volts.h"

namespace qnhost {

namespace {

// Limits that keep a bench from taking the machine: memory for the patch's sample blocks, and
// samples processed per pass over the patch.
constexpr double kMostBlockBytes = 1024.0 * 1024 * 1024;
constexpr double kMostPatchSamples = 1e10;

struct BenchOptions {
    std::string plugin;
    int32_t blockSize = 256;
    int instances = 64;
    double seconds = 1.0;
    int sampleRate = 44100;
};

// Time is the thread's own processor time, so a busy machine (time spent waiting for a core)
// does not count against the module.
double since(double start) {
    return platform::threadSeconds() - start;
}

// A control that moves over the whole range, so every segment of a curve is used.
void fillSweep(HostedModule& module, int32_t slot) {
    const auto block = module.block(slot);
    for (size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<float>(i % 1101) / 1000.0f - 0.05f;
    }
}

// The input a bench streams: the first sampleStream input, if any (a generator has none).
const PinInfo* streamedInput(const PluginSession& session) {
    for (const PinInfo* pin : session.inputs()) {
        if (pin->datatype == sampleStream) {
            return pin;
        }
    }
    return nullptr;
}

// Value pins keep the default values the host library gave them at open. An idle instance's
// inputs hold their defaults, constant as an idle input is; only a streaming instance's
// streamed input sweeps.
std::unique_ptr<HostedModule> benchInstance(const PluginSession& session,
                                            const BenchOptions& options, bool streams) {
    std::unique_ptr<HostedModule> module =
        session.openInstance(options.sampleRate, options.blockSize);
    const PinInfo* streamed = streamedInput(session);
    for (const PinInfo* pin : session.inputs()) {
        const auto block = module->block(pin->slot);
        std::fill(block.begin(), block.end(), voltsToSample(PluginSession::defaultVolts(*pin)));
    }
    if (streams && streamed != nullptr) {
        fillSweep(*module, streamed->slot);
    }
    for (const PinInfo* pin : session.inputs()) {
        module->sendPinStatus(pin->slot, streams && pin == streamed ? streaming : idle);
    }
    return module;
}

// One pass of the patch over the audio: the time it took and the audio it processed, which is
// whole blocks, so more than --seconds where a block is longer.
struct PatchPass {
    double coreSeconds = 0.0;
    double audioSeconds = 0.0;
    int asleepAtEnd = 0;
    double load() const { return 100.0 * coreSeconds / audioSeconds; }  // % of one core
};

// Passes shorter than this say more about the clock and the cache than about the module.
constexpr double kMeaningfulPassSeconds = 0.05;

PatchPass runPatch(std::vector<std::unique_ptr<HostedModule>>& patch, const BenchOptions& options,
                   bool honourSleep) {
    const auto blocks = std::max<int64_t>(
        1,
        static_cast<int64_t>(std::ceil(options.seconds * options.sampleRate / options.blockSize)));
    const double start = platform::threadSeconds();
    for (int64_t b = 0; b < blocks; ++b) {
        for (const auto& module : patch) {
            module->run(0, options.blockSize,
                        honourSleep ? SleepRule::kHonoured : SleepRule::kIgnored);
        }
    }
    PatchPass pass;
    pass.coreSeconds = since(start);
    pass.audioSeconds = static_cast<double>(blocks) * options.blockSize / options.sampleRate;
    for (const auto& module : patch) {
        pass.asleepAtEnd += module->sleeping() ? 1 : 0;
    }
    return pass;
}

void runBench(const BenchOptions& options) {
    const std::unique_ptr<PluginSession> session = PluginSession::open(options.plugin);
    if (session->outputs().empty()) {
        throw HostError(session->label() + " has no output pin");
    }
    const double blockBytes = static_cast<double>(options.instances) *
                              static_cast<double>(session->pins().size()) * options.blockSize *
                              sizeof(float);
    if (blockBytes > kMostBlockBytes) {
        throw HostError("--instances " + std::to_string(options.instances) + " with --block " +
                        std::to_string(options.blockSize) + " would take " +
                        std::to_string(static_cast<long long>(blockBytes / 1048576)) +
                        " MiB of sample blocks (at most 1024)");
    }
    const double patchSamples =
        static_cast<double>(options.instances) * options.seconds * options.sampleRate;
    if (patchSamples > kMostPatchSamples) {
        throw HostError("--instances, --seconds and --rate ask for " + numberText(patchSamples) +
                        " samples per pass over the patch (at most 1e10)");
    }
    const PinInfo* streamedPin = streamedInput(*session);
    // How the inputs are driven, as the report says it.
    const std::string streamed =
        streamedPin == nullptr ? "no sampleStream input to stream"
                               : "input \"" + streamedPin->name + "\" streaming" +
                                     (session->inputs().size() > 1 ? ", the others held" : "");

    std::unique_ptr<HostedModule> single = benchInstance(*session, options, true);
    int64_t calls = 0;
    const double start = platform::threadSeconds();
    double elapsed = 0.0;
    do {
        for (int i = 0; i < 64; ++i) {
            single->run(0, options.blockSize, SleepRule::kIgnored);
        }
        calls += 64;
        elapsed = since(start);
    } while (elapsed < options.seconds);
    // Each instance is closed before its figures are told, rather than by its destructor, so
    // that an exception the module's framework stopped in plugClose fails the bench.
    single->close();
    const double samples = static_cast<double>(calls) * options.blockSize;
    FILE* const out = platform::dataOutput();
    std::fprintf(out, "%s process entry, runs of %d samples, %s:\n", session->label().c_str(),
                 options.blockSize, streamed.c_str());
    std::fprintf(
        out, "  %s ns per sample, %s million samples per second (%sx real time at %d Hz)\n",
        fixedDecimal(elapsed / samples * 1e9, 2).c_str(),
        fixedDecimal(samples / elapsed / 1e6, 1).c_str(),
        fixedDecimal(samples / elapsed / options.sampleRate, 0).c_str(), options.sampleRate);

    // A patch where only every fourth instance has a moving input.
    std::vector<std::unique_ptr<HostedModule>> patch;
    int streamingCount = 0;
    for (int i = 0; i < options.instances; ++i) {
        const bool streams = i % 4 == 0;
        streamingCount += streams ? 1 : 0;
        patch.push_back(benchInstance(*session, options, streams));
    }
    const PatchPass withSleep = runPatch(patch, options, true);
    int sleepRequests = 0;
    for (const auto& module : patch) {
        sleepRequests += module->sleepRequests();
    }
    const std::string patchInput = streamedPin == nullptr
                                       ? streamed
                                       : std::to_string(streamingCount) + " with input \"" +
                                             streamedPin->name + "\" streaming";
    std::fprintf(out, "patch of %d instances at %d Hz, blocks of %d, %s, %s s of audio:\n",
                 options.instances, options.sampleRate, options.blockSize, patchInput.c_str(),
                 significantDecimal(withSleep.audioSeconds, 4).c_str());
    const auto sayIfTooShort = [out](const PatchPass& pass) {
        // Where the system samples thread time by scheduler ticks, a pass needs many of them.
        if (pass.coreSeconds < std::max(kMeaningfulPassSeconds, 20 * platform::threadClockStep())) {
            std::fprintf(out,
                         "  (too short to mean much: the pass took %s ms; a longer --seconds or "
                         "more --instances measure steadier)\n",
                         fixedDecimal(pass.coreSeconds * 1000.0, 2).c_str());
            return true;
        }
        return false;
    };
    const auto closePatch = [&patch] {
        for (const auto& module : patch) {
            module->close();
        }
    };
    if (sleepRequests == 0) {
        closePatch();
        // Nothing to compare: the module never asks to sleep, so every instance runs anyway.
        std::fprintf(out, "  %s%% of one core (no instance asked to sleep; every one was called)\n",
                     fixedDecimal(withSleep.load(), 3).c_str());
        sayIfTooShort(withSleep);
        return;
    }
    const PatchPass withoutSleep = runPatch(patch, options, false);
    closePatch();
    std::fprintf(out, "  letting instances sleep:  %s%% of one core (%d instances asleep)\n",
                 fixedDecimal(withSleep.load(), 3).c_str(), withSleep.asleepAtEnd);
    std::fprintf(out, "  calling every instance:   %s%% of one core\n",
                 fixedDecimal(withoutSleep.load(), 3).c_str());
    const bool tooShort =
        sayIfTooShort(withSleep.coreSeconds < withoutSleep.coreSeconds ? withSleep : withoutSleep);
    if (!tooShort && withSleep.coreSeconds > withoutSleep.coreSeconds) {
        std::fprintf(out,
                     "  (letting them sleep measured dearer: the two differ by less than the "
                     "noise of this run)\n");
    }
}

}  // namespace

void addBenchCommand(CLI::App& app, int& exitCode) {
    auto options = std::make_shared<BenchOptions>();
    CLI::App* command = app.add_subcommand(
        "bench",
        "Cost per sample of the process entry, and the share of one core a patch of "
        "instances takes (with and without letting them sleep, when the module asks to)");
    command->add_option("plugin", options->plugin, "Plug-in library file")->required();
    command->add_option("--block", options->blockSize, "Samples per process call")
        ->transform(wholeNumberRange(1, 1 << 16));
    command
        ->add_option("--instances", options->instances,
                     "Instances in the patch; every fourth has its first input streaming")
        ->transform(wholeNumberRange(1, 100000));
    command
        ->add_option("--seconds", options->seconds,
                     "Measuring time for the single instance, and audio length of the patch")
        ->transform(finiteRange(0.01, 3600.0));
    command->add_option("--rate", options->sampleRate, "The patch's sample rate")
        ->transform(wholeNumberRange(1, 1000000));
    command->callback([options, &exitCode] {
        const ModuleGuard guard;
        runBench(*options);
        exitCode = 0;
    });
}

}  // namespace qnhost
