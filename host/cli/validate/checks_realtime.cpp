// Real-time safety: process calls, and the event deliveries that may come between them,
// touch no heap, take no lock, neither sleep nor yield, and use no file, socket, pipe or
// other blocking system call.
#include <charconv>
#include <random>

#include "file_names.h"
#include "module_call_name.h"
#include "platform/thread_time.h"
#include "realtime/realtime_monitor.h"
#include "validate/check.h"

namespace qnhost::validate {

namespace {

constexpr int32_t kCapacity = 1024;
constexpr size_t kFramesShown = 8;

// A stack's frames as lines, the first few; when the module's own library (`module`, its file
// name) first appears further in, the frames before it are summed up in one line, so that the
// module's frame is always shown.
std::string framesText(const std::vector<std::string>& stack, const std::string& module) {
    const std::string mark = "(" + module + ")";
    size_t own = 0;
    while (own < stack.size() && !stack[own].ends_with(mark)) {
        ++own;
    }
    std::string text;
    const auto line = [&text, &stack](size_t frame) {
        text += "\n  #" + std::to_string(frame) + " " + stack[frame];
    };
    if (own < kFramesShown || own == stack.size()) {
        for (size_t frame = 0; frame < stack.size() && frame < kFramesShown; ++frame) {
            line(frame);
        }
        return text;
    }
    constexpr size_t kLead = 3;
    for (size_t frame = 0; frame < kLead; ++frame) {
        line(frame);
    }
    text += "\n  ... " + std::to_string(own - kLead) + " more frames outside " + module;
    for (size_t frame = own; frame < stack.size() && frame < own + kFramesShown - kLead; ++frame) {
        line(frame);
    }
    return text;
}

// Fails with every function the watched calls reached, each with the module's stack.
void requireNoViolations(const std::string& when, const std::string& module) {
    const std::vector<realtime::Violation> violations = realtime::takeViolations();
    if (violations.empty()) {
        return;
    }
    std::string reason = when + " called ";
    for (size_t i = 0; i < violations.size(); ++i) {
        reason += (i == 0 ? "" : ", ") + violations[i].function;
    }
    for (const realtime::Violation& violation : violations) {
        const std::string calls =
            " (" + std::to_string(violation.calls) + (violation.calls == 1 ? " call)" : " calls)");
        if (!violation.inside.empty()) {
            reason += "\n" + violation.function + calls + " inside " + violation.inside +
                      ", the dynamic loader's work";
            continue;
        }
        if (violation.stack.empty()) {
            continue;
        }
        reason +=
            "\n" + violation.function + calls + " from:" + framesText(violation.stack, module);
    }
    fail(reason);
}

std::string moduleFile(const CheckContext& context) {
    return platform::fileNameText(platform::filePath(context.session.path()).filename());
}

// A pass names what the watch could not see, rather than claiming more than it saw.
void passUnlessBlind() {
    const std::vector<std::string> blind = realtime::blindSpots();
    if (blind.empty()) {
        return;
    }
    std::string note = "nothing seen, but " + std::string(realtime::monitorName()) + " cannot see:";
    for (const std::string& spot : blind) {
        note += "\n- " + spot;
    }
    passWithNote(note);
}

void checkProcessRealtimeSafe(const CheckContext& context) {
    std::unique_ptr<HostedModule> module = openInstance(context, kCapacity);
    fillRandomInputs(*module, context);
    const RealtimeWatching watching(context.watch, ModuleCallObserver::Entry::kProcess,
                                    context.session.plugin());
    const auto runs = [&module, &context](const std::string& phase) {
        // The first call included: a host makes it on its audio thread too.
        for (const int32_t count : {256, 0, 64, 1, 703, 1024, 1024, 1024}) {
            module->run(0, count, SleepRule::kIgnored);
        }
        requireNoViolations("a process call " + phase, moduleFile(context));
    };
    runs("after open");
    setAllInputs(*module, context, streaming);
    runs("with inputs streaming");
    setAllInputs(*module, context, idle);
    runs("with inputs idle");
    module->setBlockSize(64);
    setAllInputs(*module, context, idle);
    runs("after its inputs stopped, with block size 64");
    passUnlessBlind();
}

void checkEventRealtimeSafe(const CheckContext& context) {
    std::unique_ptr<HostedModule> module = openInstance(context, kCapacity);
    fillRandomInputs(*module, context);
    const RealtimeWatching watching(context.watch, ModuleCallObserver::Entry::kEvent,
                                    context.session.plugin());
    for (const PlugState state : {streaming, idle, oneShot, streaming, idle}) {
        for (const PinInfo* pin : context.inputs()) {
            module->sendPinStatus(pin->slot, state);
            module->run(0, 64, SleepRule::kIgnored);
        }
        requireNoViolations("a status event (state " + std::to_string(state) + ")",
                            moduleFile(context));
        // What the module queued comes back as events at their time: its scheduled calls.
        for (int block = 0; block < 4 && !module->queuedEvents().empty(); ++block) {
            module->run(0, kCapacity, SleepRule::kIgnored);
        }
        requireNoViolations("an event the module queued (a scheduled call, after status " +
                                std::to_string(state) + ")",
                            moduleFile(context));
    }
    EventRecord event{};
    event.type = eventType2;
    event.value = 3;
    module->sendEvent(event);
    requireNoViolations("an event of type 2", moduleFile(context));
    passUnlessBlind();
}

// A call on an audio thread must take less processor time than the audio its block lasts, or
// no host keeps up. Each process and event call of a host's run (blocks of 512 samples at
// 48 kHz, inputs streaming, idle and changing) is timed by this thread's own processor time,
// which a busy machine does not inflate, and judged against its block; correct modules take a
// small fraction of it on any processor, so the margin is wide.
constexpr float kTimedRate = 48000.0f;
constexpr int32_t kTimedBlock = 512;
constexpr int kTimedBlocks = 400;

std::string milliseconds(double seconds) {
    char text[32];
    const auto written =
        std::to_chars(text, text + sizeof text, seconds * 1000.0, std::chars_format::fixed, 3);
    return std::string(text, written.ptr) + " ms";
}

void checkProcessTime(const CheckContext& context) {
    std::unique_ptr<HostedModule> module = openInstance(context, kTimedBlock);
    module->setSampleRate(kTimedRate);
    module->setBlockSize(kTimedBlock);
    const double budget = kTimedBlock / static_cast<double>(kTimedRate);
    // Where the thread's clock moves in scheduler ticks, its user and its system time each
    // move by whole ticks, so that a fast call may read as two ticks: a call is slow only
    // beyond its block and three.
    const double step = platform::threadClockStep();
    const double margin = 3.0 * step;
    fillRandomInputs(*module, context);  // value inputs too, through their range
    CallTiming timing(context.watch);
    std::mt19937 random(context.seed);
    struct Slowest {
        CallTiming::Call call{ModuleCallObserver::Entry::kProcess, 0, -1.0};
        int block = 0;
    } slowest;
    int slowCalls = 0;
    int timedCalls = 0;
    for (int block = 0; block < kTimedBlocks; ++block) {
        if (block % 100 == 0) {
            setAllInputs(*module, context, block % 200 == 0 ? streaming : idle);
        }
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        for (const PinInfo* pin : context.inputs()) {
            if (pin->datatype == sampleStream) {
                for (float& sample : module->block(pin->slot)) {
                    sample = value(random);
                }
            }
        }
        module->run(0, kTimedBlock, SleepRule::kIgnored);
        for (const CallTiming::Call& call : timing.take()) {
            ++timedCalls;
            if (call.seconds - margin > budget) {
                ++slowCalls;
            }
            if (call.seconds > slowest.call.seconds) {
                slowest = {call, block};
            }
        }
    }
    if (timedCalls == 0) {
        return;
    }
    const std::string cost =
        "the slowest call, " + moduleCallPhrase(slowest.call.entry, slowest.call.code) +
        " in block " + std::to_string(slowest.block) + " of " + std::to_string(kTimedBlocks) +
        ", took " + milliseconds(slowest.call.seconds) + " of processor time; a block of " +
        std::to_string(kTimedBlock) + " samples at " +
        std::to_string(static_cast<int>(kTimedRate)) + " Hz lasts " + milliseconds(budget);
    const std::string clock =
        step > 1e-6 ? " (this thread's clock moves in steps of " + milliseconds(step) +
                          ", so a call is judged slow only beyond its block and three steps)"
                    : std::string();
    require(slowCalls == 0, cost + clock + "; " + std::to_string(slowCalls) + " of " +
                                std::to_string(timedCalls) +
                                " calls took longer than their block, and a call that takes longer "
                                "than the audio it makes cannot keep up on a host's audio thread "
                                "(work that long belongs outside process calls, or spread over "
                                "many)");
    passWithNote(cost + clock);
}

}  // namespace

std::vector<Check> realtimeChecks() {
    return {
        {"process-realtime-safe",
         "process calls touch no heap, take no lock, never sleep and make no blocking system "
         "call (file, socket, pipe, ...)",
         checkProcessRealtimeSafe, Level::kDefault, true},
        {"event-realtime-safe", "the same for event deliveries", checkEventRealtimeSafe,
         Level::kDefault, true},
        {"process-time",
         "no process or event call takes more processor time than its block of audio lasts "
         "(512 samples at 48 kHz)",
         checkProcessTime, Level::kDefault, true},
    };
}

}  // namespace qnhost::validate
