/*
 * Tests how a module's pins are built on open and how a single QNPin behaves after init. Each test
 * makes a Fixture holding a module and a fake host, installs a responder that answers host
 * requests, then either dispatches plugOpen or calls init directly. Checks read the pin's
 * variable, storage, status and index, the module's record of fetched indices and seen records,
 * the shared call log, and the host's list of requests in order. Tests that check requests clear
 * the list first so only the calls under test remain.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "test_module.h"

using qntest::Call;
using qntest::callLog;
using qntest::description;
using qntest::Fixture;
using qntest::request;

namespace {

// A distinct fake block address per slot, only ever compared, so the test can tell which slot's
// block ended up in storage: slot 3 gives 0x10000 + 0x300 = 0x10300.
constexpr intptr_t fakeBlockAddress(int32_t slot) {
    return 0x10000 + 0x100 * slot;
}

// Answers hostPinCount with `count` and hostPinBuffer with a distinct address per slot.
void answerPins(Fixture& f, int32_t count) {
    // Captures count by value; a later answerPins call replaces this responder, which
    // SecondOpenRebuildsThePinsAfresh relies on.
    f.host->setResponder([count](const qnhost::Request& r) -> std::optional<intptr_t> {
        if (r.code == hostPinCount) {
            return count;
        }
        if (r.code == hostPinBuffer) {
            return fakeBlockAddress(r.index);
        }
        return std::nullopt;
    });
}

// Negative sentinels, so they never collide with a description index, which is 0 or more.
constexpr int kOwnStorage = -2;
constexpr int kUnbound = -3;

// Datatype and flags of one description; its variable is supplied later as the module's variables
// entry with the same index.
struct DescriptionShape {
    int32_t datatype;
    uint32_t flags;
};

struct OpenCase {
    const char* name;
    std::vector<DescriptionShape> descriptions;
    int32_t hostCount;
    // The indices the cases expect to be fetched: up to one past the last useful index, then the
    // last index before it again. Host count 3 over five descriptions gives 0,1,2,3 then 2; with
    // nothing described it is 0 then -1.
    std::vector<int32_t> fetched;
    // Per slot: the description whose variable the pin uses, kOwnStorage or kUnbound.
    std::vector<int> slots;
};

// Each case pairs description flags and a host pin count with the expected fetches and the
// expected binding of every slot.
TEST(Pins, OpenBuildsSlotsFromDescriptionsAndFlags) {
    const DescriptionShape plain{sampleStream, 0};
    const DescriptionShape repeat{sampleStream, pinRepeatLast};
    const DescriptionShape notIn{sampleStream, pinNotInModule};
    const DescriptionShape alsoIn{sampleStream, pinNotInModule | pinAlsoInModule};
    const DescriptionShape notInRepeat{sampleStream, pinNotInModule | pinRepeatLast};
    const OpenCase cases[] = {
        {"five of five",
         {plain, plain, plain, plain, plain},
         5,
         {0, 1, 2, 3, 4, 5, 4},
         {0, 1, 2, 3, 4}},
        {"host counts three", {plain, plain, plain, plain, plain}, 3, {0, 1, 2, 3, 2}, {0, 1, 2}},
        {"repeat last fills leftovers",
         {plain, plain, plain, plain, repeat},
         7,
         {0, 1, 2, 3, 4, 5, 4},
         {0, 1, 2, 3, 4, kOwnStorage, kOwnStorage}},
        {"no repeat leaves leftovers unbound",
         {plain, plain, plain, plain, plain},
         7,
         {0, 1, 2, 3, 4, 5, 4},
         {0, 1, 2, 3, 4, kUnbound, kUnbound}},
        {"not in module uses no slot",
         {plain, notIn, plain, plain, plain},
         4,
         {0, 1, 2, 3, 4, 5, 4},
         {0, 2, 3, 4}},
        {"also in module cancels it",
         {plain, alsoIn, plain, plain, plain},
         5,
         {0, 1, 2, 3, 4, 5, 4},
         {0, 1, 2, 3, 4}},
        {"last not in module stops repeat",
         {plain, plain, plain, plain, notInRepeat},
         7,
         {0, 1, 2, 3, 4, 5, 4},
         {0, 1, 2, 3, kUnbound, kUnbound, kUnbound}},
        {"host counts none", {plain, plain}, 0, {0, -1}, {}},
        {"module describes none", {}, 4, {0, -1}, {kUnbound, kUnbound, kUnbound, kUnbound}},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // The responder must be in place before dispatch, because open asks for the pin count
        // first.
        answerPins(f, c.hostCount);
        for (size_t i = 0; i < c.descriptions.size(); ++i) {
            // Pointing description i at variables[i] lets the slot check name which description a
            // pin was bound from.
            f.module->descriptions.push_back(description(
                c.descriptions[i].datatype, &f.module->variables[i], c.descriptions[i].flags));
        }
        f.host->dispatch(plugOpen);
        EXPECT_EQ(f.module->fetched, c.fetched);
        // open clears the record before every fetch
        for (const PinProperties& seen : f.module->seenRecords) {
            EXPECT_EQ(seen.flags, 0u);
            EXPECT_EQ(seen.variable, nullptr);
        }
        ASSERT_EQ(f.module->getPinCount(), static_cast<int32_t>(c.slots.size()));
        for (size_t slot = 0; slot < c.slots.size(); ++slot) {
            SCOPED_TRACE(slot);
            QNPin& pin = f.module->getPin(static_cast<int32_t>(slot));
            const int expected = c.slots[slot];
            EXPECT_EQ(pin.getStatus(), idle);
            if (expected == kUnbound) {
                EXPECT_FALSE(pin.isBound());
                EXPECT_EQ(pin.getVariable(), nullptr);
                continue;
            }
            EXPECT_TRUE(pin.isBound());
            EXPECT_EQ(pin.getModule(), f.module);
            EXPECT_EQ(pin.getIndex(), static_cast<int32_t>(slot));
            EXPECT_EQ(pin.getDatatype(), sampleStream);
            // A repeated pin has no module variable: its variable is its own storage, and that
            // storage holds the block address the host gave for that slot.
            if (expected == kOwnStorage) {
                EXPECT_EQ(pin.getVariable(), pin.getStorage());
                intptr_t stored;
                std::memcpy(&stored, pin.getStorage(), sizeof stored);
                EXPECT_EQ(stored, fakeBlockAddress(static_cast<int32_t>(slot)));
            } else {
                EXPECT_EQ(pin.getVariable(), &f.module->variables[expected]);
            }
        }
        // Only repeated pins, which have no module variable, ask for their blocks.
        std::vector<qnhost::Request> bufferRequests;
        for (const qnhost::Request& r : f.host->requests()) {
            if (r.code == hostPinBuffer) {
                bufferRequests.push_back(r);
            }
        }
        std::vector<qnhost::Request> expectedBufferRequests;
        for (size_t slot = 0; slot < c.slots.size(); ++slot) {
            if (c.slots[slot] == kOwnStorage) {
                expectedBufferRequests.push_back(
                    request(hostPinBuffer, static_cast<int32_t>(slot)));
            }
        }
        EXPECT_EQ(bufferRequests, expectedBufferRequests);
        ASSERT_FALSE(f.host->requests().empty());
        // The count request comes before any buffer request.
        EXPECT_EQ(f.host->requests().front(), request(hostPinCount));
    }
}

// The four bytes of a pin's own storage.
std::array<uint8_t, 4> storageBytes(const QNPin& pin) {
    // Reads just four bytes, the width the datatype cases below compare.
    std::array<uint8_t, 4> bytes;
    std::memcpy(bytes.data(), pin.getStorage(), bytes.size());
    return bytes;
}

// A pin bound before whose storage the host has filled with a pattern through the variable:
// init must set what its datatype owns, not count on a fresh slot being zero.
void bindWithPatternedStorage(Fixture& f, QNPin& pin) {
    // Binding as int32Value without a variable makes the variable the storage, so the memset below
    // patterns all four storage bytes.
    pin.init(f.module, 3, int32Value, nullptr);
    std::memset(pin.getVariable(), 0xA5, 4);
    // Clearing here means later request checks see only the second init.
    f.host->clearRequests();
}

TEST(Pins, InitGivesPinsWithoutVariableStorageByDatatype) {
    // The table shows which storage bytes init zeroes per datatype: two for int16Value, one for
    // byteValue, four for floatValue and int32Value. Every other value, including -4, gets no
    // storage, a null variable and untouched bytes.
    constexpr uint8_t P = 0xA5;  // a byte init leaves alone
    struct Case {
        int32_t datatype;
        bool hasStorage;
        std::array<uint8_t, 4> storage;  // little-endian, as the host reads it
    };
    const Case cases[] = {
        {int16Value, true, {0, 0, P, P}}, {1, false, {P, P, P, P}},
        {2, false, {P, P, P, P}},         {3, false, {P, P, P, P}},
        {byteValue, true, {0, P, P, P}},  {floatValue, true, {0, 0, 0, 0}},
        {7, false, {P, P, P, P}},         {int32Value, true, {0, 0, 0, 0}},
        {9, false, {P, P, P, P}},         {-4, false, {P, P, P, P}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.datatype);
        Fixture f;
        QNPin pin;
        bindWithPatternedStorage(f, pin);
        // Re-initialising the same pin shows init overwrites earlier state rather than assuming
        // fresh zeroed storage.
        pin.init(f.module, 3, c.datatype, nullptr);
        EXPECT_EQ(pin.getVariable(), c.hasStorage ? pin.getStorage() : nullptr);
        EXPECT_EQ(pin.getDatatype(), c.datatype);
        EXPECT_EQ(pin.getIndex(), 3);
        EXPECT_EQ(storageBytes(pin), c.storage);
        EXPECT_TRUE(f.host->requests().empty()) << "only sampleStream pins ask for a block";
    }
}

// With a module variable, all four storage bytes are zeroed for every datatype, narrow ones
// included, and even sampleStream asks the host for nothing.
TEST(Pins, APinWithModuleVariableHasStorageZeroWhateverItsDatatype) {
    const int32_t datatypes[] = {int16Value, 1, 3,          byteValue, sampleStream,
                                 floatValue, 7, int32Value, 9};
    for (const int32_t datatype : datatypes) {
        SCOPED_TRACE(datatype);
        Fixture f;
        QNPin pin;
        bindWithPatternedStorage(f, pin);
        float* variable = nullptr;
        pin.init(f.module, 2, datatype, &variable);
        EXPECT_EQ(pin.getVariable(), &variable);
        EXPECT_EQ(storageBytes(pin), (std::array<uint8_t, 4>{0, 0, 0, 0}));
        EXPECT_TRUE(f.host->requests().empty());
    }
}

// Slot 6 with no variable asks for its block and stores the answer; slot 2 with a variable asks
// for nothing and keeps storage zero.
TEST(Pins, StreamPinAsksForItsBlockOnlyWithoutModuleVariable) {
    Fixture f;
    answerPins(f, 0);
    QNPin own;
    own.init(f.module, 6, sampleStream, nullptr);
    EXPECT_EQ(f.host->requests(), std::vector<qnhost::Request>{request(hostPinBuffer, 6)});
    intptr_t stored;
    std::memcpy(&stored, own.getStorage(), sizeof stored);
    EXPECT_EQ(stored, fakeBlockAddress(6));

    f.host->clearRequests();
    float* variable = nullptr;
    QNPin withVariable;
    withVariable.init(f.module, 2, sampleStream, &variable);
    EXPECT_TRUE(f.host->requests().empty());
    EXPECT_EQ(withVariable.getVariable(), &variable);
    uint32_t storage;
    std::memcpy(&storage, withVariable.getStorage(), sizeof storage);
    EXPECT_EQ(storage, 0u);
}

// Every state, including 7 which names no state, is reported to the module with the pin index;
// afterwards only oneShot falls back to idle.
TEST(Pins, OneShotLastsOnlyWhileTheModuleIsTold) {
    for (PlugState state : {PlugState{idle}, PlugState{oneShot}, PlugState{streaming}, 7}) {
        Fixture f;
        QNPin pin;
        pin.init(f.module, 1, sampleStream, nullptr);
        pin.setStatus(state);
        EXPECT_EQ(callLog(), (std::vector<Call>{{"onPlugStateChange", {1, state}}}));
        EXPECT_EQ(pin.getStatus(), state == oneShot ? idle : state);
    }
}

// The responder answers -3 for a query and 55 otherwise, so return values can be traced back to
// the host.
TEST(Pins, RequestsCarryTheSlotAndTheirOperandsInTheRightFields) {
    Fixture f;
    f.host->setResponder([](const qnhost::Request& r) -> std::optional<intptr_t> {
        return r.code == hostPinQuery ? -3 : 55;
    });
    QNPin pin;
    pin.init(f.module, 4, sampleStream, reinterpret_cast<void*>(&f.module->variables[0]));
    pin.setStatus(streaming);
    // The operands land in the request swapped: transmitStatus(123456, oneShot) becomes fields
    // oneShot then 123456, and send(0x7788, 99) becomes 99 then 0x7788.
    EXPECT_EQ(pin.transmitStatus(123456, oneShot), 55);
    EXPECT_EQ(pin.getStatus(), streaming) << "transmitStatus leaves the pin's own status";
    EXPECT_EQ(pin.send(0x7788, 99), 55);
    // A query answered with -3 counts as true, so any non-zero answer does.
    EXPECT_TRUE(pin.query());
    EXPECT_EQ(f.host->requests(), (std::vector<qnhost::Request>{
                                      request(hostPinStatus, 4, oneShot, 123456),
                                      request(hostPinSend, 4, 99, 0x7788),
                                      request(hostPinQuery, 4),
                                  }));
}

TEST(Pins, QueryIsFalseOnlyForZero) {
    Fixture f;
    f.host->setResponder([](const qnhost::Request&) { return std::optional<intptr_t>(0); });
    QNPin pin;
    pin.init(f.module, 0, floatValue, nullptr);
    EXPECT_FALSE(pin.query());
}

// The sample index is clock minus buffer clock in unsigned 32-bit arithmetic: 1003 - 1000 = 3, 2 -
// 0xFFFFFFFF wraps to 3, and 0x80000001 - 0x7FFFFFFE = 3, so every case reads samples[3].
TEST(Pins, ValueAtCurrentSampleIndexesModuloTwoToThe32) {
    struct Case {
        uint32_t bufferClock;
        uint32_t clock;
    };
    const Case cases[] = {{1000, 1003}, {0xFFFFFFFFu, 2}, {0x7FFFFFFEu, 0x80000001u}};
    float samples[8] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f};
    for (const Case& c : cases) {
        Fixture f;
        // The setters take int32_t, so values above INT32_MAX are cast; the wrap must survive that
        // cast.
        f.host->setBufferClock(static_cast<int32_t>(c.bufferClock));
        f.host->setSampleClock(static_cast<int32_t>(c.clock));
        float* block = samples;
        QNPin pin;
        pin.init(f.module, 2, sampleStream, &block);
        EXPECT_EQ(pin.valueAtCurrentSample(), 3.0f);
        // The pin asks for its buffer clock, by its own index, before the shared sample clock.
        EXPECT_EQ(f.host->requests(), (std::vector<qnhost::Request>{
                                          request(hostPinBufferClock, 2),
                                          request(hostSampleClock),
                                      }));
    }
}

// The second open reports three pins over two descriptions without the repeat flag, so slot 2
// stays unbound and slot 1 loses its streaming status.
TEST(Pins, SecondOpenRebuildsThePinsAfresh) {
    Fixture f;
    answerPins(f, 2);
    f.module->descriptions = {description(sampleStream, &f.module->variables[0]),
                              description(sampleStream, &f.module->variables[1])};
    f.host->dispatch(plugOpen);
    f.module->getPin(1).setStatus(streaming);
    answerPins(f, 3);
    f.host->dispatch(plugOpen);
    ASSERT_EQ(f.module->getPinCount(), 3);
    EXPECT_EQ(f.module->getPin(1).getStatus(), idle);
    EXPECT_FALSE(f.module->getPin(2).isBound());
}

}  // namespace
