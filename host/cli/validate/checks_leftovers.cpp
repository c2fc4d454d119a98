// What an instance and a library leave behind: plugClose deletes an instance together with
// everything it owns, and loading and unloading a library do no work of their own.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <set>

#include "file_names.h"
#include "library_file/library_file.h"
#include "platform/process.h"
#include "platform/process_state.h"
#include "realtime/function_names.h"
#include "realtime/module_heap.h"
#include "validate/check.h"
#include "validate/temporary_folder.h"

namespace qnhost::validate {

namespace {

constexpr size_t kFramesShown = 8;

// Parts of a C++ toolchain's runtime that run at load and keep heap memory, known by the
// function a stack or a start-up list names: what each is, and how the SDK's build avoids it.
struct RuntimePart {
    const char* function;
    const char* shown;
    const char* what;
    const char* avoidedOnWindows;
    const char* avoidedOnLinux;
};

constexpr const char* kEmergencyReserve =
    "the C++ runtime's emergency reserve for exceptions, which the static C++ runtime "
    "(libstdc++.a) linked into the library takes from the heap at every load and never gives "
    "back";
constexpr const char* kReserveAvoidedOnWindows =
    "the SDK's qn_add_plugin links the framework's own storage for thrown exceptions "
    "(framework/plugin/exception_storage.cpp, in QN::plugin_entry_points) ahead of the runtime, "
    "so that this part of it is not linked in";

constexpr RuntimePart kRuntimeParts[] = {
    // A mingw-w64 DLL names the initialiser after the first function of eh_alloc.cc.
    {"_ZN9__gnu_cxx9__freeresEv", "the start-up code of eh_alloc.cc", kEmergencyReserve,
     kReserveAvoidedOnWindows, ""},
    {"_GLOBAL__sub_I_eh_alloc.cc", "the start-up code of eh_alloc.cc", kEmergencyReserve,
     kReserveAvoidedOnWindows,
     "the SDK's qn_add_plugin links the shared C++ runtime (libstdc++.so), which makes the "
     "reserve once for the whole process; -static-libstdc++ brings it into every library"},
    {"__dyn_tls_pthread", "__dyn_tls_pthread",
     "winpthread's thread-local callback: the posix-threads build of libgcc and libstdc++ brings "
     "libwinpthread.a into the library, whose start-up keeps heap blocks, a thread-local slot "
     "and handles at every load",
     "the SDK's toolchain file makes qn_add_plugin link the Windows-threads build of libgcc and "
     "libstdc++ (QN_PLUGIN_RUNTIME_DIR), which needs no winpthread",
     ""},
};

bool namesRuntimePart(const std::string& text) {
    return std::any_of(
        std::begin(kRuntimeParts), std::end(kRuntimeParts),
        [&text](const RuntimePart& part) { return text.find(part.function) != std::string::npos; });
}

// Whether everything that ran at load and kept memory is a known runtime part: every block's
// stack names one (where stacks are kept), else every start-up entry of the library's own does.
bool onlyRuntimeParts(const realtime::HeapLeft& allocated, const std::string& ownCode) {
    if (realtime::heapStackBlindness().empty()) {
        return !allocated.shown.empty() &&
               std::all_of(allocated.shown.begin(), allocated.shown.end(),
                           [](const realtime::HeldBlock& block) {
                               std::string stack;
                               for (const std::string& frame : block.stack) {
                                   stack += frame + "\n";
                               }
                               return namesRuntimePart(stack);
                           });
    }
    if (ownCode.empty()) {
        return false;
    }
    for (size_t line = ownCode.find('\n'); line != std::string::npos;) {
        const size_t next = ownCode.find('\n', line + 1);
        if (!namesRuntimePart(ownCode.substr(line, next - line))) {
            return false;
        }
        line = next;
    }
    return true;
}

// What the known runtime parts named in `text` (stacks, start-up entries) are, one paragraph
// each; empty when none is named.
std::string runtimePartsIn(const std::string& text) {
    const bool windows = formatLoadedHere().starts_with("PE");
    std::string found;
    for (const RuntimePart& part : kRuntimeParts) {
        if (text.find(part.function) != std::string::npos) {
            found += std::string("\n") + part.shown + ": " + part.what + "; " +
                     (windows ? part.avoidedOnWindows : part.avoidedOnLinux);
        }
    }
    return found;
}

// One instance's life with the calls a host makes: open, runs with inputs streaming and idle,
// configuration, an event of another type, close.
void liveOnce(const CheckContext& context) {
    std::unique_ptr<HostedModule> module = openInstance(context, 256);
    fillRandomInputs(*module, context);
    setAllInputs(*module, context, streaming);
    module->process(0, 256);
    module->setSampleRate(48000.0f);
    module->setBlockSize(128);
    setAllInputs(*module, context, idle);
    for (int run = 0; run < 4; ++run) {
        module->process(0, 128);
        module->advanceSampleClock(128);
    }
    EventRecord event{};
    event.type = eventType2;
    module->sendEvent(event);
    module->deliverQueuedEvents();
    module->close();
}

std::string bytes(size_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// "3 heap blocks (96 bytes)".
std::string countHeld(size_t blocks, size_t byteCount) {
    return std::to_string(blocks) + (blocks == 1 ? " heap block" : " heap blocks") + " (" +
           bytes(byteCount) + ")";
}

// The first blocks' stacks, a line for each frame; their sizes where stacks are not kept.
std::string stacksOf(const realtime::HeapLeft& left) {
    std::string text;
    if (const std::string noStacks = realtime::heapStackBlindness(); !noStacks.empty()) {
        if (left.shown.empty()) {
            return text;
        }
        text = "\nthe first blocks: ";
        for (size_t i = 0; i < left.shown.size(); ++i) {
            text += (i == 0 ? "" : ", ") + bytes(left.shown[i].size);
        }
        return text + "; allocated from: unknown, " + noStacks;
    }
    for (const realtime::HeldBlock& block : left.shown) {
        text += '\n';
        text += bytes(block.size) + " allocated from:";
        for (size_t frame = 0; frame < block.stack.size() && frame < kFramesShown; ++frame) {
            text += "\n  #" + std::to_string(frame) + " " + block.stack[frame];
        }
    }
    return text;
}

// The handles that `lives` instance lives left open, one per life at least (a host that opens
// something now and then of its own is not blamed), named where the platform names them.
std::string handlesLeft(const platform::OpenHandles& before, const platform::OpenHandles& after,
                        int lives) {
    if (after.count < before.count + static_cast<size_t>(lives)) {
        return {};
    }
    std::string text = std::to_string(lives) + " instance lives left " +
                       std::to_string(after.count - before.count) + " more open " +
                       (after.names.empty() ? "handles" : "files") + " than before";
    // What is open after and was not before, each name once with how often.
    std::vector<std::string> added;
    std::set_difference(after.names.begin(), after.names.end(), before.names.begin(),
                        before.names.end(), std::back_inserter(added));
    for (size_t i = 0; i < added.size();) {
        size_t same = i;
        while (same < added.size() && added[same] == added[i]) {
            ++same;
        }
        text += (i == 0 ? ": " : ", ") + added[i] +
                (same - i > 1 ? " (" + std::to_string(same - i) + " times)" : "");
        i = same;
    }

    return text;
}

void checkCloseReleases(const CheckContext& context) {
    // What a library sets up once, on first use, belongs to no instance: a first life is not
    // counted.
    liveOnce(context);
    const platform::OpenHandles handlesBefore = platform::openHandles();
    realtime::openHeapLedger();
    try {
        liveOnce(context);
    } catch (...) {
        realtime::closeHeapLedger();
        throw;
    }
    const realtime::HeapLeft left = realtime::closeHeapLedger();
    constexpr int kLives = 4;
    for (int life = 1; life < kLives; ++life) {
        liveOnce(context);
    }
    std::string problems;
    if (left.blocks > 0 || left.unrecorded > 0) {
        problems = "plugClose left " + countHeld(left.blocks + left.unrecorded, left.bytes) +
                   " that the instance's calls allocated";
    }
    const std::string handles = handlesLeft(handlesBefore, platform::openHandles(), kLives);
    if (!handles.empty()) {
        problems += (problems.empty() ? "plugClose left files open: " : "; ") + handles;
    }
    if (!problems.empty()) {
        fail(problems + "; plugClose deletes an instance with everything it owns" + stacksOf(left));
    }
    const std::string blind = realtime::heapLedgerBlindness();
    if (!blind.empty()) {
        passWithNote("nothing seen, but qnhost cannot see " + blind);
    }
}

// What a PE library's start-up lists hold beyond the toolchain's own start-up (mingw-w64's:
// the C runtime's initialiser, its two TLS callbacks, libgcc's registration of the unwind
// tables), one line each with the function named; what could not be read; and the heap block
// the toolchain's start-up keeps, which is no work of the library's. An ELF library's
// constructors show in the allocating stacks instead.
struct Startup {
    std::string ownCode;
    std::string unseen;
    bool named = false;  // the toolchain's entries can be told from the library's
    const void* toolchainBlock = nullptr;
};

// mingw-w64's list of atexit functions starts with room for 32.
constexpr size_t kToolchainAtexitBytes = 32 * sizeof(void*);

Startup readStartup(const std::filesystem::path& file, const std::string& shown,
                    const PluginLibrary& loaded) {
    Startup startup;
    if (!formatLoadedHere().starts_with("PE")) {
        return startup;
    }
    static const std::set<std::string> kToolchain{"pre_c_init",        "__dyn_tls_init@12",
                                                  "__dyn_tls_dtor@12", "__dyn_tls_init",
                                                  "__dyn_tls_dtor",    "register_frame_ctor"};
    const std::string path = platform::fileNameText(file);
    try {
        const StartupCode code = readStartupCode(path);
        // Without its COFF symbol table nothing names the entries, so none is called the
        // library's own.
        startup.named = code.tablesFound;
        for (const StartupEntry& entry : code.entries) {
            if (startup.named && kToolchain.count(entry.function) == 0) {
                startup.ownCode += "\n  " + entry.list + ": " +
                                   realtime::describeFrame(path, shown, entry.address);
            }
        }
        if (!startup.named) {
            startup.unseen =
                "the DLL's own start-up code, which only a COFF symbol table (this DLL has "
                "none) tells from the toolchain's; nor, at load, one heap block of " +
                bytes(kToolchainAtexitBytes) +
                ", taken for the toolchain's list of atexit functions";
        }
        if (code.atexitTable) {
            // The loaded image: its handle is its base address.
            const auto* image = static_cast<const unsigned char*>(loaded.nativeHandle());
            std::memcpy(&startup.toolchainBlock, image + *code.atexitTable,
                        sizeof startup.toolchainBlock);
        }
    } catch (const LibraryFileError& error) {
        startup.unseen = "the DLL's start-up lists: " + error.reason();
    }
    return startup;
}

// Loads a fresh copy of the library (the one the check runs in is loaded already) with the
// heap ledger open, then unloads it: loading may run the toolchain's own start-up only, and
// unloading leaves nothing of the library behind.
void checkLoadAndUnload(const CheckContext& context) {
    const TemporaryFolder folder(context);
    const std::filesystem::path original = platform::filePath(context.session.path());
    const std::filesystem::path copy = folder.path() / original.filename();
    std::error_code error;
    std::filesystem::copy_file(original, copy, error);
    require(!error,
            "cannot copy the library to " + platform::fileNameText(copy) + ": " + error.message());
    const std::string file = platform::fileNameText(original.filename());

    const std::optional<size_t> threadsBefore = platform::threadCount();
    const std::optional<size_t> filesBefore = platform::openFileCount();
    const platform::ProcessState stateBefore = platform::ProcessState::read();
    realtime::openHeapLedger();
    // Made first, so that the heap ledger sees the loading alone.
    std::unique_ptr<PluginLibrary> library = PluginLibrary::unloaded(platform::fileNameText(copy));
    realtime::ledgerEnterModule();
    try {
        library->open();
    } catch (...) {
        realtime::ledgerLeaveModule();
        realtime::closeHeapLedger();
        throw;
    }
    realtime::ledgerLeaveModule();
    const Startup startup = readStartup(copy, file, *library);
    if (startup.named) {
        realtime::ledgerForget(startup.toolchainBlock);
    } else if (formatLoadedHere().starts_with("PE")) {
        realtime::ledgerForgetOneOfSize(kToolchainAtexitBytes);
    }
    const realtime::HeapLeft allocated = realtime::closeHeapLedgerBesidesLoader();
    const std::optional<size_t> threadsLoaded = platform::threadCount();
    const std::optional<size_t> filesLoaded = platform::openFileCount();
    std::string problems;
    const auto add = [&problems](const std::string& problem) {
        problems += (problems.empty() ? "" : "; ") + problem;
    };
    // What the library's start-up or its end changed of what the whole process shares.
    const auto stateChanged = [&stateBefore, &add](const std::string& when) {
        const std::vector<std::string> changes =
            stateBefore.changesIn(platform::ProcessState::read());
        if (changes.empty()) {
            return;
        }
        std::string what;
        for (const std::string& change : changes) {
            what += (what.empty() ? "" : ", ") + change;
        }
        add(when + " changed the process-wide state: " + what);
        stateBefore.restore();
    };
    stateChanged("loading the library");
    if (allocated.blocks > 0) {
        add((onlyRuntimeParts(allocated, startup.ownCode)
                 ? std::string("loading the library ran start-up code of the C++ runtime linked "
                               "into it, which allocated ")
                 : std::string("loading the library ran code of its own that allocated ")) +
            countHeld(allocated.blocks, allocated.bytes) + ", still held");
    }
    if (threadsBefore && threadsLoaded > threadsBefore) {
        add("loading the library started " + std::to_string(*threadsLoaded - *threadsBefore) +
            " thread(s) that still run");
    }
    if (filesBefore && filesLoaded > filesBefore) {
        add("loading the library left " + std::to_string(*filesLoaded - *filesBefore) +
            " more file(s) open");
    }
    library.reset();
    stateChanged("unloading the library");
    const std::optional<size_t> threadsAfter = platform::threadCount();
    const std::optional<size_t> filesAfter = platform::openFileCount();
    if (threadsBefore && threadsAfter > threadsBefore) {
        add("after unloading, " + std::to_string(*threadsAfter - *threadsBefore) +
            " more thread(s) run than before loading");
    }
    if (filesBefore && filesAfter > filesBefore) {
        add("after unloading, " + std::to_string(*filesAfter - *filesBefore) +
            " more file(s) are open than before loading");
    }
    const std::string ranAtLoad = startup.ownCode.empty()
                                      ? ""
                                      : (onlyRuntimeParts(allocated, startup.ownCode)
                                             ? "\nstart-up code linked into the library:"
                                             : "\nstart-up code of the library's own:") +
                                            startup.ownCode;
    require(problems.empty(), problems +
                                  "; loading and unloading a library do no work of their own, "
                                  "all state lives in the instances" +
                                  stacksOf(allocated) + ranAtLoad +
                                  runtimePartsIn(stacksOf(allocated) + ranAtLoad));
    std::string blind = realtime::heapLedgerBlindness();
    if (!threadsBefore || !filesBefore) {
        blind += std::string(blind.empty() ? "" : "; ") +
                 "the threads and open files of the process, which it does not count here";
    }
    if (!startup.unseen.empty()) {
        blind += std::string(blind.empty() ? "" : "; ") + startup.unseen;
    }
    if (!blind.empty()) {
        passWithNote("nothing seen, but qnhost cannot see " + blind +
                     (startup.ownCode.empty()
                          ? ""
                          : "\nthe library ran start-up code of its own, which kept no heap "
                            "block:" +
                                startup.ownCode));
    }
}

}  // namespace

std::vector<Check> leftoverChecks() {
    return {
        {"close-releases",
         "plugClose releases every heap block the instance's calls allocated since makeModule, "
         "and every file or handle they opened",
         checkCloseReleases, Level::kDefault, true},
        {"load-and-unload",
         "loading allocates nothing, starts no thread and opens no file; unloading leaves no "
         "thread or open file behind",
         checkLoadAndUnload, Level::kDefault, false, nullptr, nullptr, true},
    };
}

}  // namespace qnhost::validate
