/*
 * Counts a DLL's calls to watched functions by rewriting its import-table slots to point at
 * counting stubs from call_thunks, each of which jumps on to the real function. A process-wide
 * registry maps each real address to its stub and only grows, so one stub serves every slot and
 * lookup of the same address. GetProcAddress is replaced by countingGetProcAddress, which counts
 * itself and answers watched names with their stubs. Only one counter may exist at a time; after
 * construction, resume and stop switch counting, calls() merges the counts per function, and clear
 * zeroes them.
 */
#include "realtime/windows/import_call_counter.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "realtime/windows/call_thunks.h"

namespace qnhost::windows {

namespace {

constexpr size_t kNoStub = static_cast<size_t>(-1);

struct StubName {
    std::string library, function;
    CallKind kind;
};

// Which stub stands for which function, shared by every counter of the process. It only grows:
// a stub keeps its function for good, so an address handed out stays valid.
struct StubRegistry {
    // Guards byTarget and names together; calls() holds it too, so stubs cannot be added while
    // counts are read.
    std::mutex lock;
    // Real function address to stub index: a function bound in the import table and also looked up
    // by name shares its stub when both give the same address.
    std::map<void*, size_t> byTarget;
    // Index here equals stub index, so its size is the number of stubs in use.
    std::vector<StubName> names;  // by stub
};

StubRegistry& registry() {
    static StubRegistry instance;
    return instance;
}

// The stub that forwards to target, made when there is none yet; kNoStub when all are taken.
size_t stubFor(void* target, const std::string& library, const std::string& function,
               CallKind kind) {
    StubRegistry& stubs = registry();
    const std::lock_guard<std::mutex> guard(stubs.lock);
    if (const auto found = stubs.byTarget.find(target); found != stubs.byTarget.end()) {
        return found->second;
    }
    // All kCount (512) stubs are taken.
    if (stubs.names.size() == call_thunks::kCount) {
        return kNoStub;
    }
    const size_t index = stubs.names.size();
    stubs.names.push_back(StubName{library, function, kind});
    // The stub's jump target is set before its index is returned and its entry handed out.
    call_thunks::setTarget(index, target);
    stubs.byTarget.emplace(target, index);
    return index;
}

std::atomic<bool> counterExists{false};

// GetProcAddress gets a replacement of its own: it counts the call, and for a watched function
// hands out the function's counting stub, so that calls through the address are seen too.
using GetProcAddressFunction = FARPROC(WINAPI*)(HMODULE, LPCSTR);
// The address the import table bound for GetProcAddress, set in the patch callback before the
// replacement is returned for that slot.
std::atomic<GetProcAddressFunction> realGetProcAddress{nullptr};
// This stub's counters record GetProcAddress calls through countCall, and its name lets calls()
// report them.
std::atomic<size_t> getProcAddressStub{kNoStub};

std::string fileName(HMODULE module) {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    // GetModuleFileNameA answers 0 on failure and MAX_PATH when the path is cut off: both give an
    // empty name.
    const std::string full(path, length < MAX_PATH ? length : 0);
    const size_t slash = full.find_last_of("\\/");
    return slash == std::string::npos ? full : full.substr(slash + 1);
}

FARPROC WINAPI countingGetProcAddress(HMODULE module, LPCSTR name) {
    // Counted only while counting is on, with the caller's return address kept for the first call.
    call_thunks::countCall(getProcAddressStub.load(), __builtin_return_address(0));
    const FARPROC found = realGetProcAddress.load()(module, name);
    // A name whose high word is zero is an ordinal.
    if (found == nullptr || (reinterpret_cast<uintptr_t>(name) >> 16) == 0) {
        return found;
    }
    try {
        const std::string library = fileName(module);
        if (const std::optional<CallKind> kind = watchedCallKind(library, name)) {
            const size_t stub = stubFor(reinterpret_cast<void*>(found), library, name, *kind);
            if (stub != kNoStub) {
                return reinterpret_cast<FARPROC>(call_thunks::entry(stub));
            }
        }
    } catch (...) {
        // Without memory for the names the caller still gets the real function.
    }
    return found;
}

}  // namespace

ImportCallCounter::ImportCallCounter(HMODULE module) {
    // exchange answers the previous value: true means another counter holds the flag, which stays
    // set for it.
    if (counterExists.exchange(true)) {
        throw HostError("another import call counter is active in this process");
    }
    // Counts left from an earlier counter are cleared before any slot points at a stub.
    call_thunks::clearCalls();
    try {
        std::vector<std::string> unwatched;
        patch = std::make_unique<ImportPatch>(
            module, [&unwatched](const ImportSlot& slot, void* bound) -> void* {
                const std::optional<CallKind> kind = watchedCallKind(slot.library, slot.function);
                // A slot already holding a stub or countingGetProcAddress is left alone, so a stub
                // is never wrapped in another.
                if (!kind || call_thunks::isEntry(bound) ||
                    bound == reinterpret_cast<void*>(&countingGetProcAddress)) {
                    return nullptr;
                }
                const size_t stub = stubFor(bound, slot.library, slot.function, *kind);
                // With the pool full, the function is reported as a blind spot rather than
                // counted.
                if (stub == kNoStub) {
                    unwatched.push_back(slot.function + " from " + slot.library);
                    return nullptr;
                }
                if (slot.function == "GetProcAddress") {
                    realGetProcAddress = reinterpret_cast<GetProcAddressFunction>(bound);
                    getProcAddressStub = stub;
                    return reinterpret_cast<void*>(&countingGetProcAddress);
                }
                return call_thunks::entry(stub);
            });
        noteGaps(module);
        for (const std::string& function : unwatched) {
            notes.push_back("too many different functions to watch: calls of " + function +
                            " are not counted");
        }
    } catch (...) {
        // The patch is undone before the flag is released, so a failed construction leaves no
        // counter behind.
        patch.reset();
        counterExists = false;
        throw;
    }
}

ImportCallCounter::~ImportCallCounter() {
    // Counting stops before the slots are restored, and the flag is released last so a new counter
    // may be built.
    stop();
    patch.reset();
    counterExists = false;
}

void ImportCallCounter::start() noexcept {
    // Counting is off while the counts are zeroed, so no call is half counted across the clear.
    call_thunks::setCounting(false);
    call_thunks::clearCalls();
    call_thunks::setCounting(true);
}

// Unlike start, keeps the counts gathered so far.
void ImportCallCounter::resume() noexcept {
    call_thunks::setCounting(true);
}

void ImportCallCounter::stop() noexcept {
    call_thunks::setCounting(false);
}

void ImportCallCounter::clear() noexcept {
    call_thunks::clearCalls();
}

std::vector<CountedCall> ImportCallCounter::calls() const {
    StubRegistry& stubs = registry();
    const std::lock_guard<std::mutex> guard(stubs.lock);
    std::vector<CountedCall> counted;
    for (size_t index = 0; index < stubs.names.size(); ++index) {
        const uint32_t calls = call_thunks::calls(index);
        if (calls == 0) {
            continue;
        }
        const StubName& name = stubs.names[index];
        // One function can sit behind two stubs: bound by the loader and found by name.
        const auto same = std::find_if(counted.begin(), counted.end(), [&name](const auto& call) {
            return call.function == name.function && sameLibrary(call.library, name.library);
        });
        void* const caller = call_thunks::firstCaller(index);
        if (same != counted.end()) {
            same->calls += calls;
            if (same->firstCaller == nullptr) {
                same->firstCaller = caller;
            }
        } else {
            counted.push_back(CountedCall{name.library, name.function, name.kind, calls, caller});
        }
    }
    return counted;
}

void ImportCallCounter::noteGaps(HMODULE module) {
    notes.push_back(
        "calls that do not pass through the DLL's import table: code linked into the DLL (a "
        "static C or C++ runtime) that locks with atomic instructions alone, as an uncontended "
        "mutex does, or that enters the system directly");
    notes.push_back(
        "functions whose address the DLL looked up before counting began (GetProcAddress while "
        "it was loaded or opened)");
    for (const LibraryImport& import : loadedImage(module).imports) {
        // Delay-loaded imports are not among the slots patched here.
        if (import.delayLoaded) {
            notes.push_back("calls of the functions it delay-loads from " + import.library);
            continue;
        }
        // Imports from a library libraryFamily gives no family for are reported as unwatched
        // inside.
        if (!libraryFamily(import.library)) {
            notes.push_back("calls made inside " + import.library + ", which it imports");
            continue;
        }
        const auto unnamed =
            std::count_if(import.functions.begin(), import.functions.end(),
                          [](const auto& function) { return function.name.empty(); });
        // Functions imported by number have no name to match against the watched functions.
        if (unnamed > 0) {
            notes.push_back("calls of the " + std::to_string(unnamed) +
                            " functions it imports from " + import.library +
                            " by number rather than by name");
        }
    }
}

}  // namespace qnhost::windows
