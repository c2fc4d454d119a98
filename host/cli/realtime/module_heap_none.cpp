// The RealtimeSanitizer build, whose runtime owns the heap: no ledger, and the reason.
#include "realtime/module_heap.h"

namespace qnhost::realtime {

std::string heapLedgerBlindness() {
    return "the heap blocks of a module: RealtimeSanitizer owns the heap in this build";
}

std::string heapStackBlindness() {
    return {};
}

void openHeapLedger() {}

HeapLeft closeHeapLedger(const std::string& /*fromLibrary*/) {
    return {};
}

HeapLeft closeHeapLedgerBesidesLoader() {
    return closeHeapLedger();
}

void ledgerForget(const void* /*block*/) noexcept {}

bool ledgerForgetOneOfSize(size_t /*size*/) noexcept {
    return false;
}

HeapFill::HeapFill(unsigned char /*byte*/, PluginLibrary& /*library*/) noexcept {}

HeapFill::~HeapFill() = default;

bool heapFilled() noexcept {
    return false;
}

void ledgerEnterModule() noexcept {}
void ledgerLeaveModule() noexcept {}
void ledgerEnterHost() noexcept {}
void ledgerLeaveHost() noexcept {}

}  // namespace qnhost::realtime
