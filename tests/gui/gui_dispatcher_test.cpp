// The GUI record as constructed, and the dispatcher entry's opcode table, reached through the
// record's entry as a host reaches it.
#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include <qn/QNGUI_base.h>

namespace {

// Answers 0 to every request, so GUI objects under test can call their host without any effect.
intptr_t QN_CDECL silentHost(GuiPlugRecord*, int32_t, int32_t, int32_t, void*, float) {
    return 0;
}

// A recognisable non-null address that is only compared, never dereferenced.
void* const kPtr = reinterpret_cast<void*>(static_cast<uintptr_t>(0x1234));

// One call of a virtual operation, with whatever arguments it received.
struct Call {
    // op names the operation. first and second hold whichever integers it received: index, value
    // or pair members. word holds the uint32 argument, flag the bool of opcode 0, and pinGui the
    // pin's GUI for opcode 7.
    std::string op;
    int32_t first = 0;
    int32_t second = 0;
    void* ptr = nullptr;
    uint32_t word = 0;
    bool flag = false;
    const QNGUI_base* pinGui = nullptr;

    bool operator==(const Call&) const = default;
};

// gtest finds this through argument-dependent lookup and uses it in failure messages. word is
// printed in hex so it can be read against the float bit patterns in the table.
void PrintTo(const Call& call, std::ostream* out) {
    *out << call.op << "(first=" << call.first << " second=" << call.second << " ptr=" << call.ptr
         << " word=0x" << std::hex << call.word << std::dec << " flag=" << call.flag
         << " pinGui=" << call.pinGui << ")";
}

// Each override appends exactly one Call. log is a reference to a vector the test owns, so the
// destructor's entry survives the object's deletion by the dispatcher.
class RecordingGui : public QNGUI_base {
  public:
    explicit RecordingGui(std::vector<Call>& log) : QNGUI_base(&silentHost, nullptr), log(log) {}
    // Lets the close tests see that the dispatcher deleted the object, and in which order relative
    // to close.
    ~RecordingGui() override { log.push_back({.op = "destructor"}); }

    void onGuiCommand0(bool flag) override { log.push_back({.op = "0", .flag = flag}); }
    void close() override { log.push_back({.op = "close"}); }
    void onGuiCommand2(int32_t index, void* ptr) override {
        log.push_back({.op = "2", .first = index, .ptr = ptr});
    }
    void onGuiCommand3(void* ptr, uint32_t word, GuiIndexValue pair) override {
        log.push_back(pairCall("3", ptr, word, pair));
    }
    void onGuiCommand4(void* ptr, uint32_t word, GuiIndexValue pair) override {
        log.push_back(pairCall("4", ptr, word, pair));
    }
    void onGuiCommand5(void* ptr, uint32_t word, GuiIndexValue pair) override {
        log.push_back(pairCall("5", ptr, word, pair));
    }
    void onGuiCommand8(void* ptr) override { log.push_back({.op = "8", .ptr = ptr}); }
    void onGuiCommand9(void* ptr) override { log.push_back({.op = "9", .ptr = ptr}); }
    // Returns the configured answer; the table expects the dispatcher to turn true into 1 and
    // false into 0.
    bool onGuiCommand10() override {
        log.push_back({.op = "10"});
        return command10Answer;
    }
    void onGuiCommand11(int32_t index) override { log.push_back({.op = "11", .first = index}); }
    void onGuiCommand12(int32_t index) override { log.push_back({.op = "12", .first = index}); }
    void onGuiCommand6(int32_t value, int32_t index, void* ptr) override {
        log.push_back({.op = "6", .first = value, .second = index, .ptr = ptr});
    }
    // The pin handle arrives from the dispatcher, so its gui pointer is checked against the
    // receiver at run time.
    void onGuiCommand7(QNGuiPin* pin) override {
        log.push_back({.op = "7", .first = pin->getIndex(), .pinGui = pin->getGui()});
    }

    bool command10Answer = false;

  private:
    // Unpacks the pair, with pair.index going into first and pair.value into second, so all three
    // pair opcodes log in the same shape.
    static Call pairCall(const char* op, void* ptr, uint32_t word, GuiIndexValue pair) {
        return {.op = op, .first = pair.index, .second = pair.value, .ptr = ptr, .word = word};
    }

    std::vector<Call>& log;
};

// Goes through the record's dispatcher pointer, exactly as a host does, rather than calling
// dispatch on the object directly.
int32_t send(QNGUI_base& gui, int32_t opcode, int32_t index = 0, int32_t value = 0,
             void* ptr = nullptr, float opt = 0.0f) {
    GuiPlugRecord* record = gui.getGuiPlugRecord();
    return record->dispatcher(record, opcode, index, value, ptr, opt);
}

TEST(GuiRecord, ConstructionFillsEveryField) {
    int handle = 0;
    QNGUI_base gui(&silentHost, &handle);
    const GuiPlugRecord* record = gui.getGuiPlugRecord();

    // The magic is checked twice: as bytes in memory and as an integer, so both its layout and its
    // value are fixed.
    const unsigned char magicBytes[4] = {0x4D, 0x50, 0x4E, 0x51};
    EXPECT_EQ(std::memcmp(&record->magic, magicBytes, 4), 0);
    EXPECT_EQ(record->magic, 0x514E504D);
    EXPECT_EQ(record->version, 1);
    EXPECT_EQ(record->dispatcher, &guiDispatcherEntry);
    EXPECT_EQ(record->hostHandle, &handle);
    EXPECT_EQ(record->object, static_cast<void*>(&gui));

    const auto* bytes = reinterpret_cast<const unsigned char*>(record);
    // Every byte from the reserved field to the end of the record must be zero after construction.
    for (size_t at = offsetof(GuiPlugRecord, reserved); at < sizeof(GuiPlugRecord); ++at) {
        EXPECT_EQ(bytes[at], 0u) << "byte " << at;
    }
}

// One row of the opcode table. result is what the dispatcher must return. When calls is false, no
// operation may run at all.
struct OpcodeCase {
    const char* name;
    int32_t opcode;
    int32_t index;
    int32_t value;
    float opt;
    bool command10Answer;
    int32_t result;
    bool calls;     // whether an operation is expected at all
    Call expected;  // with the receiver's address filled in for opcode 7
};

constexpr float kFloatOne = 1.0f;        // 0x3F800000
constexpr float kFloatMinus2_5 = -2.5f;  // 0xC0200000
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// Only index 1 gives opcode 0 a true flag. Opcodes 3 to 5 pass opt's raw bits as word and
// index/value as the pair, and opcode 6 passes value before index. Opcodes outside 0 to 12 return
// 0 and call nothing, even with command10Answer set.
const OpcodeCase kOpcodeCases[] = {
    {"0 index 1 passes true", 0, 1, 9, 0.0f, false, 0, true, {.op = "0", .flag = true}},
    {"0 index 0 passes false", 0, 0, 1, 0.0f, false, 0, true, {.op = "0", .flag = false}},
    {"0 index 2 passes false", 0, 2, 1, 0.0f, false, 0, true, {.op = "0", .flag = false}},
    {"0 index -1 passes false", 0, -1, 1, 0.0f, false, 0, true, {.op = "0", .flag = false}},
    {"2", 2, 7, 99, 3.0f, false, 0, true, {.op = "2", .first = 7, .ptr = kPtr}},
    {"3 bit pattern of 1.0",
     3,
     4,
     5,
     kFloatOne,
     false,
     0,
     true,
     {.op = "3", .first = 4, .second = 5, .ptr = kPtr, .word = 0x3F800000u}},
    {"4 bit pattern of 1.0",
     4,
     4,
     5,
     kFloatOne,
     false,
     0,
     true,
     {.op = "4", .first = 4, .second = 5, .ptr = kPtr, .word = 0x3F800000u}},
    {"5 bit pattern of 1.0",
     5,
     4,
     5,
     kFloatOne,
     false,
     0,
     true,
     {.op = "5", .first = 4, .second = 5, .ptr = kPtr, .word = 0x3F800000u}},
    {"3 bit pattern of -2.5",
     3,
     -1,
     kMax,
     kFloatMinus2_5,
     false,
     0,
     true,
     {.op = "3", .first = -1, .second = kMax, .ptr = kPtr, .word = 0xC0200000u}},
    {"6 passes value, index, ptr",
     6,
     2,
     9,
     0.0f,
     false,
     0,
     true,
     {.op = "6", .first = 9, .second = 2, .ptr = kPtr}},
    {"7 hands a pin for index and receiver",
     7,
     3,
     8,
     0.0f,
     false,
     0,
     true,
     {.op = "7", .first = 3}},
    {"8", 8, 1, 2, 0.0f, false, 0, true, {.op = "8", .ptr = kPtr}},
    {"9", 9, 1, 2, 0.0f, false, 0, true, {.op = "9", .ptr = kPtr}},
    {"10 answering false", 10, 1, 1, 0.0f, false, 0, true, {.op = "10"}},
    {"10 answering true", 10, 0, 0, 0.0f, true, 1, true, {.op = "10"}},
    {"11", 11, 6, 1, 0.0f, false, 0, true, {.op = "11", .first = 6}},
    {"12", 12, -6, 1, 0.0f, false, 0, true, {.op = "12", .first = -6}},
    {"13 is outside the table", 13, 1, 1, 0.0f, true, 0, false, {}},
    {"-1 is outside the table", -1, 1, 1, 0.0f, true, 0, false, {}},
    {"0x7FFFFFFF is outside the table", kMax, 1, 1, 0.0f, true, 0, false, {}},
    {"the smallest int32 is outside the table", kMin, 1, 1, 0.0f, true, 0, false, {}},
};

TEST(GuiDispatcher, OpcodeTable) {
    for (const OpcodeCase& c : kOpcodeCases) {
        SCOPED_TRACE(c.name);
        std::vector<Call> log;
        RecordingGui gui(log);
        gui.command10Answer = c.command10Answer;

        // kPtr is always passed, so each row also checks whether the pointer is forwarded or
        // dropped.
        EXPECT_EQ(send(gui, c.opcode, c.index, c.value, kPtr, c.opt), c.result);

        if (!c.calls) {
            EXPECT_TRUE(log.empty());
            continue;
        }
        Call expected = c.expected;
        // The receiver's address exists only at run time, so it is filled in here rather than in
        // the table.
        if (c.opcode == guiCommand7) {
            expected.pinGui = &gui;
        }
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0], expected);
    }
}

// The base class alone must answer 0 for each opcode, including 13, which lies past the table.
TEST(GuiDispatcher, DefaultsAnswerZeroForEveryOpcodeButClose) {
    QNGUI_base gui(&silentHost, nullptr);
    for (int32_t opcode = 0; opcode <= 13; ++opcode) {
        if (opcode == guiClose) {
            continue;
        }
        EXPECT_EQ(send(gui, opcode, 1, 1, kPtr, 1.0f), 0) << "opcode " << opcode;
    }
}

// Allocated with new and never deleted here: the close request runs close, deletes the object and
// returns 1.
TEST(GuiDispatcher, CloseRunsCloseOnceThenDestroysAndAnswersOne) {
    std::vector<Call> log;
    auto* gui = new RecordingGui(log);
    EXPECT_EQ(send(*gui, guiClose, 5, 6, kPtr, 1.0f), 1);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].op, "close");
    EXPECT_EQ(log[1].op, "destructor");
}

// Logs close through RecordingGui first, then throws, so the test can see that close ran before
// the exception.
class CloseThrowsGui : public RecordingGui {
  public:
    using RecordingGui::RecordingGui;
    void close() override {
        RecordingGui::close();
        throw std::runtime_error("close fault");
    }
};

// The exception from close is swallowed; deletion still happens and the answer is still 1.
TEST(GuiDispatcher, CloseThatThrowsStillDestroysAndAnswersOne) {
    std::vector<Call> log;
    auto* gui = new CloseThrowsGui(log);
    EXPECT_EQ(send(*gui, guiClose), 1);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].op, "close");
    EXPECT_EQ(log[1].op, "destructor");
}

class WholeDispatchGui : public QNGUI_base {
  public:
    WholeDispatchGui() : QNGUI_base(&silentHost, nullptr) {}
    // Replaces the whole opcode table. For example, 42, 3, 4 and 2.0 give 42*1000 + 3*10 + 4 + 2 =
    // 42036.
    int32_t dispatch(int32_t opcode, int32_t index, int32_t value, void*, float opt) override {
        return opcode * 1000 + index * 10 + value + static_cast<int32_t>(opt);
    }
};

TEST(GuiDispatcher, EntryReachesAnOverriddenDispatch) {
    WholeDispatchGui gui;
    EXPECT_EQ(send(gui, 42, 3, 4, nullptr, 2.0f), 42036);
}

class ThrowingGui : public QNGUI_base {
  public:
    ThrowingGui() : QNGUI_base(&silentHost, nullptr) {}
    void onGuiCommand2(int32_t, void*) override { throw std::runtime_error("gui fault"); }
    bool onGuiCommand10() override { throw 7; }
};

TEST(GuiDispatcher, NothingThrownReachesTheHost) {
    ThrowingGui gui;
    // Both a std::exception and a thrown int become the answer 0. A null record also gives 0
    // instead of being followed.
    EXPECT_EQ(send(gui, guiCommand2, 1, 0, kPtr), 0);
    EXPECT_EQ(send(gui, guiCommand10), 0);
    EXPECT_EQ(guiDispatcherEntry(nullptr, guiCommand10, 0, 0, nullptr, 0.0f), 0);
}

// A host that asks for fault reports hears of each exception the entry stopped, with the
// opcode, while the request runs; one that does not ask (any other host) hears nothing.
std::vector<std::string> guiFaultsHeard;

// Only fault-report requests are interpreted: ptr is read as a FaultReport, and entry, code, type
// name and message are joined with spaces. A null message is written as "(none)".
intptr_t QN_CDECL faultListeningHost(GuiPlugRecord*, int32_t request, int32_t, int32_t, void* ptr,
                                     float) {
    if (request == guiHostFaultReport) {
        const auto* report = static_cast<const FaultReport*>(ptr);
        guiFaultsHeard.push_back(std::to_string(report->entry) + " " +
                                 std::to_string(report->code) + " " + report->typeName + " " +
                                 (report->message != nullptr ? report->message : "(none)"));
    }
    return 0;
}

class ListenedThrowingGui : public QNGUI_base {
  public:
    ListenedThrowingGui() : QNGUI_base(&faultListeningHost, nullptr) {}
    void onGuiCommand2(int32_t, void*) override { throw std::runtime_error("gui fault"); }
    bool onGuiCommand10() override { throw 7; }
};

// A host opts in by sending guiReportFaults with value 1, which is answered with
// QN_FAULT_REPORT_VERSION. Each report carries entry 4 and the opcode as its code. The type names
// come from typeid, because their spelling depends on the compiler.
TEST(GuiDispatcher, StoppedExceptionsAreReportedOnlyToAHostThatAsks) {
    for (const bool asks : {false, true}) {
        SCOPED_TRACE(asks ? "asks" : "does not ask");
        guiFaultsHeard.clear();
        ListenedThrowingGui gui;
        if (asks) {
            EXPECT_EQ(send(gui, guiReportFaults, 0, 1), QN_FAULT_REPORT_VERSION);
        }
        EXPECT_EQ(send(gui, guiCommand2, 1, 0, kPtr), 0);
        EXPECT_EQ(send(gui, guiCommand10), 0);
        const std::vector<std::string> expected{
            "4 2 " + std::string(typeid(std::runtime_error).name()) + " gui fault",
            "4 10 " + std::string(typeid(int).name()) + " (none)"};
        EXPECT_EQ(guiFaultsHeard, asks ? expected : std::vector<std::string>{});
    }
}

// A zeroed record whose only field is the dispatcher: with a null object, even close answers 0 and
// nothing is deleted.
TEST(GuiDispatcher, RecordWithoutObjectAnswersZero) {
    GuiPlugRecord record{};
    record.dispatcher = &guiDispatcherEntry;
    for (int32_t opcode : {guiCommand0, guiClose, guiCommand10}) {
        EXPECT_EQ(guiDispatcherEntry(&record, opcode, 1, 0, nullptr, 0.0f), 0) << opcode;
    }
}

}  // namespace
