#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "test_module.h"

using qntest::Call;
using qntest::callLog;
using qntest::Fixture;
using qntest::request;

namespace {

TEST(ModuleBase, ConstructionFillsTheRecordAndAsksNothing) {
    Fixture f;
    const PlugRecord* record = f.host->record();
    unsigned char bytes[4];
    // The magic is checked byte by byte in memory order, lowest byte first, as well as as one
    // word.
    std::memcpy(bytes, &record->magic, 4);
    EXPECT_EQ(bytes[0], 0x4C);
    EXPECT_EQ(bytes[1], 0x50);
    EXPECT_EQ(bytes[2], 0x4E);
    EXPECT_EQ(bytes[3], 0x51);
    EXPECT_EQ(record->magic, 0x514E504C);
    EXPECT_EQ(record->version, 1);
    EXPECT_EQ(record->hostHandle, f.host.get());
    EXPECT_EQ(record->object, static_cast<QNModule_base*>(f.module));
    EXPECT_EQ(record->reserved16, 0);
    for (int32_t word : record->reserved32) {
        EXPECT_EQ(word, 0);
    }
    EXPECT_EQ(record->process, &emptyProcess);
    EXPECT_EQ(record->dispatcher, &dispatcherEntry);
    EXPECT_EQ(record->eventHandler, &eventEntry);
    // The default rate is compared as raw bits, so it must match exactly and not just numerically.
    EXPECT_EQ(std::bit_cast<uint32_t>(f.module->getSampleRate()), 0x472C4400u);
    EXPECT_EQ(f.module->getBlockSize(), 1024);
    const CallDescriptor current = f.module->getProcessFunction();
    EXPECT_EQ(current.entry, &emptyProcess);
    EXPECT_EQ(current.adjustment, 0);
    EXPECT_EQ(current.reservedA, 0);
    EXPECT_EQ(current.reservedB, 0);
    // Construction only fills in the record; the host has received no request at all.
    EXPECT_TRUE(f.host->requests().empty());
    EXPECT_EQ(f.module->getPinCount(), 0);
}

TEST(ModuleBase, OpcodesOutsideTheTableAnswerZeroAndCallNothing) {
    Fixture f;
    // Each of these opcodes answers 0, reaches no hook, sends no request and leaves the block size
    // at its default.
    for (int32_t opcode : {4, 5, 7, 9, 10, 11, 14, 15, 100, -1, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(opcode);
        EXPECT_EQ(f.host->dispatch(opcode, 3, 4, nullptr, 1.5f), 0);
    }
    EXPECT_TRUE(callLog().empty());
    EXPECT_TRUE(f.host->requests().empty());
    EXPECT_EQ(f.module->getBlockSize(), 1024);
}

TEST(ModuleBase, SampleRateComesFromTheFloatAndBlockSizeFromValue) {
    Fixture f;
    // The rate comes from the float argument and the block size from value. The index, and for the
    // block size the float, are ignored.
    EXPECT_EQ(f.host->dispatch(plugSetSampleRate, 7, 12345, nullptr, 48000.0f), 0);
    EXPECT_EQ(f.host->dispatch(plugSetBlockSize, 7, 256, nullptr, 99.0f), 0);
    EXPECT_EQ(f.module->getSampleRate(), 48000.0f);
    EXPECT_EQ(f.module->getBlockSize(), 256);
    EXPECT_EQ(callLog(), (std::vector<Call>{{"setSampleRate", {0x473B8000 /* 48000.0f */}},
                                            {"setBlockSize", {256}}}));
}

// Whatever the host sets is stored as it came, bit for bit: no range test, no correction.
TEST(ModuleBase, RateAndBlockSizeAreStoredWithoutAnyCheck) {
    // These are compared through bit_cast, because a float comparison would treat -0.0 as equal to
    // 0.0 and a NaN as unequal to itself.
    const uint32_t rateBits[] = {0x00000000u,
                                 0x80000000u /* -0.0 */,
                                 0x00000001u /* denormal */,
                                 0xC7000000u /* -32768 */,
                                 0x7F800000u /* infinity */,
                                 0x7FC01234u /* NaN with a payload */};
    for (const uint32_t bits : rateBits) {
        // A fresh Fixture per value means each check starts from the defaults.
        Fixture f;
        f.host->dispatch(plugSetSampleRate, 0, 0, nullptr, std::bit_cast<float>(bits));
        EXPECT_EQ(std::bit_cast<uint32_t>(f.module->getSampleRate()), bits) << std::hex << bits;
    }
    for (const int32_t size : {0, 1, -1, INT32_MIN, INT32_MAX}) {
        Fixture f;
        f.host->dispatch(plugSetBlockSize, 0, size);
        EXPECT_EQ(f.module->getBlockSize(), size);
    }
}

TEST(ModuleBase, Command8PassesOnlyPositiveIndices) {
    struct Case {
        int32_t index;
        std::vector<Call> calls;
    };
    // onCommand8 runs for every index, while onCommand8Index runs only when the index is above
    // zero.
    const Case cases[] = {
        {0, {{"onCommand8", {}}}},
        {-1, {{"onCommand8", {}}}},
        {INT32_MIN, {{"onCommand8", {}}}},
        {1, {{"onCommand8", {}}, {"onCommand8Index", {1}}}},
        {3, {{"onCommand8", {}}, {"onCommand8Index", {3}}}},
        {INT32_MAX, {{"onCommand8", {}}, {"onCommand8Index", {INT32_MAX}}}},
    };
    for (const Case& c : cases) {
        Fixture f;
        // value, ptr and opt are not this opcode's: whatever they hold changes nothing
        EXPECT_EQ(f.host->dispatch(plugCommand8, c.index, -7, f.module, 2.5f), 0);
        EXPECT_EQ(callLog(), c.calls) << "index " << c.index;
    }
}

TEST(ModuleBase, Command12PassesValueIndexPtrInThatOrder) {
    Fixture f;
    int anchor = 0;
    // The index 5, value 9 and pointer reach onCommand12 as value, index, pointer. The float
    // argument is dropped.
    EXPECT_EQ(f.host->dispatch(plugCommand12, 5, 9, &anchor, 2.0f), 0);
    EXPECT_EQ(callLog(),
              (std::vector<Call>{{"onCommand12", {9, 5, reinterpret_cast<intptr_t>(&anchor)}}}));
}

TEST(ModuleBase, PinPropertiesReachTheModuleUnclearedAndAnswerOneOrZero) {
    Fixture f;
    f.module->descriptions = {qntest::description(sampleStream)};
    PinProperties record;
    // The record is filled with 0xA5, so any field the dispatcher or module writes shows up as a
    // difference.
    std::memset(&record, 0xA5, sizeof record);
    // With one pin description, index 0 answers 1. Index 1, index -1 and a null record all answer
    // 0.
    EXPECT_EQ(f.host->dispatch(plugGetPinProperties, 0, 0, &record), 1);
    ASSERT_EQ(f.module->seenRecords.size(), 1u);
    PinProperties pattern;
    std::memset(&pattern, 0xA5, sizeof pattern);
    // The module sees the record exactly as the host filled it, so nothing cleared it on the way
    // in.
    EXPECT_EQ(std::memcmp(&f.module->seenRecords[0], &pattern, sizeof pattern), 0);
    EXPECT_EQ(record.reservedA, pattern.reservedA);  // not written by the module
    EXPECT_EQ(f.host->dispatch(plugGetPinProperties, 1, 0, &record), 0);
    EXPECT_EQ(f.host->dispatch(plugGetPinProperties, -1, 0, &record), 0);
    // A host that passes no record is refused instead of crashing the module.
    EXPECT_EQ(f.host->dispatch(plugGetPinProperties, 0, 0, nullptr), 0);
}

TEST(ModuleBase, ProcessInfoIsOneLibraryWideRecord) {
    Fixture a;
    Fixture b;
    // Two instances get the same ProcessInfo address, so the record is shared across the library.
    const intptr_t fromA = a.host->dispatch(plugGetProcessInfo);
    const intptr_t fromB = b.host->dispatch(plugGetProcessInfo);
    ASSERT_NE(fromA, 0);
    EXPECT_EQ(fromA, fromB);
    const auto* info = reinterpret_cast<const ProcessInfo*>(fromB);
    EXPECT_EQ(info->structVersion, 1);
    EXPECT_EQ(info->descriptorSize, 16);
    EXPECT_EQ(info->reserved, 0);
    ASSERT_NE(info->processFunction, nullptr);
    // After B's request the shared record's descriptor follows B, so installing in B shows there
    // while A's own descriptor stays unchanged.
    EXPECT_EQ(info->processFunction->entry, b.module->getProcessFunction().entry);
    // The third word names B's own descriptor: installing a function in B shows there.
    const CallDescriptor run = qn::processFunction<qntest::TestModule, &qntest::TestModule::run>();
    b.module->setProcessFunction(run);
    EXPECT_EQ(info->processFunction->entry, run.entry);
    EXPECT_NE(a.module->getProcessFunction().entry, run.entry);
}

// What the host sees of an installed process function, read back through ProcessInfo.
TEST(ModuleBase, AnInstalledProcessFunctionIsItsEntryAndThreeZeroWords) {
    // The installed descriptor becomes the record's process entry. Calling process(3, 5) through
    // the host reaches run with those same two numbers.
    const CallDescriptor run = qn::processFunction<qntest::TestModule, &qntest::TestModule::run>();
    Fixture f;
    f.module->setProcessFunction(run);
    const auto* info = reinterpret_cast<const ProcessInfo*>(f.host->dispatch(plugGetProcessInfo));
    ASSERT_NE(info, nullptr);
    const CallDescriptor& installed = *info->processFunction;
    EXPECT_NE(installed.entry, nullptr);
    EXPECT_EQ(installed.entry, f.host->record()->process);
    EXPECT_EQ(installed.adjustment, 0);
    EXPECT_EQ(installed.reservedA, 0);
    EXPECT_EQ(installed.reservedB, 0);
    f.host->process(3, 5);
    EXPECT_EQ(f.module->runs, (std::vector<std::pair<int32_t, int32_t>>{{3, 5}}));

    // A call scheduled through an event is described as (entry, 0, 0, -1).
    const CallDescriptor call =
        qn::scheduledCall<qntest::TestModule, &qntest::TestModule::scheduledOperation>();
    EXPECT_NE(call.entry, nullptr);
    EXPECT_EQ(call.adjustment, 0);
    EXPECT_EQ(call.reservedA, 0);
    EXPECT_EQ(call.reservedB, -1);
}

// A second process entry distinct from emptyProcess, so that a real change of entry can be made.
void QN_CDECL otherProcess(void*, int32_t, int32_t) {}

TEST(ModuleBase, SetProcessFunctionTellsTheHostOnlyAboutRealChanges) {
    Fixture f;
    PlugProcessEntry processSeenByHost = nullptr;
    // The responder reads the record's process entry at the moment the change request arrives.
    // This is how the test can tell whether the record was updated before the host was told.
    f.host->setResponder([&](const qnhost::Request& r) -> std::optional<intptr_t> {
        if (r.code == hostProcessChanged) {
            processSeenByHost = f.host->record()->process;
        }
        return std::nullopt;
    });

    // The default descriptor again counts as no change and sends nothing.
    f.module->setProcessFunction(CallDescriptor{&emptyProcess, 0, 0, 0});
    EXPECT_TRUE(f.host->requests().empty()) << "equal descriptor: nothing sent";

    // A change in reservedB alone is enough to count as a change and be sent.
    f.module->setProcessFunction(CallDescriptor{&emptyProcess, 0, 0, 1});
    EXPECT_EQ(f.host->requests(), std::vector<qnhost::Request>{request(hostProcessChanged)});
    EXPECT_EQ(f.module->getProcessFunction().reservedB, 1);

    f.module->setProcessFunction(CallDescriptor{&otherProcess, 0, 0, 0});
    EXPECT_EQ(f.host->requests().size(), 2u);
    EXPECT_EQ(processSeenByHost, &otherProcess) << "the record changes before the host is told";
    EXPECT_EQ(f.host->record()->process, &otherProcess);
}

TEST(ModuleBase, DescriptorEquality) {
    struct Case {
        CallDescriptor a, b;
        bool equal;
    };
    // Two descriptors whose entries are both null count as equal, whatever their other words hold.
    // Otherwise all four words must match.
    const Case cases[] = {
        {{&otherProcess, 0, 0, 0}, {&otherProcess, 0, 0, 0}, true},
        {{&otherProcess, 0, 0, 0}, {&emptyProcess, 0, 0, 0}, false},
        {{&otherProcess, 1, 0, 0}, {&otherProcess, 0, 0, 0}, false},
        {{&otherProcess, 0, 1, 0}, {&otherProcess, 0, 0, 0}, false},
        {{&otherProcess, 0, 0, -1}, {&otherProcess, 0, 0, 0}, false},
        {{nullptr, 0, 0, -1}, {nullptr, 5, 6, 7}, true},
        {{nullptr, 0, 0, 0}, {&otherProcess, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        // Each pair is also checked in reverse order, so sameCall must be symmetric.
        EXPECT_EQ(qn::sameCall(c.a, c.b), c.equal);
        EXPECT_EQ(qn::sameCall(c.b, c.a), c.equal);
    }
}

TEST(ModuleBase, CloseRunsCloseThenTheDestructorAndAnswersOne) {
    Fixture f;  // never opened: no pins to release
    // Close first calls the module's close hook, then destroys the instance, and answers 1.
    EXPECT_EQ(f.host->close(), 1);
    EXPECT_EQ(callLog(), (std::vector<Call>{{"close", {}}, {"destructor", {}}}));
}

TEST(ModuleBase, WithoutACallbackEveryRequestAnswersZero) {
    // Called without a host callback, and with a handle that is only stored.
    PlugRecord* record = qntest::makeTestModule(0, 1, nullptr, reinterpret_cast<void*>(0x1234));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->hostHandle, reinterpret_cast<void*>(0x1234));
    // The module is reached through the record's object. This is the only way to reach it here,
    // since no Fixture was built.
    auto* module = static_cast<qntest::TestModule*>(QNModule_base::fromObject(record->object));
    EXPECT_EQ(module->getSampleClock(), 0);
    EXPECT_EQ(module->callHost(hostPinCount), 0);
    EXPECT_EQ(module->addEvent(1, eventType2, 2, 3, 4), 0);
    record->dispatcher(record, plugOpen, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(module->getPinCount(), 0);
    // This close answers 1 and destroys the module, so neither record nor module is used after it.
    EXPECT_EQ(record->dispatcher(record, plugClose, 0, 0, nullptr, 0.0f), 1);
}

TEST(ModuleBase, CallHostPassesTheRecordAndArgumentsAndReturnsTheAnswer) {
    Fixture f;
    // Every request answers -77, which proves callHost returns the host's answer unchanged.
    f.host->setResponder([](const qnhost::Request&) { return std::optional<intptr_t>(-77); });
    int anchor = 0;
    EXPECT_EQ(f.module->callHost(42, 1, 2, &anchor, 3.5f), -77);
    EXPECT_EQ(f.host->requests(), std::vector<qnhost::Request>{request(
                                      42, 1, 2, reinterpret_cast<intptr_t>(&anchor), 3.5f)});
}

TEST(ModuleBase, SampleClockIsTheLowThirtyTwoBits) {
    Fixture f;
    f.host->setSampleClock(-5);
    EXPECT_EQ(f.module->getSampleClock(), -5);
    f.host->setSampleClock(INT32_MAX);
    // The host's clock goes from INT32_MAX to 2^31, and its low 32 bits read back as INT32_MIN.
    f.host->advanceSampleClock(1);
    EXPECT_EQ(f.module->getSampleClock(), INT32_MIN);
}

// A module whose operations throw: nothing may unwind into the host.
class ThrowingModule : public QNModule_base {
  public:
    using QNModule_base::QNModule_base;
    // The destructor logs itself, so the close test can show the instance was released even though
    // close threw.
    ~ThrowingModule() override { callLog().push_back({"destructor", {}}); }
    void open() override { throw std::runtime_error("open failed"); }
    void close() override {
        callLog().push_back({"close", {}});
        throw std::runtime_error("close failed");
    }
    void handleEventType2(int32_t, int32_t, int16_t) override { throw 1; }
};

// Allocates the module with new and hands back only its record. A plugClose through the dispatcher
// releases it.
QN_CDECL PlugRecord* makeThrowingModule(int32_t, int32_t, HostCallback callback, void* handle) {
    return (new ThrowingModule(callback, handle))->getPlugRecord();
}

TEST(ModuleBase, ExceptionsStopAtTheCEntries) {
    auto host = qnhost::HostedModule::create(&makeThrowingModule);
    PlugRecord* record = host->record();
    // The dispatcher catches the throw from open and answers 0.
    EXPECT_EQ(record->dispatcher(record, plugOpen, 0, 0, nullptr, 0.0f), 0);
    // A value-initialized event with only its type set, enough to reach handleEventType2.
    EventRecord event{};
    event.type = eventType2;
    EXPECT_NO_THROW(record->eventHandler(record->object, &event));
}

// What a host that asks for fault reports hears: each report copied while its request runs,
// since its record and texts live only that long.
struct HeardFault {
    // The report's size field as sent. Here it is always sizeof(FaultReport).
    int32_t size;
    int32_t entry;
    // The opcode or event type that was running when the exception was thrown, or 0 for a process
    // call.
    int32_t code;
    std::string type;
    std::optional<std::string> message;
    friend bool operator==(const HeardFault&, const HeardFault&) = default;
};

std::vector<HeardFault>& heardFaults() {
    // A function-local static, because faultListener is a plain C function with no context of its
    // own. Each case clears it.
    static std::vector<HeardFault> heard;
    return heard;
}

// It records only fault reports and answers 0 to every request.
intptr_t QN_CDECL faultListener(PlugRecord*, int32_t request, int32_t, int32_t, void* ptr, float) {
    if (request == hostFaultReport) {
        const auto* report = static_cast<const FaultReport*>(ptr);
        // A null type name becomes "" and a null message becomes nullopt. This lets reports
        // compare with ==.
        heardFaults().push_back({report->size, report->entry, report->code,
                                 report->typeName != nullptr ? report->typeName : "",
                                 report->message != nullptr
                                     ? std::optional<std::string>(report->message)
                                     : std::nullopt});
    }
    return 0;
}

// Throws from each kind of entry: the dispatcher (open, close), the event entry (an event of
// type 2), its process function and a scheduled call.
class FaultyModule : public QNModule_base {
  public:
    using QNModule_base::QNModule_base;
    void open() override { throw std::runtime_error("open failed"); }
    void close() override { throw std::logic_error("close failed"); }
    void handleEventType2(int32_t, int32_t, int16_t) override { throw 2; }
    void run(int32_t, int32_t) { throw std::out_of_range("run failed"); }
    // Thrown from a scheduled call, which the host reports as an event of type eventCall.
    void later() { throw std::invalid_argument("later failed"); }
};

TEST(ModuleBase, StoppedExceptionsAreReportedOnlyToAHostThatAsks) {
    // The reports arrive in the order the loop makes its calls: open, event, process, scheduled
    // call, close. Type names are those typeid gives. A thrown int carries no message.
    const std::vector<HeardFault> everyFault{
        {sizeof(FaultReport), faultInDispatcher, plugOpen, typeid(std::runtime_error).name(),
         "open failed"},
        {sizeof(FaultReport), faultInEvent, eventType2, typeid(int).name(), std::nullopt},
        {sizeof(FaultReport), faultInProcess, 0, typeid(std::out_of_range).name(), "run failed"},
        {sizeof(FaultReport), faultInEvent, eventCall, typeid(std::invalid_argument).name(),
         "later failed"},
        {sizeof(FaultReport), faultInDispatcher, plugClose, typeid(std::logic_error).name(),
         "close failed"},
    };
    struct Case {
        const char* name;
        std::vector<int32_t> asks;  // the values sent with plugReportFaults, in turn
        bool hears;
    };
    // Sending 1 turns reports on and a later 0 turns them off again. Every request answers
    // QN_FAULT_REPORT_VERSION.
    const Case cases[] = {
        {"a host that never asks, as any other host", {}, false},
        {"a host that asks", {1}, true},
        {"a host that asks, then stops", {1, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heardFaults().clear();
        // The instance is created with new here and released by the plugClose below.
        PlugRecord* record = (new FaultyModule(&faultListener, nullptr))->getPlugRecord();
        for (const int32_t value : c.asks) {
            EXPECT_EQ(record->dispatcher(record, plugReportFaults, 0, value, nullptr, 0.0f),
                      QN_FAULT_REPORT_VERSION);
        }
        EXPECT_EQ(record->dispatcher(record, plugOpen, 0, 0, nullptr, 0.0f), 0);
        EventRecord event{};
        event.type = eventType2;
        record->eventHandler(record->object, &event);
        // The process and call entries are called directly with the object, as the host would call
        // them.
        qn::processEntry<FaultyModule, &FaultyModule::run>(record->object, 0, 4);
        qn::callEntry<FaultyModule, &FaultyModule::later>(record->object);
        EXPECT_EQ(record->dispatcher(record, plugClose, 0, 0, nullptr, 0.0f), 1);
        // Either all five reports arrive or none do.
        EXPECT_EQ(heardFaults(), c.hears ? everyFault : std::vector<HeardFault>{});
    }
}

TEST(ModuleBase, CloseThatThrowsStillReleasesTheInstanceAndAnswersOne) {
    PlugRecord* record = makeThrowingModule(0, 1, nullptr, nullptr);
    // The log is cleared so that only this close's entries are compared.
    callLog().clear();
    // Even though close throws, the dispatcher still destroys the instance and answers 1.
    EXPECT_EQ(record->dispatcher(record, plugClose, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(callLog(), (std::vector<Call>{{"close", {}}, {"destructor", {}}}));
}

}  // namespace
