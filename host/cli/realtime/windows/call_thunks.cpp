#include "realtime/windows/call_thunks.h"

#include <atomic>

#if !defined(__i386__)
#error "the call stubs are written for 32-bit x86, the host's own platform"
#endif

// The stubs' data, under plain assembler names so the stubs can address it.
extern "C" {
[[gnu::used]] volatile uint8_t qnCountingOn asm("qn_thunk_counting_on") = 0;
[[gnu::used]] uint32_t qnThunkCalls[qnhost::windows::call_thunks::kCount] asm(
    "qn_thunk_calls") = {};
[[gnu::used]] void* qnThunkTargets[qnhost::windows::call_thunks::kCount] asm(
    "qn_thunk_targets") = {};
[[gnu::used]] void* qnThunkCallers[qnhost::windows::call_thunks::kCount] asm(
    "qn_thunk_callers") = {};
extern const unsigned char qnThunks[] asm("qn_thunks");
}

static_assert(qnhost::windows::call_thunks::kCount == 512, "the .rept count of the stubs below");

// kCount stubs of 64 bytes each. The flags are the one thing a stub changes for good; no
// calling convention keeps them across a call. The first counted call also keeps its return
// address, the caller's place, with eax saved below the stack pointer, where nothing of the
// caller's lies.
asm(R"(
    .text
    .balign 64
qn_thunks:
    .set qn_thunk, 0
    .rept 512
    .balign 64
    cmpb $0, qn_thunk_counting_on
    je 1f
    lock incl qn_thunk_calls + 4 * qn_thunk
    cmpl $0, qn_thunk_callers + 4 * qn_thunk
    jne 1f
    pushl %eax
    movl 4(%esp), %eax
    movl %eax, qn_thunk_callers + 4 * qn_thunk
    popl %eax
1:  jmp *qn_thunk_targets + 4 * qn_thunk
    .set qn_thunk, qn_thunk + 1
    .endr
qn_thunks_end:
)");

namespace qnhost::windows::call_thunks {

namespace {
constexpr size_t kStride = 64;
}

void* entry(size_t index) noexcept {
    return const_cast<unsigned char*>(qnThunks + index * kStride);
}

void setTarget(size_t index, void* target) noexcept {
    qnThunkTargets[index] = target;
    std::atomic_thread_fence(std::memory_order_release);
}

bool isEntry(const void* address) noexcept {
    const auto* at = static_cast<const unsigned char*>(address);
    return at >= qnThunks && at < qnThunks + kCount * kStride;
}

void setCounting(bool on) noexcept {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    qnCountingOn = on ? 1 : 0;
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void clearCalls() noexcept {
    for (size_t index = 0; index < kCount; ++index) {
        std::atomic_ref<uint32_t>(qnThunkCalls[index]).store(0, std::memory_order_relaxed);
        std::atomic_ref<void*>(qnThunkCallers[index]).store(nullptr, std::memory_order_relaxed);
    }
}

uint32_t calls(size_t index) noexcept {
    return std::atomic_ref<uint32_t>(qnThunkCalls[index]).load(std::memory_order_relaxed);
}

void* firstCaller(size_t index) noexcept {
    return std::atomic_ref<void*>(qnThunkCallers[index]).load(std::memory_order_relaxed);
}

void countCall(size_t index, void* caller) noexcept {
    if (qnCountingOn != 0) {
        std::atomic_ref<uint32_t>(qnThunkCalls[index]).fetch_add(1, std::memory_order_relaxed);
        void* none = nullptr;
        std::atomic_ref<void*>(qnThunkCallers[index])
            .compare_exchange_strong(none, caller, std::memory_order_relaxed);
    }
}

}  // namespace qnhost::windows::call_thunks
