// The optional run/sleep base: what the outputs announce after each status event, and when
// the module asks to sleep.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

#include <qn/QNRunSleepModule_base.h>
#include <qn/stream_pin_description.h>
#include "hosted_module.h"

namespace {

// Two inputs and one output, as the base expects: inputs first.
class TwoInOneOut : public QNRunSleepModule_base<TwoInOneOut> {
  public:
    static constexpr int32_t kInputCount = 2;
    using QNRunSleepModule_base::QNRunSleepModule_base;

    bool getPinProperties(int32_t index, PinProperties* properties) override {
        if (index < 0 || index > kInputCount) {
            return false;
        }
        const bool input = index < kInputCount;
        qn::describeStreamPin(properties, &pins[index], input ? pinInput : pinOutput, "pin", "0");
        return true;
    }

    void process(int32_t bufferOffset, int32_t sampleCount) {
        runs.push_back({bufferOffset, sampleCount});
    }

    float* pins[kInputCount + 1] = {};
    std::vector<std::pair<int32_t, int32_t>> runs;
};

QN_CDECL PlugRecord* makeTwoInOneOut(int32_t, int32_t, HostCallback callback, void* handle) {
    return (new TwoInOneOut(callback, handle))->getPlugRecord();
}

struct Opened {
    explicit Opened(qnhost::HostOptions options = {}) {
        options.record = true;
        host = qnhost::HostedModule::create(&makeTwoInOneOut, options);
        module = static_cast<TwoInOneOut*>(QNModule_base::fromObject(host->record()->object));
        host->open();
    }
    // Runs of `run` samples until the first sleep request; the number of runs, 0 for none.
    int runsUntilSleep(int32_t run, int limit = 100) {
        const int32_t before = host->sleepRequests();
        for (int i = 1; i <= limit; ++i) {
            host->process(0, run);
            if (host->sleepRequests() > before) {
                return i;
            }
        }
        return 0;
    }
    std::unique_ptr<qnhost::HostedModule> host;
    TwoInOneOut* module = nullptr;
};

TEST(RunSleepModule, OpenInstallsTheModulesProcessFunction) {
    Opened f;
    EXPECT_EQ(f.host->processChanges(), 1);
    f.host->process(7, 9);
    ASSERT_EQ(f.module->runs.size(), 1u);
    EXPECT_EQ(f.module->runs[0], (std::pair{7, 9}));
}

TEST(RunSleepModule, OutputAnnouncesTheStrongestInputStateAtTheCurrentClock) {
    struct Step {
        int32_t slot;
        PlugState state;
        PlugState announced;
    };
    // oneShot lasts only for its own event; any value of 2 or more counts as streaming.
    const Step steps[] = {
        {0, idle, idle},         {1, oneShot, oneShot}, {0, idle, idle}, {1, streaming, streaming},
        {0, oneShot, streaming}, {1, idle, idle},       {0, 3, 3}};
    Opened f;
    int32_t clock = 1000;
    for (const Step& step : steps) {
        f.host->setSampleClock(clock += 17);
        f.host->clearRequests();
        f.host->sendPinStatus(step.slot, step.state);
        std::vector<qnhost::Request> announcements;
        for (const qnhost::Request& request : f.host->requests()) {
            if (request.code == hostPinStatus) {
                announcements.push_back(request);
            }
        }
        ASSERT_EQ(announcements.size(), 1u) << "slot " << step.slot << " state " << step.state;
        EXPECT_EQ(announcements[0].index, 2);
        EXPECT_EQ(announcements[0].value, step.announced);
        EXPECT_EQ(announcements[0].ptr, clock);
    }
}

TEST(RunSleepModule, AsksToSleepOnceABlockIsDoneAfterTheInputsStopStreaming) {
    struct Case {
        int32_t blockSize;  // 0: the default of 1024
        int32_t run;
        int firstSleepRun;
    };
    // The countdown starts at the block size and the request comes with the run that takes
    // it to 0 or below: 1024 / 256 = 4 runs; 1024 / 100 = 10.24, so the 11th run.
    const Case cases[] = {{0, 256, 4}, {0, 100, 11}, {64, 64, 1}, {64, 16, 4}};
    for (const Case& test : cases) {
        Opened f;
        if (test.blockSize > 0) {
            f.host->setBlockSize(test.blockSize);
        }
        f.host->sendPinStatus(0, idle);
        EXPECT_EQ(f.runsUntilSleep(test.run), test.firstSleepRun) << "run " << test.run;
        // Asleep, every further run asks again, and still processes its samples.
        const size_t processed = f.module->runs.size();
        EXPECT_EQ(f.runsUntilSleep(test.run), 1);
        EXPECT_EQ(f.module->runs.size(), processed + 1);
        // A new status event restarts the countdown from a full block.
        f.host->sendPinStatus(1, oneShot);
        EXPECT_EQ(f.runsUntilSleep(test.run), test.firstSleepRun) << "run " << test.run;
        // hostSleep uses none of its arguments: each goes out as 0, null and 0.0.
        std::vector<qnhost::Request> sleeps;
        for (const qnhost::Request& request : f.host->requests()) {
            if (request.code == hostSleep) {
                sleeps.push_back(request);
            }
        }
        EXPECT_EQ(sleeps,
                  std::vector<qnhost::Request>(3, qnhost::Request{hostSleep, 0, 0, 0, 0.0f}));
    }
}

TEST(RunSleepModule, BlockSizeZeroSleepsAtTheFirstRunEvenOfNoSamples) {
    Opened f;
    f.host->setBlockSize(0);
    f.host->sendPinStatus(1, idle);
    EXPECT_EQ(f.runsUntilSleep(0), 1);
}

TEST(RunSleepModule, AStreamingInputKeepsItRunning) {
    Opened f;
    f.host->sendPinStatus(0, idle);
    f.host->sendPinStatus(1, streaming);
    EXPECT_EQ(f.runsUntilSleep(256, 20), 0);
    // Back to idle: one block more, then sleep.
    f.host->sendPinStatus(1, idle);
    EXPECT_EQ(f.runsUntilSleep(512), 2);
}

TEST(RunSleepModule, CountdownDoesNotWrapAroundOnHugeRuns) {
    Opened f;
    f.host->sendPinStatus(0, idle);
    // Straight through the record: runs far beyond the host's blocks, which this module's
    // process function never touches.
    PlugRecord* record = f.host->record();
    for (int i = 1; i <= 4; ++i) {
        record->process(record->object, 0, INT_MAX);
        EXPECT_EQ(f.host->sleepRequests(), i);
    }
}

TEST(RunSleepModule, AHostCountingFewerPinsGetsNoAnnouncementOnTheMissingOutput) {
    qnhost::HostOptions options;
    options.pinCount = 2;  // the inputs only
    Opened f(options);
    f.host->clearRequests();
    f.host->sendPinStatus(0, streaming);
    for (const qnhost::Request& request : f.host->requests()) {
        EXPECT_NE(request.code, hostPinStatus);
    }
    f.host->sendPinStatus(0, idle);
    EXPECT_EQ(f.runsUntilSleep(1024), 1);
}

}  // namespace
