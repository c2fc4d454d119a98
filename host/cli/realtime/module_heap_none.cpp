// Builds where qnhost does not serve the heap itself: no ledger, and the reason.
#include "realtime/module_heap.h"

namespace qnhost::realtime {

std::string heapLedgerBlindness() {
#if defined(_WIN32)
    return "the heap blocks of a module: qnhost.exe does not serve the heap of the DLL, whose "
           "C runtime is its own";
#else
    return "the heap blocks of a module: RealtimeSanitizer owns the heap in this build";
#endif
}

void openHeapLedger() {}

HeapLeft closeHeapLedger(const std::string& /*fromLibrary*/) {
    return {};
}

void ledgerEnterModule() noexcept {}
void ledgerLeaveModule() noexcept {}
void ledgerEnterHost() noexcept {}
void ledgerLeaveHost() noexcept {}

}  // namespace qnhost::realtime
