// What an instance leaves on the heap: a ledger, opened by a check, of the blocks that module
// calls allocate and have not released yet, each with the module's stack where it was
// allocated. Kept where qnhost serves the heap itself (Linux, and the sanitizer builds through
// the allocator hooks), and in qnhost.exe by walking the C runtime's heap, without stacks;
// elsewhere it says why it sees nothing.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qnhost {
class PluginLibrary;
}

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

// Empty where the ledger sees every heap block of a module; else what it does not see.
std::string heapLedgerBlindness();
// Empty where each block comes with the stack that allocated it; else why it does not.
std::string heapStackBlindness();

void openHeapLedger();
// What is still held. With `fromLibrary` (a library file's name), only blocks whose stack
// passes through that library.
HeapLeft closeHeapLedger(const std::string& fromLibrary = {});
// What is still held that the dynamic loader did not allocate itself (its own blocks describe
// the libraries it loaded): what code run at load allocated, whether its stack reaches the
// library's own frames or not. Where stacks are not kept, the same as closeHeapLedger().
HeapLeft closeHeapLedgerBesidesLoader();

// A block that the ledger holds but that is not the module's doing: the toolchain's own
// start-up keeps it. Where the ledger keeps stacks, they tell that apart themselves. By
// address; or, where that is not known, one block of this size, if the ledger holds one.
void ledgerForget(const void* block) noexcept;
bool ledgerForgetOneOfSize(size_t size) noexcept;

// While one lives, every heap block that module calls on this thread (on Windows: the code of
// `library`) allocate holds `byte` in each of its bytes (calloc's zeros and what realloc keeps
// excepted), so that a module that reads memory before writing it computes the same in every
// run, or, with another byte, computes something else. Where qnhost cannot reach the module's
// allocations, it does nothing, and filling() says so.
class HeapFill {
  public:
    HeapFill(unsigned char byte, PluginLibrary& library) noexcept;
    ~HeapFill();
    HeapFill(const HeapFill&) = delete;
    HeapFill& operator=(const HeapFill&) = delete;
    bool filling() const noexcept { return active; }

  private:
    bool active = false;
};
// Whether a HeapFill lives on this thread.
bool heapFilled() noexcept;

// A module call starts or ends on this thread; the host's own work inside one.
void ledgerEnterModule() noexcept;
void ledgerLeaveModule() noexcept;
void ledgerEnterHost() noexcept;
void ledgerLeaveHost() noexcept;

}  // namespace qnhost::realtime
