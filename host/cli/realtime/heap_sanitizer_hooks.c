/*
 * Heap calls in sanitizer builds, where the sanitizer owns malloc and operator new: its
 * allocator reports every allocation and release to these hooks instead.
 */
#include <sanitizer/allocator_interface.h>
#include <stddef.h>

#include "realtime/realtime_watch.h"

static void onAllocate(const volatile void* block, size_t size) {
    (void)block;
    (void)size;
    qn_rt_note("malloc (or operator new)");
}

static void onRelease(const volatile void* block) {
    if (block != NULL) {
        qn_rt_note("free (or operator delete)");
    }
}

__attribute__((constructor)) static void installHooks(void) {
    __sanitizer_install_malloc_and_free_hooks(onAllocate, onRelease);
}
