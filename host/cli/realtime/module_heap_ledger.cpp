// The module heap ledger over heap_ledger.c, fed by qnhost's heap functions or the sanitizer's
// allocator hooks.
#include <algorithm>
#include <memory>

#include "realtime/heap_ledger.h"
#include "realtime/module_heap.h"
#include "realtime/stack_symbols.h"

namespace qnhost::realtime {

namespace {
constexpr size_t kShown = 4;
}

std::string heapLedgerBlindness() {
    return {};
}

std::string heapStackBlindness() {
    return {};
}

void openHeapLedger() {
    qn_ledger_begin();
}

HeapLeft closeHeapLedger(const std::string& fromLibrary) {
    qn_ledger_end();
    const auto blocks = std::make_unique<qn_ledger_block[]>(QN_LEDGER_CAPACITY);
    size_t bytes = 0;
    HeapLeft left;
    const size_t held = qn_ledger_take(blocks.get(), QN_LEDGER_CAPACITY, &bytes, &left.unrecorded);
    const std::string mark = "(" + fromLibrary + ")";
    for (size_t i = 0; i < held && i < QN_LEDGER_CAPACITY; ++i) {
        const qn_ledger_block& block = blocks[i];
        std::vector<std::string> stack = describeModuleStack(block.frames, block.depth);
        if (!fromLibrary.empty() &&
            std::none_of(stack.begin(), stack.end(), [&mark](const std::string& frame) {
                return frame.size() >= mark.size() &&
                       frame.compare(frame.size() - mark.size(), mark.size(), mark) == 0;
            })) {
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

void ledgerForget(const void* /*block*/) noexcept {}

bool ledgerForgetOneOfSize(size_t /*size*/) noexcept {
    return false;
}

namespace {
thread_local int fills = 0;
}

HeapFill::HeapFill(unsigned char byte) noexcept {
    ++fills;
    qn_ledger_fill(byte);
}

HeapFill::~HeapFill() {
    if (--fills == 0) {
        qn_ledger_fill(-1);
    }
}

bool heapFilled() noexcept {
    return fills > 0;
}

bool canFillHeap() noexcept {
    return true;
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
