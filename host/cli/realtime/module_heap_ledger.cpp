// The module heap ledger over heap_ledger.c, fed by qnhost's heap functions or the sanitizer's
// allocator hooks.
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

void openHeapLedger() {
    qn_ledger_begin();
}

HeapLeft closeHeapLedger() {
    qn_ledger_end();
    const auto blocks = std::make_unique<qn_ledger_block[]>(kShown);
    HeapLeft left;
    left.blocks = qn_ledger_take(blocks.get(), kShown, &left.bytes, &left.unrecorded);
    for (size_t i = 0; i < left.blocks && i < kShown; ++i) {
        left.shown.push_back(
            {blocks[i].size, describeModuleStack(blocks[i].frames, blocks[i].depth)});
    }
    return left;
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
