// Every request a GUI object and its pin handles send, with exact arguments, through a
// recording GuiHostCallback; and the use each accessor makes of the host's answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include <qn/QNGUI_base.h>
#include "gui_host_double.h"

namespace {

using Request = qntest::GuiRequest;

}  // namespace

namespace qntest {

// Lives in qntest, next to GuiRequest, so gtest's argument-dependent lookup finds it when it
// prints a failing comparison.
void PrintTo(const GuiRequest& r, std::ostream* out) {
    *out << "(record=" << r.record << " code=" << r.code << " index=" << r.index
         << " value=" << r.value << " ptr=" << r.ptr << " opt=" << r.opt << ")";
}

}  // namespace qntest

namespace {

// A recognisable address that is only compared, never dereferenced.
void* const kPtr = reinterpret_cast<void*>(static_cast<uintptr_t>(0x5678));

// host is declared before gui, so it is constructed first and destroyed last; gui reaches it
// through the handle for its whole life.
class GuiRequests : public ::testing::Test {
  protected:
    GuiPlugRecord* record() { return gui.getGuiPlugRecord(); }
    // Builds the expected request with this fixture's own record, so each comparison also checks
    // that the record argument is right.
    Request expect(int32_t code, int32_t index, int32_t value, void* ptr, float opt) {
        return {record(), code, index, value, ptr, opt};
    }

    qntest::RecordingGuiHost host;
    QNGUI_base gui{&qntest::RecordingGuiHost::callback, &host};
};

TEST_F(GuiRequests, CommandRequestsCarryExactlyTheirArguments) {
    gui.sendCommand8(3, -4, kPtr);
    gui.sendCommand18(kPtr);
    gui.sendCommand19(nullptr);
    EXPECT_FALSE(gui.queryCommand20(kPtr));

    const std::vector<Request> expected = {
        expect(8, 3, -4, kPtr, 0.0f),
        expect(18, 0, 0, kPtr, 0.0f),
        expect(19, 0, 0, nullptr, 0.0f),
        expect(20, 0, 0, kPtr, 0.0f),
    };
    EXPECT_EQ(host.requests, expected);
}

TEST_F(GuiRequests, Query20IsTrueForAnyNonzeroAnswer) {
    // Any nonzero answer counts as true, including -1 and INT32_MIN, not just 1.
    for (const intptr_t answer : {intptr_t{1}, intptr_t{-1}, intptr_t{2}, intptr_t{INT32_MIN}}) {
        host.respond = [answer](const Request&) { return answer; };
        EXPECT_TRUE(gui.queryCommand20(nullptr)) << "answer " << answer;
    }
}

TEST_F(GuiRequests, CallHostPassesTheAnswerBackUnchanged) {
    host.respond = [](const Request&) { return intptr_t{-123456}; };
    EXPECT_EQ(gui.callHost(99, 1, 2, kPtr, 0.25f), -123456);
    EXPECT_EQ(host.requests.back(), expect(99, 1, 2, kPtr, 0.25f));
}

// A module's own requests through callHost: every argument left out goes to the host as 0,
// null or 0.0, never as anything the request could mistake for a value.
TEST_F(GuiRequests, CallHostSendsZeroForEveryArgumentLeftOut) {
    gui.callHost(21);
    gui.callHost(22, 5);
    gui.callHost(23, 5, 6);
    gui.callHost(24, 5, 6, kPtr);
    const std::vector<Request> expected = {
        expect(21, 0, 0, nullptr, 0.0f),
        expect(22, 5, 0, nullptr, 0.0f),
        expect(23, 5, 6, nullptr, 0.0f),
        expect(24, 5, 6, kPtr, 0.0f),
    };
    EXPECT_EQ(host.requests, expected);
}

// getPin returns one shared handle for the whole library, even across GUI objects. Each call
// rebinds its index and gui, so a pointer obtained earlier sees the newest values. Handing out a
// handle sends no request.
TEST_F(GuiRequests, GetPinHandsOutOneLibraryWideHandle) {
    QNGUI_base other(&qntest::RecordingGuiHost::callback, &host);
    QNGuiPin* first = gui.getPin(3);
    QNGuiPin* second = gui.getPin(5);
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->getIndex(), 5);
    EXPECT_EQ(second->getGui(), &gui);

    QNGuiPin* third = other.getPin(2);
    EXPECT_EQ(third, first);
    EXPECT_EQ(first->getGui(), &other);
    EXPECT_EQ(first->getIndex(), 2);
    EXPECT_TRUE(host.requests.empty());
}

TEST_F(GuiRequests, ValueWritesSendTheValueInItsOwnArgument) {
    // Code 15 for both writes: an int goes in the value argument with opt 0.0, and a float goes in
    // opt with value 0.
    const QNGuiPin pin(4, &gui);
    pin.setValueInt(7);
    pin.setValueFloat(0.5f);
    pin.setValueInt(-1);
    const std::vector<Request> expected = {
        expect(15, 4, 7, nullptr, 0.0f),
        expect(15, 4, 0, nullptr, 0.5f),
        expect(15, 4, -1, nullptr, 0.0f),
    };
    EXPECT_EQ(host.requests, expected);
}

// Code 14 with a non-null pointer to a 4-byte buffer. The host writes the result there, and the
// accessor reads it back as an int or a float.
TEST_F(GuiRequests, ValueReadsReturnWhatTheHostStored) {
    const QNGuiPin pin(9, &gui);
    host.respond = [](const Request& r) {
        const int32_t stored = -123456;
        std::memcpy(r.ptr, &stored, 4);
        return intptr_t{0};
    };
    EXPECT_EQ(pin.getValueInt(), -123456);

    host.respond = [](const Request& r) {
        const float stored = 0.25f;
        std::memcpy(r.ptr, &stored, 4);
        return intptr_t{0};
    };
    EXPECT_EQ(pin.getValueFloat(), 0.25f);

    ASSERT_EQ(host.requests.size(), 2u);
    for (const Request& r : host.requests) {
        EXPECT_EQ(r.code, 14);
        EXPECT_EQ(r.index, 9);
        EXPECT_EQ(r.value, 0);
        EXPECT_NE(r.ptr, nullptr);
        EXPECT_EQ(r.opt, 0.0f);
        EXPECT_EQ(r.record, record());
    }
}

// Code 6 with a pointer to the characters; the host copies them, since the pointer need not
// outlive the call.
TEST_F(GuiRequests, SetValueTextSendsTheNulTerminatedCharacters) {
    std::vector<std::string> seen;
    host.respond = [&seen](const Request& r) {
        seen.emplace_back(static_cast<const char*>(r.ptr));
        return intptr_t{0};
    };
    const QNGuiPin pin(1, &gui);
    pin.setValueText("Square");
    pin.setValueText("");
    ASSERT_EQ(host.requests.size(), 2u);
    for (const Request& r : host.requests) {
        EXPECT_EQ(r.code, 6);
        EXPECT_EQ(r.index, 1);
        EXPECT_EQ(r.value, 0);
        EXPECT_NE(r.ptr, nullptr);  // an empty text is a lone NUL, not a null address
        EXPECT_EQ(r.opt, 0.0f);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Square", ""}));
}

// Code 7. The host's answer is the text's address, and the string is copied at once, so the later
// change to hostText does not show.
TEST_F(GuiRequests, GetValueTextCopiesTheHostText) {
    char hostText[] = "Saw";
    host.respond = [&hostText](const Request&) { return reinterpret_cast<intptr_t>(hostText); };
    const QNGuiPin pin(2, &gui);
    const std::string text = pin.getValueText();
    hostText[0] = 'X';
    EXPECT_EQ(text, "Saw");
    EXPECT_EQ(host.requests, (std::vector<Request>{expect(7, 2, 0, nullptr, 0.0f)}));
}

// A null answer gives an empty string, not a dereference; exactly one request is still made.
TEST_F(GuiRequests, GetValueTextOfANullAnswerIsEmpty) {
    const QNGuiPin pin(2, &gui);
    EXPECT_EQ(pin.getValueText(), "");
    EXPECT_EQ(host.requests.size(), 1u);
}

// A host for the wide text: answers `length` to the length request and writes `fill`
// (without adding anything) into the buffer of the second.
void serveWideText(qntest::RecordingGuiHost& host, intptr_t length, std::u16string fill) {
    // The first request, with a null ptr, asks for the length; the second carries a buffer, and
    // fill is copied into it as it stands.
    host.respond = [length, fill](const Request& r) {
        if (r.ptr == nullptr) {
            return length;
        }
        std::memcpy(r.ptr, fill.data(), fill.size() * sizeof(char16_t));
        return intptr_t{0};
    };
}

TEST_F(GuiRequests, WideTextAsksForTheLengthThenFillsIt) {
    struct Case {
        const char* name;
        intptr_t length;
        std::u16string fill;
        std::u16string expected;
    };
    // The result stops at the first NUL inside the reported length, or at the length itself if no
    // NUL comes before it. If nothing is written, the buffer reads as empty.
    const Case cases[] = {
        {"a word and its NUL", 6, std::u16string(u"Hello\0", 6), u"Hello"},
        {"only the NUL", 1, std::u16string(u"\0", 1), u""},
        {"text after the NUL is not read", 6, std::u16string(u"ab\0cd\0", 6), u"ab"},
        {"no NUL within the length", 4, u"abcd", u"abcd"},
        {"nothing written", 3, u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.requests.clear();
        serveWideText(host, c.length, c.fill);
        const QNGuiPin pin(11, &gui);

        EXPECT_EQ(pin.getValueWideText(), c.expected);

        ASSERT_EQ(host.requests.size(), 2u);
        EXPECT_EQ(host.requests[0], expect(17, 11, 0, nullptr, 0.0f));
        const Request& fill = host.requests[1];
        EXPECT_EQ(fill.code, 17);
        EXPECT_EQ(fill.index, 11);
        // The second request carries the length from the first answer in its value argument.
        EXPECT_EQ(fill.value, c.length);
        EXPECT_NE(fill.ptr, nullptr);
        EXPECT_EQ(fill.opt, 0.0f);
    }
}

// A length of 0 returns empty at once, without asking for a buffer.
TEST_F(GuiRequests, WideTextOfLengthZeroSendsNoSecondRequest) {
    serveWideText(host, 0, u"");
    const QNGuiPin pin(1, &gui);
    EXPECT_EQ(pin.getValueWideText(), u"");
    EXPECT_EQ(host.requests.size(), 1u);
}

// A negative length makes the buffer allocation throw std::bad_alloc before any second request
// goes out.
TEST_F(GuiRequests, WideTextOfANegativeLengthThrowsBadAlloc) {
    serveWideText(host, -1, u"");
    const QNGuiPin pin(1, &gui);
    EXPECT_THROW(pin.getValueWideText(), std::bad_alloc);
    EXPECT_EQ(host.requests.size(), 1u);
}

}  // namespace
