// What an instance leaves on the heap: a ledger, opened by a check, of the blocks that module
// calls allocate and have not released yet, each with the module's stack where it was
// allocated. Kept where qnhost serves the heap itself (Linux, and the sanitizer builds through
// the allocator hooks); elsewhere it says why it sees nothing.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qnhost::realtime {

struct HeldBlock {
    size_t size = 0;
    std::vector<std::string> stack;  // the module's frames, innermost first
};

struct HeapLeft {
    size_t blocks = 0;
    size_t bytes = 0;
    size_t unrecorded = 0;         // blocks beyond the ledger's capacity: counted, not kept
    std::vector<HeldBlock> shown;  // the first few, with their stacks
};

// Empty where the ledger is kept; else why it is not.
std::string heapLedgerBlindness();

void openHeapLedger();
// What is still held. With `fromLibrary` (a library file's name), only blocks whose stack
// passes through that library.
HeapLeft closeHeapLedger(const std::string& fromLibrary = {});

// A module call starts or ends on this thread; the host's own work inside one.
void ledgerEnterModule() noexcept;
void ledgerLeaveModule() noexcept;
void ledgerEnterHost() noexcept;
void ledgerLeaveHost() noexcept;

}  // namespace qnhost::realtime
