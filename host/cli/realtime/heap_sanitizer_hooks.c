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
    qn_ledger_note_allocation((void*)block, size);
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
