// operator new and delete of the whole process, noted under their own names when a watched
// call reaches them and served by the C library's allocator directly, so that one allocation
// is reported once.
#include <cstdlib>
#include <new>

#include "realtime/heap_ledger.h"
#include "realtime/realtime_watch.h"

extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* block);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

// Notes the call under its operator's name, then loops until __libc_malloc succeeds. A request for
// 0 bytes asks for 1, so `new` of size 0 still returns a distinct non-null block, while the ledger
// records the requested 0. After each failure the installed new handler runs and the loop retries.
// With no handler installed it throws bad_alloc, and a handler may also end the loop by throwing.
void* allocate(std::size_t size, const char* name) {
    qn_rt_note(name);
    for (;;) {
        if (void* block = __libc_malloc(size != 0 ? size : 1)) {
            qn_ledger_note_allocation(block, size);
            return block;
        }
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            throw std::bad_alloc();
        }
        handler();
    }
}

// Unlike allocate, this path never calls the new handler. A failed __libc_memalign throws
// bad_alloc at once, and the alignment value is passed through unchanged as a byte count.
void* allocateAligned(std::size_t size, std::align_val_t alignment, const char* name) {
    qn_rt_note(name);
    if (void* block = __libc_memalign(static_cast<std::size_t>(alignment), size != 0 ? size : 1)) {
        qn_ledger_note_allocation(block, size);
        return block;
    }
    throw std::bad_alloc();
}

// Deleting null is not noted as a watched call. It still reaches the ledger and __libc_free, which
// the C standard makes a no-op for null.
void release(void* block, const char* name) noexcept {
    if (block != nullptr) {
        qn_rt_note(name);
    }
    qn_ledger_note_release(block);
    __libc_free(block);
}

constexpr const char* kNew = "operator new";
constexpr const char* kNewArray = "operator new[]";
constexpr const char* kDelete = "operator delete";
constexpr const char* kDeleteArray = "operator delete[]";

}  // namespace

void* operator new(std::size_t size) {
    return allocate(size, kNew);
}
void* operator new[](std::size_t size) {
    return allocate(size, kNewArray);
}
// The nothrow forms turn bad_alloc, or anything a new handler throws, into a null return.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size, kNew);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size, kNewArray);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment, kNew);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment, kNewArray);
}
void operator delete(void* block) noexcept {
    release(block, kDelete);
}
void operator delete[](void* block) noexcept {
    release(block, kDeleteArray);
}
// The size or alignment argument is ignored. Every block here came from __libc_malloc or
// __libc_memalign, and each one is released through the same __libc_free.
void operator delete(void* block, std::size_t) noexcept {
    release(block, kDelete);
}
void operator delete[](void* block, std::size_t) noexcept {
    release(block, kDeleteArray);
}
void operator delete(void* block, std::align_val_t) noexcept {
    release(block, kDelete);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    release(block, kDeleteArray);
}
