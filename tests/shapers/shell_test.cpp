// The shell every shaper shares, seen from the host: pin descriptions, module texts, the
// state announced on the output, the choice between running and sleeping, and the countdown.
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <qn/QNModule_base.h>
#include <qn/host_callback.h>
#include "shaper_variants.h"

namespace shapertest {
namespace {

using qnhost::HostedModule;
using qnhost::HostOptions;
using qnhost::Request;

// Runs every test below once for each Variant that variants() returns; the instantiation at the
// end names each run after the variant's id.
class ShellTest : public testing::TestWithParam<Variant> {};

// Builds HostOptions that make the hosted module keep a log of its host requests. A given pinCount
// sets how many pin slots the host counts, as FewerPinSlotsThanPins does with fewer slots than
// pins; nullopt leaves pinCount unset.
HostOptions recording(std::optional<int32_t> pinCount = std::nullopt) {
    HostOptions options;
    options.pinCount = pinCount;
    options.record = true;
    return options;
}

// Fills every byte of a record with one non-zero pattern, so any field the code under test writes,
// even a write of zero, differs from an untouched copy.
template <class Record>
Record patterned() {
    Record record;
    std::memset(&record, 0xA5, sizeof record);
    return record;
}

// getPinProperties must fill direction, datatype, name and, for inputs only, defaultText, leaving
// the reserved fields and flags as the pattern. Every out-of-range index must fail and write
// nothing.
TEST_P(ShellTest, DescribesItsPinsWritingOnlyTheirFields) {
    const Variant& variant = GetParam();
    auto host = HostedModule::create(library(variant).makeModule());
    ASSERT_TRUE(host);
    const PinProperties untouched = patterned<PinProperties>();
    std::vector<void*> variables;
    for (int32_t index = 0; index < variant.pinCount(); ++index) {
        SCOPED_TRACE(testing::Message() << "pin " << index);
        const PinRow& row = variant.pins[static_cast<size_t>(index)];
        // Only the slot that variant.outputSlot() names is expected to be pinOutput; every other
        // slot is an input.
        const bool output = index == variant.outputSlot();
        PinProperties pin = untouched;
        ASSERT_TRUE(host->getPinProperties(index, pin));
        variables.push_back(pin.variable);
        EXPECT_EQ(pin.direction, output ? pinOutput : pinInput);
        EXPECT_EQ(pin.datatype, sampleStream);
        EXPECT_STREQ(pin.name, row.name);
        if (output) {
            EXPECT_EQ(pin.defaultText, untouched.defaultText);
        } else {
            EXPECT_STREQ(pin.defaultText, row.defaultText);
        }
        EXPECT_EQ(pin.reservedA, untouched.reservedA);
        EXPECT_EQ(pin.flags, untouched.flags);
        EXPECT_EQ(pin.reservedB, untouched.reservedB);
    }
    // The pin variables are the module's members in pin order, right after the base part.
    auto* object = static_cast<char*>(host->record()->object);
    // Together with the loop below, this pins the object layout: the first pin variable starts
    // right after QNModule_base, and each later one sits one pointer size after the last.
    EXPECT_EQ(variables[0], object + sizeof(QNModule_base));
    for (size_t i = 1; i < variables.size(); ++i) {
        EXPECT_EQ(static_cast<char*>(variables[i]),
                  static_cast<char*>(variables[i - 1]) + sizeof(float*))
            << "pin " << i;
    }
    // Negative, one-past-the-end and extreme int32 indices; memcmp over the whole record also
    // catches stray writes to padding.
    for (const int32_t index :
         {-1, INT32_MIN, variant.pinCount(), variant.pinCount() + 1, INT32_MAX}) {
        PinProperties pin = untouched;
        EXPECT_FALSE(host->getPinProperties(index, pin)) << "index " << index;
        EXPECT_EQ(std::memcmp(&pin, &untouched, sizeof pin), 0) << "index " << index;
    }
}

TEST_P(ShellTest, ModuleTexts) {
    const Variant& variant = GetParam();
    auto properties = patterned<ModuleProperties>();
    const ModuleProperties untouched = properties;
    // Index 0 must answer 1; the properties are then compared field by field, and the reserved
    // fields must keep the pattern.
    ASSERT_EQ(library(variant).getModuleProperties()(0, &properties), 1);
    EXPECT_STREQ(properties.name, variant.name);
    EXPECT_STREQ(properties.id, variant.id);
    // variant.id[3], the fourth character of the id, becomes the breakpoint count in the text,
    // e.g. a '2' there gives "Shaper with 2 breakpoints".
    const std::string about = std::string("Shaper with ") + variant.id[3] +
                              " breakpoints\nversion 1.0\nby Brenwick\n\n"
                              "https://qn-shapers.example.org";
    EXPECT_STREQ(properties.about, about.c_str());
    EXPECT_EQ(properties.reservedA, untouched.reservedA);
    EXPECT_EQ(properties.reservedB, untouched.reservedB);
    EXPECT_EQ(properties.frameworkVersion, 2230);
}

// Plug-state changes, each followed by what the host must see: the state announced on the
// output at the current clock, and whether the plain process function or the wrapper runs.
enum class Pin { kControl, kFirstCorner, kLastCorner };

struct Step {
    Pin pin;
    PlugState state;
    PlugState announced;
    bool running;  // plain process function, as opposed to the process-then-sleep wrapper
};

struct StateCase {
    const char* what;
    std::vector<Step> steps;
};

// The announced state is the strongest state the inputs hold now, and a one-shot counts only for
// its own event. The module runs the plain function exactly when that state is streaming or above.
// In the last case, control and last corner both stream; control going idle still announces
// streaming, and only the last corner going idle announces idle and switches to the wrapper.
const std::vector<StateCase> kStateCases{
    {"a streaming corner outweighs an idle control and a one-shot corner",
     {{Pin::kControl, idle, idle, false},
      {Pin::kFirstCorner, oneShot, oneShot, false},
      {Pin::kLastCorner, streaming, streaming, true}}},
    {"all inputs idle", {{Pin::kControl, idle, idle, false}}},
    {"streaming control, idle corners", {{Pin::kControl, streaming, streaming, true}}},
    {"a one-shot is forgotten after its own event",
     {{Pin::kControl, oneShot, oneShot, false}, {Pin::kFirstCorner, idle, idle, false}}},
    {"the same non-streaming result twice",
     {{Pin::kLastCorner, idle, idle, false}, {Pin::kLastCorner, idle, idle, false}}},
    {"any state above streaming streams",
     {{Pin::kFirstCorner, 7, 7, true}, {Pin::kControl, streaming, 7, true}}},
    {"streaming stops when the last streaming input stops",
     {{Pin::kControl, streaming, streaming, true},
      {Pin::kLastCorner, streaming, streaming, true},
      {Pin::kControl, idle, streaming, true},
      {Pin::kLastCorner, idle, idle, false}}},
};

// Corners occupy slots 1 to cornerCount(), after the control at 0; with one corner, first and last
// name the same slot.
int32_t slotOf(const Variant& variant, Pin pin) {
    switch (pin) {
        case Pin::kControl:
            return 0;
        case Pin::kFirstCorner:
            return 1;
        case Pin::kLastCorner:
            return variant.cornerCount();
    }
    // Reached only for a value outside the enum.
    return -1;
}

// The process function installed now, as a host reads it through ProcessInfo: the record's
// process entry followed by three zero words.
testing::AssertionResult installedAsEntryAndThreeZeros(HostedModule& host) {
    // Compares against the record's current process entry, so the check holds whether the plain
    // function or the wrapper is installed.
    const auto* info = reinterpret_cast<const ProcessInfo*>(host.dispatch(plugGetProcessInfo));
    if (info == nullptr || info->processFunction == nullptr) {
        return testing::AssertionFailure() << "no ProcessInfo";
    }
    const CallDescriptor& installed = *info->processFunction;
    if (installed.entry != host.record()->process || installed.adjustment != 0 ||
        installed.reservedA != 0 || installed.reservedB != 0) {
        return testing::AssertionFailure()
               << "installed as (" << reinterpret_cast<const void*>(installed.entry) << ", "
               << installed.adjustment << ", " << installed.reservedA << ", " << installed.reservedB
               << ")";
    }
    return testing::AssertionSuccess();
}

TEST_P(ShellTest, AnnouncesTheStrongestInputAndChoosesTheProcessFunction) {
    const Variant& variant = GetParam();
    for (const StateCase& c : kStateCases) {
        SCOPED_TRACE(c.what);
        // A fresh module for each case keeps one case's input states from carrying into the next.
        auto host = openModule(variant, recording());
        const PlugProcessEntry running = host->record()->process;
        ASSERT_EQ(host->processChanges(), 1) << "open installs the plain process function";
        // Starts true because open installs the plain process function, so a hostProcessChanged is
        // expected only when a step's running differs from the one before.
        bool wasRunning = true;
        // Each step advances the clock first, so every announcement must carry the clock value of
        // its own step.
        int32_t clock = 0x01234560;
        for (size_t s = 0; s < c.steps.size(); ++s) {
            const Step& step = c.steps[s];
            SCOPED_TRACE(testing::Message() << "step " << s);
            host->setSampleClock(++clock);
            host->clearRequests();
            host->sendPinStatus(slotOf(variant, step.pin), step.state);

            // Expected order: a clock query, then the announcement on the output slot, then
            // hostProcessChanged only if the choice of function flipped.
            std::vector<Request> expected{
                {hostSampleClock, 0, 0, 0, 0.0f},
                {hostPinStatus, variant.outputSlot(), step.announced, clock, 0.0f}};
            if (step.running != wasRunning) {
                expected.push_back({hostProcessChanged, 0, 0, 0, 0.0f});
            }
            EXPECT_EQ(host->requests(), expected);
            EXPECT_EQ(host->record()->process == running, step.running);
            EXPECT_TRUE(installedAsEntryAndThreeZeros(*host));
            wasRunning = step.running;
        }
    }
}

// Cases of the countdown: after a non-streaming change, runs of `run` samples; the host's
// running count of hostSleep requests after each run.
struct CountdownCase {
    const char* what;
    std::optional<int32_t> blockSize;
    int32_t run;
    std::vector<int32_t> sleepsAfterRun;
};

// The cases imply a countdown of 1024 samples by default, or the block size once set. Four runs of
// 256 reach exactly 1024 and the first sleep request comes after run 4; ten runs of 100 leave 24,
// so the eleventh passes zero. Every later run asks again.
const std::vector<CountdownCase> kCountdownCases{
    {"runs of 256 reach exactly 0 after the fourth", std::nullopt, 256, {0, 0, 0, 1, 2, 3}},
    {"runs of 100 pass 0 in the eleventh", std::nullopt, 100, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}},
    {"block size 64, one run of 64", 64, 64, {1, 2}},
    {"block size 0 sleeps even after a run of 0", 0, 0, {1, 2}},
};

TEST_P(ShellTest, AsksToSleepOnceABlockIsDone) {
    const Variant& variant = GetParam();
    for (const CountdownCase& c : kCountdownCases) {
        SCOPED_TRACE(c.what);
        auto host = openModule(variant, recording());
        if (c.blockSize) {
            host->setBlockSize(*c.blockSize);
        }
        // An idle status is the non-streaming change that starts the countdown.
        host->sendPinStatus(0, idle);
        int32_t offset = 0;
        for (size_t r = 0; r < c.sleepsAfterRun.size(); ++r) {
            host->process(offset % 1024, c.run);
            offset += c.run;
            EXPECT_EQ(host->sleepRequests(), c.sleepsAfterRun[r]) << "after run " << r + 1;
        }
        // hostSleep uses none of its arguments: each goes out as 0, null and 0.0.
        std::vector<Request> sleeps;
        for (const Request& request : host->requests()) {
            if (request.code == hostSleep) {
                sleeps.push_back(request);
            }
        }
        // Every hostSleep request must have all-zero arguments, and their number must equal the
        // final running count.
        EXPECT_EQ(sleeps, std::vector<Request>(static_cast<size_t>(c.sleepsAfterRun.back()),
                                               Request{hostSleep, 0, 0, 0, 0.0f}));
    }
}

TEST_P(ShellTest, KeepsComputingWhileSettlingAndAsleep) {
    const Variant& variant = GetParam();
    auto host = openModule(variant);
    // The output block is filled with -1 so any sample the module does not write stays visible.
    const auto out = host->block(variant.outputSlot());
    std::fill(out.begin(), out.end(), -1.0f);
    host->sendPinStatus(0, oneShot);
    // Five runs of 256 are 1280 samples: the countdown ends with run 4, and run 5 asks again,
    // giving 2 requests.
    for (int32_t run = 0; run < 5; ++run) {  // the fifth run comes after the first sleep request
        host->process(run * 256, 256);
    }
    EXPECT_EQ(host->sleepRequests(), 2);
    // Every block holds zeros, so every computed sample is the bottom corner, 0.
    for (size_t i = 0; i < 1280; ++i) {
        // Comparing bits demands +0.0 exactly; a -0.0 would fail.
        ASSERT_EQ(std::bit_cast<uint32_t>(out[i]), 0u) << "position " << i;
    }
    // The first sample past the 1280 processed must be untouched.
    EXPECT_EQ(out[1280], -1.0f);

    // An empty run while asleep writes nothing and asks again.
    host->process(1280, 0);
    EXPECT_EQ(host->sleepRequests(), 3);
    EXPECT_EQ(out[1280], -1.0f);
}

// After the first change 1000 samples leave 24. The second change resets the count to 1024, so
// another 1000 again leave 24 and no request is made; 24 more samples reach zero and give the
// first request.
TEST_P(ShellTest, EveryChangeRestartsTheCountdown) {
    const Variant& variant = GetParam();
    auto host = openModule(variant);
    host->sendPinStatus(0, idle);
    host->process(0, 1000);
    host->sendPinStatus(1, idle);
    host->process(1000, 1000);
    EXPECT_EQ(host->sleepRequests(), 0) << "1024 again after the second change";
    host->process(2000, 24);
    EXPECT_EQ(host->sleepRequests(), 1);

    // A streaming input wakes it for good.
    host->sendPinStatus(0, streaming);
    // While streaming, 4096 samples add no sleep request.
    for (int32_t run = 0; run < 4; ++run) {
        host->process(0, 1024);
    }
    EXPECT_EQ(host->sleepRequests(), 1);
}

// A host that counted fewer slots than the pin table: the missing pins count as idle and
// nothing is announced on a missing output; processing has no output block to write.
TEST_P(ShellTest, FewerPinSlotsThanPins) {
    const Variant& variant = GetParam();
    // One slot short of the pin table, then only the control's slot.
    for (const int32_t slots : {variant.pinCount() - 1, 1}) {
        SCOPED_TRACE(testing::Message() << slots << " slots");
        auto host = openModule(variant, recording(slots));
        const PlugProcessEntry running = host->record()->process;
        // With the missing pins idle, a one-shot control switches to the wrapper, and 1024 samples
        // then give one sleep request.
        host->sendPinStatus(0, oneShot);
        EXPECT_NE(host->record()->process, running);
        host->process(0, 1024);
        EXPECT_EQ(host->sleepRequests(), 1);
        host->sendPinStatus(0, streaming);
        EXPECT_EQ(host->record()->process, running);
        // No hostPinStatus may go out at all, since the host is taken to have no output slot.
        for (const Request& request : host->requests()) {
            EXPECT_NE(request.code, hostPinStatus);
        }
    }
}

// The variant id becomes the test name, so each id must be usable as a gtest parameter name.
INSTANTIATE_TEST_SUITE_P(Shapers, ShellTest, testing::ValuesIn(variants()),
                         [](const testing::TestParamInfo<Variant>& info) {
                             return std::string(info.param.id);
                         });

}  // namespace
}  // namespace shapertest
