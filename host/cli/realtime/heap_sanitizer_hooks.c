/*
 * Heap calls in sanitizer builds, where the sanitizer owns malloc and operator new: its
 * allocator reports every allocation and release to these hooks instead.
 */
#include <sanitizer/allocator_interface.h>
#include <stddef.h>

#include "realtime/heap_ledger.h"
#include "realtime/realtime_watch.h"

static void onAllocate(const volatile void* block, size_t size) {
    qn_rt_note("malloc (or operator new)");
    /* A fill here is undone where it must be: calloc clears its block after this hook, and
     * realloc copies the old bytes in after it. Only blocks the sanitizer's primary allocator
     * serves: calloc does not clear a large block, which comes zeroed from the system. */
    if (size <= 64 * 1024) {
        qn_ledger_note_allocation((void*)block, size);
    } else {
        qn_ledger_note_kept_allocation((void*)block, size);
    }
}

static void onRelease(const volatile void* block) {
    if (block != NULL) {
        qn_rt_note("free (or operator delete)");
    }
    qn_ledger_note_release((void*)block);
}

__attribute__((constructor)) static void installHooks(void) {
    __sanitizer_install_malloc_and_free_hooks(onAllocate, onRelease);
}
