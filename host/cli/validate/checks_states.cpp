// What every module owes a host in plug states and sleep, whatever rules it follows for them:
// a state is announced only on one of its outputs, as a plug state, at the clock of the call it
// comes from; and once it asks to sleep, its outputs hold until the host tells it something.
// When a module announces or sleeps is its own matter (checks_run_sleep.cpp holds the policy
// that modules may opt into).
#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>

#include "decimal_numbers.h"
#include "validate/check.h"
#include "validate/sample_text.h"

namespace qnhost::validate {

namespace {

constexpr int32_t kCapacity = 1024;

std::string clockText(int64_t clock) {
    return std::to_string(clock);
}

// The clocks a request made during one call may name: the call's own, or for a process call
// any sample of its run.
struct CallClocks {
    std::string call;
    uint32_t first = 0;
    uint32_t samples = 0;  // beyond the first
};

bool within(const Request& request, const CallClocks& clocks) {
    const auto clock = static_cast<uint32_t>(static_cast<uintptr_t>(request.ptr));
    return static_cast<uintptr_t>(request.ptr) <= UINT32_MAX &&
           clock - clocks.first <= clocks.samples;
}

// Every hostPinStatus the module sent since the log was cleared; answers how many.
int requireValidAnnouncements(HostedModule& module, const std::vector<const PinInfo*>& outputs,
                              const CallClocks& clocks) {
    int seen = 0;
    for (const Request& request : module.requests()) {
        if (request.code != hostPinStatus) {
            continue;
        }
        ++seen;
        const std::string what = clocks.call + " announced state " + std::to_string(request.value) +
                                 " on pin slot " + std::to_string(request.index) + " at clock " +
                                 clockText(request.ptr);
        const bool onOutput = std::any_of(outputs.begin(), outputs.end(), [&](const PinInfo* pin) {
            return pin->slot == request.index;
        });
        require(onOutput, what +
                              ": hostPinStatus names one of the module's own outputs, and slot " +
                              std::to_string(request.index) + " is none");
        require(request.value >= idle && request.value <= streaming,
                what + ": a plug state is 0 (idle), 1 (oneShot) or 2 (streaming)");
        require(within(request, clocks),
                what + ": the clock of a state is the current one (" + clockText(clocks.first) +
                    (clocks.samples > 0 ? " to " + clockText(clocks.first + clocks.samples) : "") +
                    " here)");
        require(request.opt == 0.0f, what + " with opt " + shortestDecimal(request.opt) +
                                         ": a module sends 0.0 in the float it does not use");
    }
    module.clearRequests();
    return seen;
}

void checkPlugStates(const CheckContext& context) {
    const std::vector<const PinInfo*> inputs = context.inputs();
    const std::vector<const PinInfo*> outputs = context.outputs();
    std::unique_ptr<HostedModule> module =
        context.session.makeInstance(HostOptions{kCapacity, std::nullopt, true});
    module->setSampleClock(1000);
    module->open();
    fillRandomInputs(*module, context);
    int announced = requireValidAnnouncements(*module, outputs, {"plugOpen", 1000, 0});

    std::mt19937 random(context.seed);
    const PlugState states[] = {streaming, idle, oneShot, idle, streaming, oneShot, idle};
    for (int round = 0; round < 24; ++round) {
        if (!inputs.empty()) {
            const PinInfo* input = inputs[random() % inputs.size()];
            const PlugState state = states[round % std::size(states)];
            const auto clock = static_cast<uint32_t>(module->getSampleClock());
            module->sendPinStatus(input->slot, state);
            announced += requireValidAnnouncements(
                *module, outputs,
                {"a status event (input \"" + input->name + "\" " + std::to_string(state) + ")",
                 clock, 0});
        }
        // Runs of every length a module may settle in, the clock following them.
        for (const int32_t count : {256, 1, 767, 1024}) {
            const auto offset = static_cast<int32_t>(random() % (kCapacity - count + 1));
            const auto clock = static_cast<uint32_t>(module->getSampleClock());
            module->run(offset, count, SleepRule::kIgnored);
            announced +=
                requireValidAnnouncements(*module, outputs,
                                          {"a process call (" + std::to_string(count) + " samples)",
                                           clock, static_cast<uint32_t>(count)});
        }
    }
    if (announced == 0) {
        skip("the module announces no plug state");
    }
}

// The output samples of one run, to compare bit for bit.
bool sameBits(float a, float b) {
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

void requireQuietSleepRequests(HostedModule& module, const std::string& when) {
    for (const Request& request : module.requests()) {
        if (request.code == hostSleep) {
            require(
                request.index == 0 && request.value == 0 && request.ptr == 0 && request.opt == 0.0f,
                when + " sent hostSleep with index " + std::to_string(request.index) + ", value " +
                    std::to_string(request.value) + ", ptr " + std::to_string(request.ptr) +
                    ", opt " + shortestDecimal(request.opt) +
                    ": a module sends 0 in the arguments a request does not use");
        }
    }
    module.clearRequests();
}

void checkSleepRequests(const CheckContext& context) {
    const std::vector<const PinInfo*> outputs = context.outputs();
    std::unique_ptr<HostedModule> module =
        context.session.makeInstance(HostOptions{kCapacity, std::nullopt, true});
    module->open();
    // Inputs streaming random values first, so that a module has something to settle from;
    // then they hold their defaults and are idle.
    fillRandomInputs(*module, context);
    setAllInputs(*module, context, streaming);
    for (int i = 0; i < 4; ++i) {
        module->run(0, kCapacity, SleepRule::kIgnored);
    }
    fillDefaults(*module, context);
    setAllInputs(*module, context, idle);
    requireQuietSleepRequests(*module, "a call while the inputs streamed");

    // Two seconds at the module's rate at most, in runs of varied length and place.
    constexpr int64_t kPatience = 2 * 44100;
    std::mt19937 random(context.seed);
    int64_t samples = 0;
    int32_t run = 0;
    const int32_t before = module->sleepRequests();
    while (module->sleepRequests() == before) {
        if (samples >= kPatience) {
            skip("the module did not ask to sleep within " + std::to_string(kPatience) +
                 " samples of idle inputs");
        }
        const auto count = static_cast<int32_t>(1 + random() % 512);
        const auto offset = static_cast<int32_t>(random() % (kCapacity - count + 1));
        module->run(offset, count, SleepRule::kIgnored);
        requireQuietSleepRequests(*module, "a process call");
        samples += count;
        ++run;
        if (module->sleepRequests() > before) {
            // What each output held when it asked: the last sample of that run.
            std::vector<float> held;
            for (const PinInfo* pin : outputs) {
                held.push_back(module->block(pin->slot)[static_cast<size_t>(offset + count - 1)]);
            }
            const std::string asked = "it asked to sleep at the end of run " + std::to_string(run) +
                                      " (" + std::to_string(samples) +
                                      " samples after its inputs became idle)";
            // A host may still call it; nothing changed, so its outputs must not either.
            for (int later = 1; later <= 8; ++later) {
                if (!module->queuedEvents().empty()) {
                    return;  // an event the module queued may wake it, and then it may change
                }
                const auto laterCount = static_cast<int32_t>(1 + random() % 512);
                const auto laterOffset =
                    static_cast<int32_t>(random() % (kCapacity - laterCount + 1));
                module->run(laterOffset, laterCount, SleepRule::kIgnored);
                requireQuietSleepRequests(*module, "a process call after it asked to sleep");
                for (size_t o = 0; o < outputs.size(); ++o) {
                    const auto block = module->block(outputs[o]->slot);
                    for (int32_t i = laterOffset; i < laterOffset + laterCount; ++i) {
                        const float got = block[static_cast<size_t>(i)];
                        require(sameBits(got, held[o]),
                                asked + " with output \"" + outputs[o]->name + "\" at " +
                                    shortestDecimal(held[o]) + ", and the " +
                                    std::to_string(later) + ". run after it gave " +
                                    shortestDecimal(got) + " at sample " +
                                    std::to_string(i - laterOffset) +
                                    ", though no input and no event changed: hostSleep promises "
                                    "that the outputs hold until an input changes");
                    }
                }
            }
            return;
        }
    }
}

}  // namespace

std::vector<Check> stateChecks() {
    return {
        {"plug-states",
         "announces plug states 0 to 2 only on its own outputs, at the clock of the call",
         checkPlugStates, Level::kDefault, true},
        {"sleep-requests",
         "hostSleep carries no arguments, and the outputs hold their value once it is sent",
         checkSleepRequests, Level::kDefault, true},
    };
}

}  // namespace qnhost::validate
