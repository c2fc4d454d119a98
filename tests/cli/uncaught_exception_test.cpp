// Exceptions that end a check's child from inside a module: read from the Microsoft runtime's
// exception record (here a made-up 32-bit address space) and from what the child printed.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "platform/msvc_exception.h"
#include "validate/uncaught_exception.h"

namespace {

using qnhost::platform::MsvcException;
using qnhost::platform::readMsvcException;

// A sparse 32-bit address space: words and texts placed at chosen addresses.
class Memory {
  public:
    // Stores the value little-endian, lowest byte at the lowest address: word(0x200c, 0x3000) puts
    // 0x00 at 0x200c, 0x30 at 0x200d and zeros at 0x200e and 0x200f.
    void word(uint32_t address, uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            bytes[address + i] = static_cast<char>(value >> (8 * i));
        }
    }
    // The loop runs to size() inclusive, so a NUL is written one past the last character. A later
    // text placed one byte further overwrites that NUL, which is how the endless message below is
    // built.
    void text(uint32_t address, const std::string& value) {
        for (size_t i = 0; i <= value.size(); ++i) {
            bytes[address + i] = i < value.size() ? value[i] : '\0';
        }
    }
    // The lambda captures this, so the Memory must outlive every use of the reader.
    qnhost::platform::MemoryReader reader() const {
        return [this](uint64_t address, void* into, size_t size) {
            // Bytes are copied one at a time, and the read fails at the first address never
            // written. Any bytes before it have already been copied into the destination.
            for (size_t i = 0; i < size; ++i) {
                const auto at = bytes.find(address + i);
                if (at == bytes.end()) {
                    return false;
                }
                static_cast<char*>(into)[i] = at->second;
            }
            return true;
        };
    }

  private:
    // Only addresses that were written exist here; every other address reads as unreadable.
    std::map<uint64_t, char> bytes;
};

// Fixed addresses for the thrown object, its throw information, the catchable-type array and the
// message text. They are spaced so that none of the records overlap.
constexpr uint32_t kObject = 0x1000, kThrowInfo = 0x2000, kArray = 0x3000, kMessage = 0x4000;

// Throw information whose catchable types carry these decorated names, most derived first.
Memory thrown(const std::vector<std::string>& types, const char* message) {
    // Lays out the chain the reader follows. The throw information holds the array's address at
    // offset 12. The array holds a count, then one catchable-type address per type. Each catchable
    // type holds a descriptor address at offset 4, and each descriptor holds its name from offset
    // 8. For i = 1 the catchable type sits at 0x5100 and the name at 0x8108.
    Memory memory;
    memory.word(kThrowInfo + 12, kArray);
    memory.word(kArray, static_cast<uint32_t>(types.size()));
    for (uint32_t i = 0; i < types.size(); ++i) {
        const uint32_t catchable = 0x5000 + 0x100 * i, descriptor = 0x8000 + 0x100 * i;
        memory.word(kArray + 4 + 4 * i, catchable);
        memory.word(catchable + 4, descriptor);
        memory.text(descriptor + 8, types[i]);
    }
    // Without a message the object's second word is never written, so reading the message pointer
    // fails.
    if (message != nullptr) {
        memory.word(kObject + 4, kMessage);
        memory.text(kMessage, message);
    }
    return memory;
}

// Passes the three parameters as magic, object address and throw-information address; the other
// magic number is tried in the test below.
std::optional<MsvcException> read(const Memory& memory, uint64_t magic = 0x19930520) {
    const uint64_t parameters[3]{magic, kObject, kThrowInfo};
    return readMsvcException(parameters, memory.reader());
}

TEST(MsvcException, TypeAndMessageFromTheRecords) {
    struct Case {
        const char* what;
        std::vector<std::string> types;
        const char* message;
        std::string type;
        std::optional<std::string> expectedMessage;
    };
    const std::vector<std::string> outOfRange{".?AVout_of_range@std@@", ".?AVlogic_error@std@@",
                                              ".?AVexception@std@@"};
    // The reader turns decorated names into readable ones: a class name with namespaces comes out
    // innermost namespace last, and a template name stays decorated. The message appears only
    // where std::exception is among the catchable types. The module's own class has a message
    // placed in memory, but none is expected.
    const Case cases[] = {
        {"a std::exception", outOfRange, "control too high", "std::out_of_range",
         "control too high"},
        {"a class of the module's own, no std::exception",
         {".?AVOverload@fx@dk@@"},
         "never read",
         "dk::fx::Overload",
         std::nullopt},
        {"a struct", {".?AUPoint@@"}, nullptr, "Point", std::nullopt},
        {"an int", {".H"}, nullptr, "int", std::nullopt},
        {"a template, left decorated", {".?AV?$Box@H@@"}, nullptr, ".?AV?$Box@H@@", std::nullopt},
        {"a std::exception whose message cannot be read", outOfRange, nullptr, "std::out_of_range",
         std::nullopt},
    };
    // SCOPED_TRACE names the failing case, since all cases share one set of assertions.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const std::optional<MsvcException> exception = read(thrown(test.types, test.message));
        ASSERT_TRUE(exception.has_value());
        EXPECT_EQ(exception->type, test.type);
        EXPECT_EQ(exception->message, test.expectedMessage);
    }
}

TEST(MsvcException, DamagedOrForeignRecords) {
    // Not a C++ exception: another magic number, or the 64-bit form with its image base.
    const Memory good = thrown({".?AVexception@std@@"}, "text");
    // The same valid memory with another magic number gives no exception at all.
    EXPECT_FALSE(read(good, 0x12345678).has_value());
    // Four parameters, the last an image base, are refused even though the memory would otherwise
    // read correctly.
    const uint64_t wide[4]{0x19930520, kObject, kThrowInfo, 0x140000000};
    EXPECT_FALSE(readMsvcException(wide, good.reader()).has_value());

    // A C++ exception whose records cannot be followed: the type is unknown, nothing faults.
    Memory unreadable;
    // Empty memory still yields an exception, so the dereference is expected to succeed; only its
    // type is empty.
    EXPECT_EQ(read(unreadable)->type, "");
    Memory tooMany = thrown({".?AVexception@std@@"}, nullptr);
    // A count of 100000 in the array is not followed, and the type is left unknown.
    tooMany.word(kArray, 100000);
    EXPECT_EQ(read(tooMany)->type, "");
    Memory endless = thrown({".?AVexception@std@@"}, nullptr);
    endless.word(kObject + 4, kMessage);
    // Each text writes an 'x' and then a NUL that the next iteration overwrites. The result is
    // 2000 'x' characters, with the only NUL at kMessage + 2000.
    for (uint32_t i = 0; i < 2000; ++i) {
        endless.text(kMessage + i, "x");  // no terminating NUL before 2000 bytes
    }
    const std::optional<MsvcException> cut = read(endless);
    ASSERT_TRUE(cut && cut->message);
    // The message is read up to 1024 bytes, and three more characters are added to mark the cut.
    EXPECT_EQ(cut->message->size(), 1024u + 3) << "cut, and said to be cut";
}

TEST(UncaughtException, ReadFromWhatTheChildPrinted) {
    using qnhost::validate::uncaughtException;
    struct Case {
        std::string output;
        std::optional<std::string> type;
        std::optional<std::string> message;
        bool microsoft;
    };
    // The Microsoft runtime's output starts with this headline, followed directly by the quoted
    // type.
    const std::string headline = qnhost::platform::kMicrosoftExceptionHeadline;
    // A type may itself contain quotes, as 'dk::Box<'a'>' shows, and it comes back with them
    // intact. Output with no type line, such as a terminate without an active exception or a plain
    // crash, gives nothing.
    const Case cases[] = {
        {"progress\nterminate called after throwing an instance of 'std::out_of_range'\n"
         "  what():  control too high\n",
         "std::out_of_range", "control too high", false},
        {"terminate called after throwing an instance of 'int'\n", "int", std::nullopt, false},
        {"terminate called after throwing an instance of 'dk::Box<'a'>'\n  what():  it's 'odd'\n",
         "dk::Box<'a'>", "it's 'odd'", false},
        {headline + "'std::out_of_range'\n  what():  control too high\n", "std::out_of_range",
         "control too high", true},
        {headline + "'?'\n", "?", std::nullopt, true},
        {"terminate called without an active exception\n", std::nullopt, std::nullopt, false},
        {"Segmentation fault\n", std::nullopt, std::nullopt, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.output);
        const auto found = uncaughtException(test.output);
        // Whether a type is expected decides whether anything should be found at all.
        ASSERT_EQ(found.has_value(), test.type.has_value());
        if (found) {
            EXPECT_EQ(found->type, *test.type);
            EXPECT_EQ(found->message, test.message);
            EXPECT_EQ(found->microsoftRuntime, test.microsoft);
        }
    }
}

TEST(UncaughtException, TheFailureNamesTheExceptionTheCallAndWhatCannotBeTold) {
    using qnhost::validate::describeEscape;
    // The third field false is the non-Microsoft runtime. For it, the text goes on to name
    // std::terminate.
    const std::string mingw =
        describeEscape({"std::out_of_range", "control too high", false}, "process");
    EXPECT_EQ(mingw.rfind("an exception of type std::out_of_range (\"control too high\") left the "
                          "module through process; no exception may cross an entry",
                          0),
              0u)
        << mingw;
    EXPECT_NE(mingw.find("std::terminate"), std::string::npos);
    // An empty type with no message is described as unknown, and the text says what could not be
    // read.
    const std::string unknown = describeEscape({"", std::nullopt, true}, "a status event");
    EXPECT_EQ(
        unknown.rfind("an exception of unknown type left the module through a status event", 0), 0u)
        << unknown;
    EXPECT_NE(unknown.find("could not be read"), std::string::npos);
}

}  // namespace
