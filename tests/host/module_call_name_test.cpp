// The names the tools give calls into a module, and the allocation-free text they are built in
// (a crash report builds its line inside a signal handler).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <qn/plug_record.h>
#include "fixed_text.h"
#include "module_call_name.h"

namespace {

using qnhost::FixedText;
using qnhost::moduleCallName;
using Entry = qnhost::ModuleCallObserver::Entry;

TEST(ModuleCallNameTest, EveryOpcodeOfTheBoundaryHasItsName) {
    // The numbers as the boundary's headers define them, written out here on purpose.
    const std::vector<std::pair<int32_t, std::string>> named{{0, "plugOpen"},
                                                             {1, "plugClose"},
                                                             {2, "plugSetSampleRate"},
                                                             {3, "plugSetBlockSize"},
                                                             {6, "plugGetPinProperties"},
                                                             {8, "plugCommand8"},
                                                             {12, "plugCommand12"},
                                                             {13, "plugGetProcessInfo"}};
    for (int32_t code = -2; code <= 16; ++code) {
        SCOPED_TRACE(code);
        std::string expected = "dispatcher opcode " + std::to_string(code);
        for (const auto& [number, name] : named) {
            if (number == code) {
                expected = name;
                ASSERT_NE(qnhost::plugOpcodeName(code), nullptr);
                EXPECT_EQ(qnhost::plugOpcodeName(code), name);
            }
        }
        if (expected.rfind("dispatcher", 0) == 0) {
            EXPECT_EQ(qnhost::plugOpcodeName(code), nullptr);
        }
        EXPECT_EQ(moduleCallName(Entry::kDispatcher, code), expected);
    }
}

// Each call has a short name for one-line reports and a phrase for sentences ("... in a process
// call"); both say which opcode or event type, and a code outside the tables as its number.
TEST(ModuleCallNameTest, OtherEntriesAndCodesOutsideTheTables) {
    const struct {
        Entry entry;
        int32_t code;
        const char* name;
        const char* phrase;
    } cases[]{
        {Entry::kMakeModule, 0, "makeModule", "makeModule"},
        {Entry::kProcess, 0, "process", "a process call"},
        {Entry::kEvent, 0, "a status event", "the delivery of an eventPinStatus event"},
        {Entry::kEvent, 2, "an event of type 2", "the delivery of an eventType2 event"},
        {Entry::kEvent, 21, "an event of type 21",
         "the delivery of an eventCall event (a scheduled call)"},
        {Entry::kEvent, -7, "an event of type -7", "the delivery of an event of type -7"},
        {Entry::kDispatcher, 0, "plugOpen", "plugOpen"},
        {Entry::kDispatcher, std::numeric_limits<int32_t>::min(), "dispatcher opcode -2147483648",
         "the dispatcher with opcode -2147483648"},
        {Entry::kDispatcher, std::numeric_limits<int32_t>::max(), "dispatcher opcode 2147483647",
         "the dispatcher with opcode 2147483647"},
        {Entry::kDispatcher, 0x7000, "dispatcher opcode 28672", "the dispatcher with opcode 28672"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(moduleCallName(c.entry, c.code), c.name);
        EXPECT_EQ(qnhost::moduleCallPhrase(c.entry, c.code), c.phrase);
    }
    EXPECT_STREQ(qnhost::eventTypeName(0), "eventPinStatus");
    EXPECT_STREQ(qnhost::eventTypeName(2), "eventType2");
    EXPECT_STREQ(qnhost::eventTypeName(21), "eventCall");
    for (const int32_t undefined : {-1, 1, 3, 20, 22}) {
        EXPECT_EQ(qnhost::eventTypeName(undefined), nullptr) << undefined;
    }
}

TEST(FixedTextTest, NumbersAndTheBufferEdge) {
    std::array<char, 64> room{};
    FixedText text(room);
    text << "at " << int64_t{0} << " " << std::numeric_limits<int64_t>::min() << " ";
    text.appendHex(0).appendHex(0xdeadbeefULL);
    EXPECT_STREQ(text.c_str(), "at 0 -9223372036854775808 0deadbeef");
    EXPECT_EQ(text.size(), std::string(text.c_str()).size());

    // What does not fit is dropped and the text stays terminated; the byte past it is untouched.
    std::array<char, 9> small{};
    small.fill('#');
    FixedText cut(std::span<char>(small).first(8));
    qnhost::appendModuleCallName(cut, Entry::kDispatcher, plugGetPinProperties);
    cut << "more";
    EXPECT_STREQ(cut.c_str(), "plugGet");
    EXPECT_EQ(cut.size(), 7u);
    EXPECT_EQ(small[8], '#');

    std::array<char, 1> none{'#'};
    FixedText empty(none);
    empty << "x" << int64_t{12345};
    EXPECT_STREQ(empty.c_str(), "");
}

}  // namespace
