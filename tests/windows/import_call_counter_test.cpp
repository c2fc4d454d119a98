// Counting a DLL's calls through its import table. The fixture DLLs beside this program make
// known calls; the expected counts are those their sources make per run.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "realtime/windows/import_call_counter.h"

namespace {

using qnhost::windows::CallKind;
using qnhost::windows::CountedCall;
using qnhost::windows::ImportCallCounter;
using qnhost::windows::ImportPatch;
using qnhost::windows::ImportSlot;
using RunFunction = int (*)(const char*);

// Owns one fixture DLL for the length of a test: loads it, looks up its run function and frees it
// again on destruction.
class LoadedFixture {
  public:
    // The DLL is found by bare file name through the loader's search order; run stays null if
    // either the load or the lookup fails, which each test asserts before calling it. The cast
    // goes through void(*)() to turn the FARPROC into the fixture's int(const char*) signature.
    LoadedFixture(const char* file, const char* function)
        : module(LoadLibraryA(file)),
          run(module != nullptr ? reinterpret_cast<RunFunction>(reinterpret_cast<void (*)()>(
                                      GetProcAddress(module, function)))
                                : nullptr) {}
    // FreeLibrary runs only for a load that succeeded, once per object.
    ~LoadedFixture() {
        if (module != nullptr) {
            FreeLibrary(module);
        }
    }
    // Copying is deleted so no two objects free the same module handle.
    LoadedFixture(const LoadedFixture&) = delete;
    LoadedFixture& operator=(const LoadedFixture&) = delete;

    HMODULE module;
    RunFunction run;
};

// Every entry of the module's import address table and what it holds now.
std::map<std::string, void*> importTable(HMODULE module) {
    // Keys read "library!function#ordinal", for example "KERNEL32.dll!Sleep#0" for Sleep imported
    // by name. Values are what each entry holds at the moment of the call, so comparing snapshots
    // taken before, during and after a counter or patch shows which entries were rewritten.
    std::map<std::string, void*> table;
    for (const ImportSlot& slot : qnhost::windows::importSlots(module)) {
        table[slot.library + "!" + slot.function + "#" + std::to_string(slot.ordinal)] =
            *slot.entry;
    }
    return table;
}

using Counts = std::map<std::string, std::tuple<uint32_t, CallKind>>;

// Keyed on the function name alone; a later record with the same name replaces an earlier one.
// Comparing two Counts compares both the number of calls and the kind.
Counts byFunction(const std::vector<CountedCall>& calls) {
    Counts counts;
    for (const CountedCall& call : calls) {
        counts[call.function] = {call.calls, call.kind};
    }
    return counts;
}

// Whether the address lies in the module's mapped image.
bool insideImage(HMODULE module, const void* address) {
    // Follows e_lfanew from the DOS header to the NT headers; the image spans [base, base +
    // SizeOfImage).
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const auto* at = static_cast<const unsigned char*>(address);
    return at >= base && at < base + nt->OptionalHeader.SizeOfImage;
}

// The process id in the name keeps test programs running at the same time off each other's file.
// Only the write fixture uses the path; the others ignore their argument.
std::string scratchFile() {
    char folder[MAX_PATH];
    const DWORD length = GetTempPathA(MAX_PATH, folder);
    return std::string(folder, length) + "qn-import-fixture-" +
           std::to_string(GetCurrentProcessId()) + ".txt";
}

constexpr CallKind kAllocation = CallKind::kAllocation;
constexpr CallKind kLocking = CallKind::kLocking;
constexpr CallKind kSleeping = CallKind::kSleeping;
constexpr CallKind kInputOutput = CallKind::kInputOutput;
constexpr CallKind kLoader = CallKind::kLoader;

// Each case lists the calls one run of the fixture makes, as its source counts them.
TEST(ImportCallCounter, SeesEachFixturesCallsByNameOnlyWhileCountingAndRestoresTheTable) {
    struct Case {
        const char* file;
        const char* function;
        Counts perRun;
    };
    const Case cases[] = {
        {"qn_watch_alloc.dll",
         "allocRun",
         {{"malloc", {2, kAllocation}},
          {"calloc", {1, kAllocation}},
          {"realloc", {1, kAllocation}},
          {"free", {3, kAllocation}}}},
        {"qn_watch_lock.dll",
         "lockRun",
         {{"EnterCriticalSection", {1, kLocking}},
          {"TryEnterCriticalSection", {1, kLocking}},
          {"LeaveCriticalSection", {2, kLocking}},
          {"AcquireSRWLockExclusive", {1, kLocking}},
          {"ReleaseSRWLockExclusive", {1, kLocking}},
          {"CreateEventW", {1, kLocking}},
          {"SetEvent", {1, kLocking}},
          {"WaitForSingleObject", {1, kLocking}},
          {"CloseHandle", {1, kInputOutput}}}},
        {"qn_watch_sleep.dll",
         "sleepRun",
         {{"Sleep", {2, kSleeping}},
          {"SleepEx", {1, kSleeping}},
          {"SwitchToThread", {1, kSleeping}},
          {"GetModuleHandleA", {1, kLoader}},
          {"GetProcAddress", {1, kLoader}}}},
        {"qn_watch_write.dll",
         "writeRun",
         {{"CreateFileA", {1, kInputOutput}},
          {"WriteFile", {2, kInputOutput}},
          {"CloseHandle", {1, kInputOutput}},
          {"fopen", {1, kInputOutput}},
          {"fwrite", {1, kInputOutput}},
          {"fclose", {1, kInputOutput}}}},
    };
    // One file serves every case and is deleted after the loop.
    const std::string file = scratchFile();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.file);
        const LoadedFixture fixture(test.file, test.function);
        ASSERT_NE(fixture.run, nullptr) << "cannot load it";
        // The table as the loader bound it, taken before any counter touches it.
        const std::map<std::string, void*> bound = importTable(fixture.module);
        {
            // Constructing the counter rewrites the table at once, as the next line checks, but
            // nothing is counted until start(), so the run just after goes through the rewritten
            // entries uncounted.
            ImportCallCounter counter(fixture.module);
            EXPECT_NE(importTable(fixture.module), bound) << "nothing was rewritten";
            ASSERT_EQ(fixture.run(file.c_str()), 0);
            EXPECT_TRUE(counter.calls().empty()) << "counted before start()";

            counter.start();
            ASSERT_EQ(fixture.run(file.c_str()), 0);
            ASSERT_EQ(fixture.run(file.c_str()), 0);
            counter.stop();
            // Two runs happened between start() and stop(), so each expected count doubles: free,
            // 3 per run, is expected 6 times.
            Counts twice = test.perRun;
            for (auto& [function, expected] : twice) {
                std::get<0>(expected) *= 2;
            }
            EXPECT_EQ(byFunction(counter.calls()), twice);
            // Each function's first call is placed in the fixture's own code.
            for (const CountedCall& call : counter.calls()) {
                EXPECT_TRUE(insideImage(fixture.module, call.firstCaller)) << call.function;
            }

            // A run after stop() must leave the counts as they were.
            ASSERT_EQ(fixture.run(file.c_str()), 0);
            EXPECT_EQ(byFunction(counter.calls()), twice) << "counted after stop()";
        }
        // Leaving the block destroys the counter, which must restore every entry to its bound
        // value.
        EXPECT_EQ(importTable(fixture.module), bound) << "the table was not put back";
    }
    DeleteFileA(file.c_str());
}

TEST(ImportCallCounter, CountsOnlyTheWatchedDllOneCounterAtATime) {
    const LoadedFixture alloc("qn_watch_alloc.dll", "allocRun");
    const LoadedFixture lock("qn_watch_lock.dll", "lockRun");
    ASSERT_NE(alloc.run, nullptr);
    ASSERT_NE(lock.run, nullptr);
    ImportCallCounter counter(alloc.module);
    // A second counter while the first exists is refused with HostError.
    EXPECT_THROW(ImportCallCounter second(lock.module), qnhost::HostError);

    counter.start();
    // Neither the lock fixture's calls nor this program's own malloc and free go through the alloc
    // DLL's import table, so none may be counted.
    ASSERT_EQ(lock.run(nullptr), 0);
    void* own = std::malloc(64);
    std::free(own);
    counter.stop();
    EXPECT_TRUE(counter.calls().empty()) << "calls from elsewhere were counted";

    counter.start();
    ASSERT_EQ(alloc.run(nullptr), 0);
    counter.stop();
    // One alloc run between start() and stop() gives its 2 malloc calls.
    EXPECT_EQ(std::get<0>(byFunction(counter.calls())["malloc"]), 2u);

    // Resuming adds to the counts; clearing forgets them.
    counter.resume();
    ASSERT_EQ(alloc.run(nullptr), 0);
    counter.stop();
    // Two runs after resume(): 2 + 2 = 4.
    EXPECT_EQ(std::get<0>(byFunction(counter.calls())["malloc"]), 4u);
    counter.clear();
    EXPECT_TRUE(counter.calls().empty());
}

// The generic patch: one chosen entry replaced by a function that records its argument and
// forwards to what the loader had bound.
std::vector<DWORD> sleepsSeen;
// Filled from patch.original() before the fixture runs; recordingSleep forwards through it, so
// calling the replacement earlier would call null.
void(WINAPI* boundSleep)(DWORD) = nullptr;
void WINAPI recordingSleep(DWORD milliseconds) {
    sleepsSeen.push_back(milliseconds);
    boundSleep(milliseconds);
}

TEST(ImportPatch, ReplacesOnlyTheChosenEntryForwardsToTheOriginalAndPutsItBack) {
    const LoadedFixture sleep("qn_watch_sleep.dll", "sleepRun");
    ASSERT_NE(sleep.run, nullptr);
    const std::map<std::string, void*> bound = importTable(sleep.module);
    sleepsSeen.clear();
    {
        // The chooser returns a replacement only for Sleep; for every other slot it returns
        // nullptr, and exactly one entry is patched.
        const ImportPatch patch(sleep.module, [](const ImportSlot& slot, void*) -> void* {
            return slot.function == "Sleep" ? reinterpret_cast<void*>(&recordingSleep) : nullptr;
        });
        ASSERT_EQ(patch.patched().size(), 1u);
        boundSleep =
            reinterpret_cast<void(WINAPI*)(DWORD)>(patch.original("kernel32.DLL", "Sleep"));
        ASSERT_NE(boundSleep, nullptr);
        EXPECT_EQ(reinterpret_cast<void*>(boundSleep), bound.at("KERNEL32.dll!Sleep#0"));

        std::map<std::string, void*> patched = importTable(sleep.module);
        EXPECT_EQ(patched.at("KERNEL32.dll!Sleep#0"), reinterpret_cast<void*>(&recordingSleep));
        // Putting the Sleep entry back in the copy lets the rest of the table be compared whole
        // against the bound snapshot.
        patched["KERNEL32.dll!Sleep#0"] = bound.at("KERNEL32.dll!Sleep#0");
        EXPECT_EQ(patched, bound) << "an entry not chosen was rewritten";

        // Its own Sleep(0) goes through the entry; the address it looks up itself does not.
        ASSERT_EQ(sleep.run(nullptr), 0);
        // The fixture calls Sleep(0) twice, but only the direct call is recorded: the second goes
        // through the address from GetProcAddress.
        EXPECT_EQ(sleepsSeen, std::vector<DWORD>{0});
    }
    EXPECT_EQ(importTable(sleep.module), bound);
    // With the patch destroyed the run reaches Sleep directly, so nothing new is recorded.
    ASSERT_EQ(sleep.run(nullptr), 0);
    EXPECT_EQ(sleepsSeen.size(), 1u);
}

TEST(ImportCallCounter, NamesWhatItCannotSee) {
    const LoadedFixture chain("qn_watch_chain.dll", "chainRun");
    ASSERT_NE(chain.run, nullptr);
    ImportCallCounter counter(chain.module);
    // Notes describing calls the counter cannot intercept in this module.
    const std::vector<std::string>& notes = counter.notCovered();
    // True when any note contains the text as a substring.
    const auto mentions = [&notes](const std::string& text) {
        for (const std::string& note : notes) {
            if (note.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(mentions("qn_watch_sleep.dll")) << testing::PrintToString(notes);
    EXPECT_TRUE(mentions("atomic instructions"));
    EXPECT_TRUE(mentions("GetProcAddress"));

    // The sleeping happens in the other DLL, which is what the note says.
    counter.start();
    // chainRun's only call goes into qn_watch_sleep.dll, and what that DLL calls is not in the
    // watched table, so nothing is counted.
    ASSERT_EQ(chain.run(nullptr), 0);
    counter.stop();
    EXPECT_TRUE(counter.calls().empty());
}

}  // namespace
