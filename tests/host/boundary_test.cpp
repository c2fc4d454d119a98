// The exported boundary of a plug-in, met the way a host meets it: through dlopen.
#include <gtest/gtest.h>

#include <cstring>

#include "exported_symbols.h"
#include "hosted_module.h"
#include "plugin_library.h"
#include "plugin_paths.h"

namespace {

using qnhost::HostedModule;
using qnhost::PluginLibrary;

// Paths to the two test plug-ins, built from their library names.
const std::string kDoubler = qntest::testPluginPath("qn_test_doubler");
const std::string kThrower = qntest::testPluginPath("qn_test_thrower");

// Fills every byte with 0x5A, so memcmp against a fresh pattern shows any byte the entry wrote.
ModuleProperties patterned() {
    ModuleProperties properties;
    std::memset(&properties, 0x5A, sizeof properties);
    return properties;
}

// The dynamic symbol table holds just the two entry points. The internal entries cannot be looked
// up, even though records point at them.
TEST(Boundary, ExportsExactlyTheTwoEntryPoints) {
    EXPECT_EQ(qntest::definedDynamicSymbols(kDoubler),
              (std::set<std::string>{"getModuleProperties", "makeModule"}));
    auto library = PluginLibrary::load(kDoubler);
    for (const char* hidden : {"dispatcherEntry", "eventEntry", "emptyProcess"}) {
        EXPECT_EQ(library->symbol(hidden), nullptr) << hidden;
    }
}

TEST(Boundary, GetModulePropertiesWritesOnlyWhatItMay) {
    auto library = PluginLibrary::load(kDoubler);
    const ModuleProperties pattern = patterned();

    // Refused indices return 0 and still write frameworkVersion as 2230. Once that field is
    // restored, every other byte must match the pattern.
    for (int32_t index : {1, -1, 2, INT32_MIN}) {
        ModuleProperties refused = patterned();
        EXPECT_EQ(library->getModuleProperties()(index, &refused), 0);
        EXPECT_EQ(refused.frameworkVersion, 2230);
        refused.frameworkVersion = pattern.frameworkVersion;
        EXPECT_EQ(std::memcmp(&refused, &pattern, sizeof pattern), 0) << "index " << index;
    }

    // Index 0 writes version, name, id and about, and leaves both reserved fields untouched.
    ModuleProperties described = patterned();
    EXPECT_EQ(library->getModuleProperties()(0, &described), 1);
    EXPECT_EQ(described.frameworkVersion, 2230);
    EXPECT_STREQ(described.name, "Test doubler");
    EXPECT_STREQ(described.id, "QN_TestDoubler");
    EXPECT_STREQ(described.about, "Doubles its input\nfor boundary tests");
    EXPECT_EQ(described.reservedA, pattern.reservedA);
    EXPECT_EQ(described.reservedB, pattern.reservedB);
}

int requestsSeen = 0;
// Counts every request an instance makes, to show that creation and refusal make none.
QN_CDECL intptr_t countingCallback(PlugRecord*, int32_t, int32_t, int32_t, void*, float) {
    ++requestsSeen;
    return 0;
}

// Only index 0 with kind 1 creates an instance; other indices and kinds, including kind 0, give
// null.
TEST(Boundary, MakeModuleRefusesOtherIndicesAndKinds) {
    auto library = PluginLibrary::load(kDoubler);
    requestsSeen = 0;
    EXPECT_EQ(library->makeModule()(1, 1, &countingCallback, nullptr), nullptr);
    EXPECT_EQ(library->makeModule()(0, 2, &countingCallback, nullptr), nullptr);
    EXPECT_EQ(library->makeModule()(0, 0, &countingCallback, nullptr), nullptr);
    EXPECT_EQ(library->makeModule()(-1, 1, &countingCallback, nullptr), nullptr);
    EXPECT_EQ(requestsSeen, 0);
}

// Each call gives a separate instance. The record sits inside the object, so their addresses
// differ, and closing each answers 1.
TEST(Boundary, MakeModuleReturnsTheEmbeddedRecordOfANewInstance) {
    auto library = PluginLibrary::load(kDoubler);
    requestsSeen = 0;
    auto* handle = reinterpret_cast<void*>(0xC0FFEE);
    PlugRecord* first = library->makeModule()(0, 1, &countingCallback, handle);
    PlugRecord* second = library->makeModule()(0, 1, &countingCallback, handle);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->magic, 0x514E504C);
    EXPECT_EQ(first->version, 1);
    EXPECT_EQ(first->hostHandle, handle);
    EXPECT_NE(first->object, static_cast<void*>(first)) << "the record lies inside the object";
    EXPECT_EQ(requestsSeen, 0) << "creation makes no request";
    EXPECT_EQ(first->dispatcher(first, plugClose, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(second->dispatcher(second, plugClose, 0, 0, nullptr, 0.0f), 1);
}

// With no callback, open and a run still work: the plug-in makes no request, and with no pins it
// touches no buffer.
TEST(Boundary, NullCallbackGivesAWorkingInstanceThatAsksNothing) {
    auto library = PluginLibrary::load(kDoubler);
    PlugRecord* record = library->makeModule()(0, 1, nullptr, nullptr);
    ASSERT_NE(record, nullptr);
    record->dispatcher(record, plugOpen, 0, 0, nullptr, 0.0f);
    record->process(record->object, 0, 16);  // no pins, no blocks: must not touch any
    EXPECT_EQ(record->dispatcher(record, plugClose, 0, 0, nullptr, 0.0f), 1);
}

// open must replace the process entry and make exactly two requests.
TEST(Boundary, HostDrivesTheInstanceThroughTheRecord) {
    auto library = PluginLibrary::load(kDoubler);
    qnhost::HostOptions options;
    options.record = true;
    auto host = HostedModule::create(library->makeModule(), options);
    ASSERT_NE(host, nullptr);
    const PlugProcessEntry before = host->record()->process;
    host->open();
    EXPECT_NE(host->record()->process, before);
    // The codes on the wire, as the host interface numbers them: pin count, process changed.
    ASSERT_EQ(host->requests().size(), 2u);
    EXPECT_EQ(host->requests()[0].code, 14);
    EXPECT_EQ(host->requests()[1].code, 22);
    EXPECT_EQ(host->processChanges(), 1);

    // Samples 0 to 7 hold i + 0.25. process(2, 4) doubles only samples 2 to 5, so output 1 and
    // output 6 stay 0.
    auto input = host->block(0);
    for (size_t i = 0; i < 8; ++i) {
        input[i] = static_cast<float>(i) + 0.25f;
    }
    host->process(2, 4);
    auto output = host->block(1);
    EXPECT_EQ(output[1], 0.0f);
    for (size_t i = 2; i < 6; ++i) {
        EXPECT_EQ(output[i], 2.0f * input[i]);
    }
    EXPECT_EQ(output[6], 0.0f);
    EXPECT_EQ(host->close(), 1);
}

// Null pointers where the exports and the record's entries take one: refused, never followed.
TEST(Boundary, NullPointersAtTheEntriesAreRefused) {
    auto library = PluginLibrary::load(kDoubler);
    EXPECT_EQ(library->getModuleProperties()(0, nullptr), 0);
    EXPECT_EQ(library->getModuleProperties()(1, nullptr), 0);

    PlugRecord* record = library->makeModule()(0, 1, &countingCallback, nullptr);
    ASSERT_NE(record, nullptr);
    // Before open the record still points at the empty process function, which ignores even a null
    // object.
    record->process(nullptr, 0, 16);  // the empty process function, before open
    record->dispatcher(record, plugOpen, 0, 0, nullptr, 0.0f);
    // A null record makes the dispatcher answer 0. Pin properties with a null destination are also
    // refused with 0.
    EXPECT_EQ(record->dispatcher(nullptr, plugGetProcessInfo, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(record->dispatcher(record, plugGetPinProperties, 0, 0, nullptr, 0.0f), 0);
    // Closing the copy with a null object answers 0 and frees nothing. The real record is closed
    // afterwards and answers 1.
    PlugRecord orphan = *record;  // a record whose object is gone
    orphan.object = nullptr;
    EXPECT_EQ(orphan.dispatcher(&orphan, plugClose, 0, 0, nullptr, 0.0f), 0);
    record->eventHandler(nullptr, nullptr);
    record->eventHandler(record->object, nullptr);
    record->process(nullptr, 0, 16);
    EXPECT_EQ(record->dispatcher(record, plugClose, 0, 0, nullptr, 0.0f), 1);
}

// out = 2 * in + (calls of its scheduled operation); a negative first input throws inside,
// rethrows a saved exception, and ends in an exception the process entry stops. Nothing
// crosses the boundary either way; a host that asked for fault reports hears of the two
// exceptions the entries stopped, and one that did not (as any other host) sees no change.
TEST(Boundary, ExceptionsThrownInsideAPluginStayInside) {
    for (const bool asked : {true, false}) {
        SCOPED_TRACE(asked ? "fault reports asked for" : "no fault reports");
        auto library = PluginLibrary::load(kThrower);
        qnhost::HostOptions options;
        options.askFaultReports = asked;
        auto host = HostedModule::create(library->makeModule(), options);
        ASSERT_NE(host, nullptr);
        host->open();
        // The one event queued by open is the scheduled call that the test delivers below.
        ASSERT_EQ(host->queuedEvents().size(), 1u) << "open schedules one call";
        auto input = host->block(0);
        auto output = host->block(1);
        // Fills all eight inputs with one value and processes samples 0 to 7, so output 7 shows
        // the full formula.
        const auto runWith = [&](float value) {
            for (size_t i = 0; i < 8; ++i) {
                input[i] = value;
            }
            host->process(0, 8);
        };
        // Runs `call`; the message of the ModuleFault it ends with, or "" for none.
        const auto faultOf = [](const auto& call) -> std::string {
            try {
                call();
            } catch (const qnhost::ModuleFault& fault) {
                return fault.what();
            }
            return "";
        };
        const std::string none;

        // With input 1 and no scheduled calls yet, 2*1 + 0 = 2. After delivery the count is 1, so
        // the next run gives 3.
        runWith(1.0f);
        EXPECT_EQ(output[7], 2.0f);
        // The scheduled operation counts itself, then throws.
        EXPECT_EQ(faultOf([&] { host->deliverQueuedEvents(); }),
                  asked ? "the plug-in threw an exception of type std::logic_error (\"scheduled "
                          "call failed\") in the "
                          "delivery of an eventCall event (a scheduled call), which its framework "
                          "caught at the C boundary: the call did not finish its work"
                        : none);
        runWith(1.0f);
        EXPECT_EQ(output[7], 3.0f);
        // Throws out of the process function.
        EXPECT_EQ(faultOf([&] { runWith(-1.0f); }),
                  asked ? "the plug-in threw an exception of type std::runtime_error (\"negative "
                          "input\") in a "
                          "process call, which its framework caught at the C boundary: the call "
                          "did not finish its work"
                        : none);
        // Output is -1 both at the start and at the end of the run.
        EXPECT_EQ(output[0], -1.0f) << "the saved exception was rethrown and caught inside";
        EXPECT_EQ(output[7], -1.0f);
        EXPECT_EQ(faultOf([&] { runWith(2.0f); }), none) << "each report belongs to one call";
        // With the count still 1 from before, 2*2 + 1 = 5.
        EXPECT_EQ(output[7], 5.0f) << "the instance keeps running";
        EXPECT_EQ(host->close(), 1);
    }
}

// A missing file and a real library without the entry points both fail with HostError.
TEST(Boundary, LoadingSomethingThatIsNotAPluginFails) {
    EXPECT_THROW(PluginLibrary::load("/nonexistent/plugin.so"), qnhost::HostError);
    EXPECT_THROW(PluginLibrary::load("libm.so.6"), qnhost::HostError);
}

}  // namespace
