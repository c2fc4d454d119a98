// The module heap ledger of qnhost.exe. A DLL built with mingw-w64 takes its heap blocks from
// the same C runtime heap (msvcrt's) as qnhost.exe, which can be walked block by block but
// records no caller. So while a ledger is open the heap is walked at every border between the
// host's code and the module's: a block that appears while module code runs is the module's,
// and a walk that no longer finds it means it was released.
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "plugin_library.h"
#include "realtime/module_heap.h"
#include "realtime/windows/import_patch.h"

namespace qnhost::realtime {

namespace {

constexpr size_t kWalkCapacity = size_t{1} << 16;
constexpr size_t kHeldCapacity = 4096;
constexpr size_t kShown = 4;

struct Block {
    const void* address;
    size_t size;
    friend bool operator==(const Block&, const Block&) = default;
};

bool byAddress(const Block& a, const Block& b) {
    return a.address < b.address;
}

bool holds(const std::vector<Block>& sorted, const Block& block) {
    const auto at = std::lower_bound(sorted.begin(), sorted.end(), block, byAddress);
    return at != sorted.end() && *at == block;
}

// Walks and comparisons use room reserved when the ledger opens, so that the ledger's own
// work never changes the heap it reads.
struct Ledger {
    bool open = false;
    bool inModule = false;
    // Whose code runs, per nesting level of module calls and the host's answers inside them
    // (a set bit: the module's); the innermost level decides.
    uint64_t levels = 0;
    unsigned depth = 0;
    const char* blind = nullptr;  // why this ledger's count cannot be trusted, if it cannot
    std::vector<Block> before;    // the heap when module code last started running
    std::vector<Block> now;
    std::vector<Block> held;  // blocks module code allocated that no walk has missed since
    size_t unrecorded = 0;
};

Ledger ledger;

// The blocks in use, sorted by address; false when the walk could not be completed.
bool walk(std::vector<Block>& into) {
    into.clear();
    _HEAPINFO entry{};
    int status = _HEAPOK;
    while ((status = _heapwalk(&entry)) == _HEAPOK) {
        if (entry._useflag != _USEDENTRY) {
            continue;
        }
        if (into.size() == into.capacity()) {
            ledger.blind = "the heap held more blocks than qnhost.exe walks at once";
            return false;
        }
        into.push_back(Block{entry._pentry, entry._size});
    }
    if (status != _HEAPEND && status != _HEAPEMPTY) {
        ledger.blind = "the C runtime's heap could not be walked to its end";
        return false;
    }
    std::sort(into.begin(), into.end(), byAddress);
    return true;
}

// Forgets the held blocks that the latest walk no longer finds: they were released.
void keepOnlyFound(const std::vector<Block>& found) {
    ledger.held.erase(std::remove_if(ledger.held.begin(), ledger.held.end(),
                                     [&found](const Block& block) { return !holds(found, block); }),
                      ledger.held.end());
}

void moduleCodeStarts() noexcept {
    if (!ledger.open || ledger.blind != nullptr) {
        return;
    }
    ledger.inModule = true;
    if (walk(ledger.before)) {
        keepOnlyFound(ledger.before);
    }
}

void moduleCodeEnds() noexcept {
    if (!ledger.open || !ledger.inModule || ledger.blind != nullptr) {
        return;
    }
    ledger.inModule = false;
    if (!walk(ledger.now)) {
        return;
    }
    keepOnlyFound(ledger.now);
    for (const Block& block : ledger.now) {
        if (holds(ledger.before, block) ||
            std::find(ledger.held.begin(), ledger.held.end(), block) != ledger.held.end()) {
            continue;
        }
        if (ledger.held.size() == ledger.held.capacity()) {
            ++ledger.unrecorded;
        } else {
            ledger.held.push_back(block);
        }
    }
}

bool moduleRuns() noexcept {
    // Deeper than 64 levels, the 64th decides.
    const unsigned top = std::min(ledger.depth, 64u);
    return top > 0 && ((ledger.levels >> (top - 1)) & 1u) != 0;
}

// Walks the heap where control passes between the host's code and the module's.
void settle(bool moduleRanBefore) noexcept {
    if (moduleRuns() && !moduleRanBefore) {
        moduleCodeStarts();
    } else if (!moduleRuns() && moduleRanBefore) {
        moduleCodeEnds();
    }
}

void enterLevel(bool module) noexcept {
    const bool before = moduleRuns();
    if (ledger.depth < 64) {
        ledger.levels =
            (ledger.levels & ~(uint64_t{1} << ledger.depth)) | (uint64_t{module} << ledger.depth);
    }
    ++ledger.depth;
    settle(before);
}

void leaveLevel() noexcept {
    const bool before = moduleRuns();
    if (ledger.depth > 0) {
        --ledger.depth;
    }
    settle(before);
}

}  // namespace

std::string heapLedgerBlindness() {
    std::string blind =
        "heap blocks taken elsewhere than the C runtime heap (msvcrt's) that qnhost.exe shares "
        "with DLLs built by mingw-w64: the heap of a C runtime of the DLL's own (an MSVC-built "
        "DLL's ucrtbase or vcruntime), HeapAlloc on other heaps, VirtualAlloc";
    if (ledger.blind != nullptr) {
        blind = std::string("any heap block this time: ") + ledger.blind + "; and " + blind;
    }
    return blind;
}

std::string heapStackBlindness() {
    return "qnhost.exe walks the C runtime's heap, which records no allocating stacks";
}

void openHeapLedger() {
    ledger.open = false;
    ledger.inModule = false;
    ledger.blind = nullptr;
    ledger.unrecorded = 0;
    ledger.before.reserve(kWalkCapacity);
    ledger.now.reserve(kWalkCapacity);
    ledger.held.clear();
    ledger.held.reserve(kHeldCapacity);
    ledger.open = true;
}

HeapLeft closeHeapLedger(const std::string& /*fromLibrary*/) {
    HeapLeft left;
    if (!ledger.open) {
        return left;
    }
    ledger.open = false;
    if (ledger.blind == nullptr && walk(ledger.now)) {
        keepOnlyFound(ledger.now);
    }
    if (ledger.blind != nullptr) {
        return left;  // heapLedgerBlindness() says why nothing was counted
    }
    left.unrecorded = ledger.unrecorded;
    for (const Block& block : ledger.held) {
        ++left.blocks;
        left.bytes += block.size;
        if (left.shown.size() < kShown) {
            left.shown.push_back({block.size, {}});
        }
    }
    return left;
}

HeapLeft closeHeapLedgerBesidesLoader() {
    return closeHeapLedger();
}

void ledgerForget(const void* block) noexcept {
    ledger.held.erase(std::remove_if(ledger.held.begin(), ledger.held.end(),
                                     [block](const Block& held) { return held.address == block; }),
                      ledger.held.end());
}

bool ledgerForgetOneOfSize(size_t size) noexcept {
    const auto found = std::find_if(ledger.held.begin(), ledger.held.end(),
                                    [size](const Block& held) { return held.size == size; });
    if (found == ledger.held.end()) {
        return false;
    }
    ledger.held.erase(found);
    return true;
}

namespace {

// The C runtime's malloc that the DLL's import table held, and the byte its blocks get. A
// mingw-w64 DLL's operator new calls malloc through that table too.
void* (*boundMalloc)(size_t) = nullptr;
int fillByte = 0;
std::unique_ptr<windows::ImportPatch> fillPatch;
int fills = 0;

void* fillingMalloc(size_t size) {
    void* block = boundMalloc(size);
    if (block != nullptr) {
        std::memset(block, fillByte, size);
    }
    return block;
}

}  // namespace

HeapFill::HeapFill(unsigned char byte, PluginLibrary& library) noexcept {
    if (fills++ > 0) {
        active = fillPatch != nullptr;  // the outer fill stays
        return;
    }
    fillByte = byte;
    try {
        fillPatch = std::make_unique<windows::ImportPatch>(
            static_cast<HMODULE>(library.nativeHandle()),
            [](const windows::ImportSlot& slot, void* bound) -> void* {
                if (slot.function != "malloc" ||
                    !windows::sameLibrary(slot.library, "msvcrt.dll")) {
                    return nullptr;
                }
                boundMalloc = reinterpret_cast<void* (*)(size_t)>(bound);
                return reinterpret_cast<void*>(&fillingMalloc);
            });
        active = !fillPatch->patched().empty();
    } catch (...) {
        fillPatch.reset();
    }
}

HeapFill::~HeapFill() {
    if (--fills == 0) {
        fillPatch.reset();
    }
}

bool heapFilled() noexcept {
    return fills > 0;
}

void ledgerEnterModule() noexcept {
    enterLevel(true);
}

void ledgerLeaveModule() noexcept {
    leaveLevel();
}

void ledgerEnterHost() noexcept {
    enterLevel(false);
}

void ledgerLeaveHost() noexcept {
    leaveLevel();
}

}  // namespace qnhost::realtime
