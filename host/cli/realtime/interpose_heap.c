/*
 * The malloc family of the whole process, handed straight to the C library's own allocator
 * and noted when a watched call reaches it. Exported from the executable (see
 * interpose_exports.list), so that plug-ins loaded later bind to these definitions.
 */
#include <errno.h>
#include <stddef.h>
#include <stdint.h>

#include "realtime/heap_ledger.h"
#include "realtime/realtime_watch.h"

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* block, size_t size);
extern void __libc_free(void* block);
extern void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size) {
    qn_rt_note("malloc");
    void* block = __libc_malloc(size);
    qn_ledger_note_allocation(block, size);
    return block;
}

void* calloc(size_t count, size_t size) {
    qn_rt_note("calloc");
    void* block = __libc_calloc(count, size);
    qn_ledger_note_kept_allocation(block, count * size);
    return block;
}

void* realloc(void* block, size_t size) {
    qn_rt_note("realloc");
    void* moved = __libc_realloc(block, size);
    if (moved != NULL || size == 0) {
        qn_ledger_note_release(block);
        qn_ledger_note_kept_allocation(moved, size);
    }
    return moved;
}

void free(void* block) {
    /* Releasing counts too: a process call has no business touching the heap at all. */
    if (block != NULL) {
        qn_rt_note("free");
    }
    qn_ledger_note_release(block);
    __libc_free(block);
}

void* memalign(size_t alignment, size_t size) {
    qn_rt_note("memalign");
    void* block = __libc_memalign(alignment, size);
    qn_ledger_note_allocation(block, size);
    return block;
}

void* aligned_alloc(size_t alignment, size_t size) {
    qn_rt_note("aligned_alloc");
    void* block = __libc_memalign(alignment, size);
    qn_ledger_note_allocation(block, size);
    return block;
}

int posix_memalign(void** result, size_t alignment, size_t size) {
    qn_rt_note("posix_memalign");
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) {
        return EINVAL;
    }
    void* block = __libc_memalign(alignment, size);
    if (block == NULL) {
        return ENOMEM;
    }
    qn_ledger_note_allocation(block, size);
    *result = block;
    return 0;
}
