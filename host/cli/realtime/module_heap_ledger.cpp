// The module heap ledger over heap_ledger.c, fed by qnhost's heap functions or the sanitizer's
// allocator hooks.
#include <algorithm>
#include <memory>

#include "realtime/heap_ledger.h"
#include "realtime/module_heap.h"
#include "realtime/stack_symbols.h"

namespace qnhost::realtime {

namespace {
// Only this many blocks carry their stacks into HeapLeft::shown; the rest add only to the counts.
constexpr size_t kShown = 4;
}

// Here the ledger sees every block a module call allocates, each with its stack, so both blindness
// strings are empty.
std::string heapLedgerBlindness() {
    return {};
}

std::string heapStackBlindness() {
    return {};
}

void openHeapLedger() {
    qn_ledger_begin();
}

namespace {

// The blocks still held whose stacks `keep` accepts.
template <typename Keep>
HeapLeft takeHeld(const Keep& keep) {
    // The ledger is ended before this function allocates its own array and stack strings.
    qn_ledger_end();
    const auto blocks = std::make_unique<qn_ledger_block[]>(QN_LEDGER_CAPACITY);
    size_t bytes = 0;
    HeapLeft left;
    // The loop is bounded by both the returned count and the buffer's capacity, because the count
    // may exceed the room given. left.bytes sums only the blocks that keep accepts.
    const size_t held = qn_ledger_take(blocks.get(), QN_LEDGER_CAPACITY, &bytes, &left.unrecorded);
    for (size_t i = 0; i < held && i < QN_LEDGER_CAPACITY; ++i) {
        const qn_ledger_block& block = blocks[i];
        std::vector<std::string> stack = describeModuleStack(block.frames, block.depth);
        if (!keep(stack)) {
            continue;
        }
        ++left.blocks;
        left.bytes += block.size;
        if (left.shown.size() < kShown) {
            left.shown.push_back({block.size, std::move(stack)});
        }
    }
    return left;
}

// With file "libx.so", both "f+0x10 (libx.so)" and "libx.so+0x2a" match.
bool fromFile(const std::string& frame, const std::string& file) {
    const std::string mark = "(" + file + ")";
    return frame.ends_with(mark) || frame.starts_with(file + "+");
}

}  // namespace

// An empty fromLibrary keeps every block. Otherwise one frame anywhere in the stack from that file
// is enough.
HeapLeft closeHeapLedger(const std::string& fromLibrary) {
    return takeHeld([&fromLibrary](const std::vector<std::string>& stack) {
        return fromLibrary.empty() ||
               std::any_of(stack.begin(), stack.end(), [&fromLibrary](const std::string& frame) {
                   return fromFile(frame, fromLibrary);
               });
    });
}

HeapLeft closeHeapLedgerBesidesLoader() {
    // The loader's frames are named by its file, "ld-linux-x86-64.so.2+0x..." and the like.
    return takeHeld([](const std::vector<std::string>& stack) {
        // A block with no module stack is kept.
        if (stack.empty()) {
            return true;
        }
        // Only the innermost frame decides. Its name is taken after the last '(' if there is one;
        // for "f (ld-linux-x86-64.so.2)" that is "ld-linux-x86-64.so.2)", which still matches the
        // prefix.
        const std::string& innermost = stack.front();
        const size_t file = innermost.rfind('(');
        const std::string name = file != std::string::npos ? innermost.substr(file + 1) : innermost;
        return !name.starts_with("ld-linux") && !name.starts_with("ld.so") &&
               !name.starts_with("ld-2.");
    });
}

// Does nothing here, and the next function returns false: no block is forgotten by size.
void ledgerForget(const void* /*block*/) noexcept {}

bool ledgerForgetOneOfSize(size_t /*size*/) noexcept {
    return false;
}

namespace {
// The number of live HeapFills on this thread.
thread_local int fills = 0;
}

// active is true even for a nested fill. Example: an outer fill with 0xAA sets the byte. An inner
// fill with 0x55 sees fills at 1 and leaves 0xAA in place. Only the outer destructor, bringing
// fills back to 0, calls qn_ledger_fill(-1).
HeapFill::HeapFill(unsigned char byte, PluginLibrary& /*library*/) noexcept : active(true) {
    // A fill inside another leaves the outer one's byte.
    if (fills++ == 0) {
        qn_ledger_fill(byte);
    }
}

HeapFill::~HeapFill() {
    if (--fills == 0) {
        qn_ledger_fill(-1);
    }
}

bool heapFilled() noexcept {
    return fills > 0;
}

void ledgerEnterModule() noexcept {
    qn_ledger_enter();
}

void ledgerLeaveModule() noexcept {
    qn_ledger_leave();
}

void ledgerEnterHost() noexcept {
    qn_ledger_host_enter();
}

void ledgerLeaveHost() noexcept {
    qn_ledger_host_leave();
}

}  // namespace qnhost::realtime
