// The host library's own promises: value pins written by their type and width, and the event
// queue delivered at its time stamps by run(). Driven with a scripted module that records what
// reaches it, and with the gate and splitter fixtures through dlopen.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <qn/host_callback.h>
#include "hosted_module.h"
#include "plugin_library.h"
#include "plugin_paths.h"

namespace {

using qnhost::HostedModule;
using qnhost::HostError;
using qnhost::PinValue;
using qnhost::PluginLibrary;

// What reached the scripted module: a process call or an event, at which clock.
struct Seen {
    // Only the fields for its kind are filled; the rest keep their defaults.
    char kind;  // 'p' process, 'e' event
    int32_t clock;
    int32_t bufferClock = 0;  // for 'p'
    int32_t offset = 0;       // for 'p'
    int32_t count = 0;        // for 'p'
    EventRecord event{};      // for 'e'
};

// A module written straight against the C records: no pins, and scripts for what it does
// inside its process and event entries. One lives at a time.
struct ScriptedModule {
    // makeScripted fills this record; the host is told to report to it, and its object field
    // points back at this module.
    PlugRecord record{};
    HostCallback host = nullptr;
    std::vector<Seen> seen;
    std::function<void()> onProcess;
    std::function<void(const EventRecord&)> onEvent;

    intptr_t ask(int32_t request, int32_t index = 0, void* ptr = nullptr) {
        // Every request passes this module's own record, so the host can tell which module is
        // asking; the unused arguments are zero.
        return host(&record, request, index, 0, ptr, 0.0f);
    }
    int32_t clock() { return static_cast<int32_t>(ask(hostSampleClock)); }
    // Queues from a record on its own stack, which it spoils as soon as the host has answered.
    intptr_t queue(int32_t timeStamp, int32_t type, intptr_t extra, int32_t value = 0) {
        // Each field gets its own value, so a field that is dropped, narrowed or moved shows up in
        // the delivered copy.
        EventRecord event{timeStamp, type, value, 0x7ABCDEF1, extra, 0x55AA55AA};
        const intptr_t answer = ask(hostAddEvent, 0, &event);
        // Overwriting the record after hostAddEvent returns means the host must have copied it
        // during the call; DeliversTheRecordAsQueued checks this.
        std::memset(&event, 0xEE, sizeof event);
        return answer;
    }
};

// makeScripted and the C entry points get no pointer to the fixture, so they reach the current
// module through this global, set by make().
ScriptedModule* scripted = nullptr;

QN_CDECL intptr_t scriptedDispatcher(PlugRecord*, int32_t opcode, int32_t, int32_t, void*, float) {
    // Only plugClose is answered with 1; every other opcode gets 0.
    return opcode == plugClose ? 1 : 0;
}

QN_CDECL void scriptedProcess(void*, int32_t bufferOffset, int32_t sampleCount) {
    // The sample clock and buffer clock are asked for from inside the call, so they are what the
    // host reports to the module at that moment.
    scripted->seen.push_back({'p', scripted->clock(),
                              static_cast<int32_t>(scripted->ask(hostPinBufferClock)), bufferOffset,
                              sampleCount});
    if (scripted->onProcess) {
        scripted->onProcess();
    }
}

QN_CDECL void scriptedEvent(void*, const EventRecord* event) {
    // The event is copied by value, so whatever happens to the host's record after this entry
    // returns, the copy is unaffected.
    scripted->seen.push_back({'e', scripted->clock(), 0, 0, 0, *event});
    if (scripted->onEvent) {
        scripted->onEvent(*event);
    }
}

QN_CDECL PlugRecord* makeScripted(int32_t, int32_t, HostCallback callback, void* hostHandle) {
    scripted->host = callback;
    scripted->record.magic = QN_PLUG_MAGIC;
    scripted->record.version = QN_PLUG_VERSION;
    scripted->record.hostHandle = hostHandle;
    scripted->record.object = scripted;
    scripted->record.dispatcher = &scriptedDispatcher;
    scripted->record.process = &scriptedProcess;
    scripted->record.eventHandler = &scriptedEvent;
    return &scripted->record;
}

class EventQueueTest : public testing::Test {
  protected:
    // scripted must point at this fixture's module before create(), because create() calls
    // makeScripted, which reads it.
    std::unique_ptr<HostedModule> make(int32_t eventCapacity = 1024) {
        scripted = &module;
        qnhost::HostOptions options;
        options.eventCapacity = eventCapacity;
        return HostedModule::create(&makeScripted, options);
    }
    // Clears the global so that no entry point can reach a destroyed module after the test.
    ~EventQueueTest() override { scripted = nullptr; }

    static Seen processed(int32_t clock, int32_t bufferClock, int32_t offset, int32_t count) {
        return {'p', clock, bufferClock, offset, count, {}};
    }
    // Only the fields meaningful for each kind are compared; for events these are the time stamp
    // and extra, the two fields delivered() sets.
    static void expectSame(const std::vector<Seen>& seen, const std::vector<Seen>& expected) {
        ASSERT_EQ(seen.size(), expected.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "step " << i);
            EXPECT_EQ(seen[i].kind, expected[i].kind);
            EXPECT_EQ(seen[i].clock, expected[i].clock);
            if (expected[i].kind == 'p') {
                EXPECT_EQ(seen[i].bufferClock, expected[i].bufferClock);
                EXPECT_EQ(seen[i].offset, expected[i].offset);
                EXPECT_EQ(seen[i].count, expected[i].count);
            } else {
                EXPECT_EQ(seen[i].event.timeStamp, expected[i].event.timeStamp);
                EXPECT_EQ(seen[i].event.extra, expected[i].event.extra);
            }
        }
    }
    static Seen delivered(int32_t clock, int32_t timeStamp, intptr_t extra) {
        Seen seen{'e', clock};
        seen.event.timeStamp = timeStamp;
        seen.event.extra = extra;
        return seen;
    }

    ScriptedModule module;
};

// An extra that uses every bit of the pointer-sized field.
const intptr_t kWideExtra = static_cast<intptr_t>(std::numeric_limits<uintptr_t>::max() / 3);

TEST_F(EventQueueTest, RunsAreSplitSoThatEachEventLandsBeforeTheSampleItNames) {
    auto host = make();
    // Trace: position 100 is clock 0. The module processes 2 samples, gets the event at 2,
    // processes 3, gets both events at 5 in the order they were queued, then processes the last
    // 11. That makes 3 process calls, and the event at 20 stays queued.
    module.queue(5, eventCall, kWideExtra);
    module.queue(2, eventType2, 7);
    module.queue(5, eventCall, 8);  // the same time: after the one that came first
    module.queue(20, eventCall, 9);
    const int32_t calls = host->run(100, 16);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(host->getSampleClock(), 16);
    // Position 100 is clock 0 throughout the run: the buffer clock is -100.
    expectSame(module.seen,
               {processed(0, -100, 100, 2), delivered(2, 2, 7), processed(2, -100, 102, 3),
                delivered(5, 5, kWideExtra), delivered(5, 5, 8), processed(5, -100, 105, 11)});
    ASSERT_EQ(host->queuedEvents().size(), 1u);

    module.seen.clear();
    host->run(0, 8);
    // Position 0 now holds clock 16, so the buffer clock is 16. Four samples (16 to 19) are
    // processed, then the event at 20 arrives, then 20 to 23 are processed.
    expectSame(module.seen,
               {processed(16, 16, 0, 4), delivered(20, 20, 9), processed(20, 16, 4, 4)});
}

TEST_F(EventQueueTest, DeliversTheRecordAsQueuedThoughTheModuleSpoiledItsOwn) {
    auto host = make();
    // A value of -77 checks that the sign survives the copy.
    module.queue(0, eventCall, kWideExtra, -77);
    host->run(0, 1);
    ASSERT_EQ(module.seen.size(), 2u);
    const EventRecord& event = module.seen[0].event;
    EXPECT_EQ(event.timeStamp, 0);
    EXPECT_EQ(event.type, eventCall);
    EXPECT_EQ(event.value, -77);
    EXPECT_EQ(event.shortValue, 0x7ABCDEF1);
    EXPECT_EQ(event.extra, kWideExtra);
    EXPECT_EQ(event.reserved, 0x55AA55AA);
}

TEST_F(EventQueueTest, EventsForAnEarlierTimeComeBeforeTheNextRunInTimeOrder) {
    auto host = make();
    // Events stamped at or before the current clock are all delivered at clock 1000, before the
    // first process call, sorted by time stamp rather than by the order they were queued.
    host->setSampleClock(1000);
    module.queue(1000, eventCall, 3);
    module.queue(999, eventCall, 2);
    module.queue(10, eventCall, 1);
    host->run(0, 4);
    expectSame(module.seen, {delivered(1000, 10, 1), delivered(1000, 999, 2),
                             delivered(1000, 1000, 3), processed(1000, 1000, 0, 4)});
}

TEST_F(EventQueueTest, TimeStampsCountAcrossTheWrapOfTheClock) {
    auto host = make();
    // From max - 1 the clock runs max - 1, max, min, min + 1. That is 3 samples before the event,
    // leaving 5 of the 8 after it.
    host->setSampleClock(std::numeric_limits<int32_t>::max() - 1);
    const int32_t afterWrap = std::numeric_limits<int32_t>::min() + 1;  // 3 samples on
    module.queue(afterWrap, eventCall, 1);
    host->run(0, 8);
    ASSERT_EQ(module.seen.size(), 3u);
    EXPECT_EQ(module.seen[0].count, 3);
    EXPECT_EQ(module.seen[1].clock, afterWrap);
    EXPECT_EQ(module.seen[2].count, 5);
}

TEST_F(EventQueueTest, AModuleMayQueueFromInsideADeliveredEvent) {
    auto host = make();
    // Each delivery asks for the clock and queues a follow-up: one for now, then one later.
    module.onEvent = [this](const EventRecord& event) {
        // The follow-up for now is delivered at once, before any more processing. The one stamped
        // clock + 3 splits the rest: after the event at 4, samples 4 to 6 are processed, then the
        // event at 7, then 7 to 9.
        if (event.extra == 1) {
            module.queue(module.clock(), eventCall, 2);
        } else if (event.extra == 2) {
            module.queue(module.clock() + 3, eventCall, 3);
        }
    };
    module.queue(4, eventCall, 1);
    host->run(0, 10);
    expectSame(module.seen, {processed(0, 0, 0, 4), delivered(4, 4, 1), delivered(4, 4, 2),
                             processed(4, 0, 4, 3), delivered(7, 7, 3), processed(7, 0, 7, 3)});
}

TEST_F(EventQueueTest, AModuleThatSleptIsCalledAgainOnceAnEventReachesIt) {
    auto host = make();
    // Every process call asks to sleep. The first run calls the module once. The second run wakes
    // it only at the event at 6, so its one call starts at clock 6. kIgnored calls it despite the
    // sleep. The last run, with no event due, makes no call.
    module.onProcess = [this] { module.ask(hostSleep); };
    module.queue(6, eventCall, 1);
    EXPECT_EQ(host->run(0, 4), 1);
    EXPECT_EQ(host->run(4, 4), 1) << "asleep until the event at 6, called again from there";
    EXPECT_EQ(module.seen.back().clock, 6);
    EXPECT_EQ(host->run(8, 4, qnhost::SleepRule::kIgnored), 1);
    EXPECT_EQ(host->run(12, 4), 0);
}

TEST_F(EventQueueTest, TheQueueHasItsRoomBeforeTheModuleQueues) {
    auto host = make(4);
    // The queue's storage exists at creation: the pointer taken now must still hold after four
    // events fill it to capacity.
    const EventRecord* room = host->queuedEvents().data();
    ASSERT_NE(room, nullptr);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(module.queue(100 + i, eventCall, i), 1);
    }
    EXPECT_EQ(host->queuedEvents().data(), room) << "queuing moved the queue: it allocated";
}

// A full queue refuses an event (hostAddEvent answers 0); a module that asks again in the same
// call ignores the refusal, and is told in which call.
TEST_F(EventQueueTest, AModuleThatFloodsTheQueueIsToldInWhichCall) {
    // flood queues six events into room for four: the fifth is refused, and queuing the sixth
    // after that refusal raises HostError. The message names the capacity and the kind of call it
    // came from.
    struct Case {
        const char* call;
        std::function<void(ScriptedModule&)> arrange;
    };
    const auto flood = [](ScriptedModule& m) {
        for (int32_t i = 0; i < 6; ++i) {
            m.queue(1000 + i, eventCall, i);
        }
    };
    const std::vector<Case> cases{
        {"in a process call", [&](ScriptedModule& m) { m.onProcess = [&m, flood] { flood(m); }; }},
        {"in the delivery of an eventCall event",
         [&](ScriptedModule& m) {
             // The eventCall queued here is what gets the delivery started; flood then runs inside
             // its delivery.
             m.onEvent = [&m, flood](const EventRecord&) { flood(m); };
             m.queue(0, eventCall, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // Each case gets a fresh module, so hooks set by the previous case do not carry over.
        module = ScriptedModule{};
        auto host = make(4);
        c.arrange(module);
        try {
            host->run(0, 8);
            ADD_FAILURE() << "no HostError";
        } catch (const HostError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find("more than 4 events"), std::string::npos) << message;
            EXPECT_NE(message.find(c.call), std::string::npos) << message;
        }
        // The four accepted events are still queued after the error.
        EXPECT_EQ(host->queuedEvents().size(), 4u);
    }
}

TEST_F(EventQueueTest, AModuleThatHeedsTheRefusalGoesOn) {
    auto host = make(4);
    std::vector<intptr_t> answers;
    // Trace: the first run accepts four and the fifth is refused. The events stamped 1000 and
    // later are not yet due at the second run, so the queue is still full and its first attempt is
    // refused too, giving {1, 1, 1, 1, 0, 0}.
    module.onProcess = [this, &answers] {
        for (int32_t i = 0; i < 6; ++i) {
            answers.push_back(module.queue(1000 + i, eventCall, i));
            if (answers.back() == 0) {
                break;  // refused: no more in this call
            }
        }
    };
    EXPECT_NO_THROW(host->run(0, 8));
    EXPECT_NO_THROW(host->run(8, 8));
    EXPECT_EQ(answers, (std::vector<intptr_t>{1, 1, 1, 1, 0, 0}));
    EXPECT_EQ(host->queuedEvents().size(), 4u);
}

TEST_F(EventQueueTest, AModuleThatKeepsQueuingForThePresentEndsInAnError) {
    auto host = make(16);
    // Each delivery frees the place the new event takes, so the queue never fills. The host stops
    // instead once it has delivered as many events at one clock as the queue can hold, here 16.
    module.onEvent = [this](const EventRecord&) { module.queue(module.clock(), eventCall, 0); };
    module.queue(0, eventCall, 0);
    try {
        host->run(0, 8);
        ADD_FAILURE() << "no HostError";
    } catch (const HostError& error) {
        EXPECT_NE(std::string(error.what()).find("16 delivered at sample clock 0"),
                  std::string::npos)
            << error.what();
    }
    EXPECT_EQ(module.seen.size(), 16u) << "delivered up to the queue's room, then stopped";
}

// The gate fixture moves its output only from scheduled calls: Period 10, High 3 makes the
// gate 1 at positions 0-2, 10-12, 20-22, ... of the clock, however the host cuts its runs.
TEST(HostedModuleEvents, AGateMadeByScheduledCallsHasItsPeriod) {
    auto library = PluginLibrary::load(qntest::testPluginPath("qn_test_gate"));
    // Run lengths of 64, 7 and 1 cut the same clock differently. With 7, the last run starts at 63
    // and ends at 69, so gate holds 70 samples.
    for (const int32_t run : {64, 7, 1}) {
        SCOPED_TRACE(testing::Message() << "runs of " << run);
        auto host = HostedModule::create(library->makeModule());
        ASSERT_NE(host, nullptr);
        host->open();
        // Slot 0 takes the float Period and slot 1 the int32 High, as the comment above the test
        // names them.
        host->setPinValue(0, PinValue(10.0f));
        host->setPinValue(1, PinValue(int32_t{3}));
        std::vector<float> gate;
        for (int32_t at = 0; at < 64; at += run) {
            host->run(at, run);
            const auto block = host->block(2);
            // The host runs at block position at, so this run's samples sit at at through at + run
            // - 1 of block 2.
            gate.insert(gate.end(), block.begin() + at, block.begin() + at + run);
        }
        for (size_t i = 0; i < gate.size(); ++i) {
            EXPECT_EQ(gate[i], i % 10 < 3 ? 1.0f : 0.0f) << "sample " << i;
        }
    }
}

// The splitter's value variables sit at offset 4 of 16-byte cells of canary bytes 0xA5.
constexpr unsigned char kCanary = 0xA5;
// The cell starts 4 bytes before the variable and is 16 bytes long, so the bytes checked run from
// -4 to 11 around it.
constexpr size_t kCellBefore = 4;
constexpr size_t kCellAfter = 12;  // bytes from the variable to the end of its cell

testing::AssertionResult canariesIntact(const PinProperties& pin, size_t width) {
    const auto* variable = static_cast<const unsigned char*>(pin.variable);
    for (size_t i = 0; i < kCellBefore + kCellAfter; ++i) {
        const unsigned char byte = variable[static_cast<std::ptrdiff_t>(i) - 4];
        // The first width bytes at the variable may be written; every other byte of the cell must
        // still hold the canary.
        const bool inside = i >= kCellBefore && i < kCellBefore + width;
        if (!inside && byte != kCanary) {
            return testing::AssertionFailure() << "byte " << static_cast<int>(i) - 4 << " of \""
                                               << pin.name << "\" was written";
        }
    }
    return testing::AssertionSuccess();
}

template <typename Value>
Value bytesAt(const PinProperties& pin) {
    // memcpy reads the bytes without assuming they are aligned for Value.
    Value value;
    std::memcpy(&value, pin.variable, sizeof value);
    return value;
}

TEST(HostedModuleValuePins, EachValueIsWrittenAsItsTypeAndNoWider) {
    auto library = PluginLibrary::load(qntest::testPluginPath("qn_test_splitter"));
    auto host = HostedModule::create(library->makeModule());
    ASSERT_NE(host, nullptr);
    host->open();
    const std::vector<PinProperties>& pins = host->descriptions();
    ASSERT_EQ(pins.size(), 11u);

    // At open: the default texts, read as the pins' types.
    EXPECT_EQ(host->pinValue(1), PinValue(0.5f));
    // These values come from the splitter's default texts, read when the module is opened.
    EXPECT_EQ(bytesAt<float>(pins[1]), 0.5f);
    EXPECT_EQ(bytesAt<int16_t>(pins[2]), -300);
    EXPECT_EQ(bytesAt<uint8_t>(pins[3]), 200);
    EXPECT_EQ(bytesAt<int32_t>(pins[4]), 70000);

    struct Case {
        int32_t slot;
        PinValue value;
        size_t width;
    };
    // Values at each type's limits; width is the number of bytes the type occupies.
    const std::vector<Case> cases{
        {1, PinValue(-3.0e38f), 4},       {2, PinValue(int16_t{-32768}), 2},
        {2, PinValue(int16_t{32767}), 2}, {3, PinValue(uint8_t{255}), 1},
        {3, PinValue(uint8_t{0}), 1},     {4, PinValue(std::numeric_limits<int32_t>::min()), 4},
        {4, PinValue(int32_t{-1}), 4},
    };
    for (const Case& c : cases) {
        host->setPinValue(c.slot, c.value);
        EXPECT_EQ(host->pinValue(c.slot), c.value);
        // std::visit gives the address of the alternative the variant holds, so memcmp compares
        // exactly the bytes that value occupies.
        EXPECT_EQ(std::memcmp(pins[static_cast<size_t>(c.slot)].variable,
                              std::visit([](const auto& v) { return static_cast<const void*>(&v); },
                                         c.value),
                              c.width),
                  0)
            << "slot " << c.slot;
    }
    // A width of 0 for slots 5 and 6 requires the whole cell to be untouched, as these pins hold
    // no value.
    const std::vector<std::pair<int32_t, size_t>> widths{{1, 4}, {2, 2}, {3, 1},
                                                         {4, 4}, {5, 0}, {6, 0}};
    for (const auto& [slot, width] : widths) {
        EXPECT_TRUE(canariesIntact(pins[static_cast<size_t>(slot)], width));
    }
    EXPECT_FALSE(host->holdsValue(5)) << "datatype 3 holds no value";
    EXPECT_FALSE(host->holdsValue(0)) << "a sampleStream pin holds a block address";

    // The module sees the values: Values = Steps + Shift + Count = 32767 + 0 - 1.
    host->block(0)[0] = 0.25f;
    // The outputs follow from the last values set: -3.0e38 for the float pin, 32767, 0 and -1 for
    // the others, with 0.25 as the input sample.
    host->run(0, 1);
    EXPECT_EQ(host->block(10)[0], 32766.0f);
    EXPECT_EQ(host->block(9)[0], 0.25f * -3.0e38f);
    EXPECT_EQ(host->block(7)[0], 0.25f);
    EXPECT_EQ(host->block(8)[0], -0.25f);
}

TEST(HostedModuleValuePins, RefusesAValueOfAnotherTypeAndABlockForAValuePin) {
    auto library = PluginLibrary::load(qntest::testPluginPath("qn_test_splitter"));
    auto host = HostedModule::create(library->makeModule());
    ASSERT_NE(host, nullptr);
    host->open();
    // No widening: an int32 value is refused by an int16 pin, even when it would fit.
    EXPECT_THROW(host->setPinValue(2, PinValue(int32_t{5})), HostError) << "int16Value pin";
    EXPECT_THROW(host->setPinValue(0, PinValue(1.0f)), HostError) << "sampleStream pin";
    EXPECT_THROW(host->setPinValue(5, PinValue(int32_t{1})), HostError) << "datatype 3";
    std::vector<float> samples(8);
    // The canary check confirms that the refused setPinBlock left the bytes around slot 3's
    // one-byte variable untouched.
    EXPECT_THROW(host->setPinBlock(3, samples.data()), HostError);
    EXPECT_TRUE(canariesIntact(host->descriptions()[3], 1));
}

// Texts as read for each type: the type's whole range and nothing beyond or beside it.
TEST(PinValueText, ReadsEachTypeWithinItsRangeOnly) {
    // A float that overflows, such as 3.5e38, is refused rather than read as infinity.
    // sampleStream and datatype 3 read no text at all.
    struct Case {
        PinDatatype datatype;
        const char* text;
        std::optional<PinValue> value;
    };
    const std::vector<Case> cases{
        {int16Value, "-32768", PinValue(int16_t{-32768})},
        {int16Value, "+32767", PinValue(int16_t{32767})},
        {int16Value, "32768", std::nullopt},
        {int16Value, "1.5", std::nullopt},
        {int16Value, " 5", std::nullopt},
        {int16Value, "5 ", std::nullopt},
        {int16Value, "", std::nullopt},
        {byteValue, "255", PinValue(uint8_t{255})},
        {byteValue, "0", PinValue(uint8_t{0})},
        {byteValue, "256", std::nullopt},
        {byteValue, "-1", std::nullopt},
        {int32Value, "-2147483648", PinValue(std::numeric_limits<int32_t>::min())},
        {int32Value, "2147483648", std::nullopt},
        {int32Value, "0x10", std::nullopt},
        {floatValue, "0.1", PinValue(0.1f)},
        {floatValue, "-2.5e3", PinValue(-2500.0f)},
        {floatValue, "3.4e38", PinValue(3.4e38f)},
        {floatValue, "3.5e38", std::nullopt},
        {floatValue, "nan", std::nullopt},
        {floatValue, "inf", std::nullopt},
        {floatValue, "1,5", std::nullopt},
        {sampleStream, "1", std::nullopt},
        {3, "1", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qnhost::readPinValue(c.datatype, c.text), c.value)
            << qnhost::datatypeName(c.datatype) << " \"" << c.text << "\"";
    }
    for (const PinValue value : {PinValue(0.1f), PinValue(-3.0e38f), PinValue(int16_t{-7}),
                                 PinValue(uint8_t{200}), PinValue(int32_t{123456789})}) {
        // Formatting and reading back gives the same value, so the text written for a float has
        // enough digits to return exactly that float, 0.1f included.
        EXPECT_EQ(qnhost::readPinValue(qnhost::datatypeOf(value), qnhost::formatPinValue(value)),
                  value)
            << qnhost::formatPinValue(value);
    }
}

}  // namespace
