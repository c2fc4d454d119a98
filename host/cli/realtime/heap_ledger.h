/*
 * The ledger of what a module's calls allocate on the heap and have not released: while a
 * ledger is open on this thread, every block allocated inside a module call (the host's own
 * answers left out) is kept with the return addresses of its stack until it is released.
 * Fed by qnhost's own heap functions (or the sanitizer's allocator hooks); fixed tables, so
 * that it works from inside the allocator.
 */
#pragma once

#ifdef __cplusplus
#include <cstddef>
extern "C" {
#else
#include <stddef.h>
#endif

enum { QN_LEDGER_CAPACITY = 4096, QN_LEDGER_FRAMES = 32 };

typedef struct qn_ledger_block {
    void* block;
    size_t size;
    int depth;
    void* frames[QN_LEDGER_FRAMES];
} qn_ledger_block;

#ifdef __cplusplus
extern thread_local int qn_ledger_armed;
extern thread_local int qn_ledger_open;
#else
extern _Thread_local int qn_ledger_armed; /* in a module call, with a ledger open or a fill set */
extern _Thread_local int qn_ledger_open;  /* a ledger is open on this thread */
#endif

/* `fresh`: the block's bytes are the allocator's leftovers (malloc, operator new), which a
 * fill replaces; 0 for a block whose bytes are promised (calloc's zeros, what realloc kept). */
void qn_ledger_allocated(void* block, size_t size, int fresh);
void qn_ledger_released(void* block);

static inline void qn_ledger_note_allocation(void* block, size_t size) {
    if (__builtin_expect(qn_ledger_armed != 0, 0) && block != NULL) {
        qn_ledger_allocated(block, size, 1);
    }
}

static inline void qn_ledger_note_kept_allocation(void* block, size_t size) {
    if (__builtin_expect(qn_ledger_armed != 0, 0) && block != NULL) {
        qn_ledger_allocated(block, size, 0);
    }
}

/* From now on every fresh block a module call on this thread allocates holds `byte` in each of
 * its bytes, so that what a module reads before writing is the same in every run; -1 stops
 * it. */
void qn_ledger_fill(int byte);

static inline void qn_ledger_note_release(void* block) {
    if (__builtin_expect(qn_ledger_open != 0, 0) && block != NULL) {
        qn_ledger_released(block);
    }
}

/* Opens an empty ledger on this thread, or closes it (what it holds stays for the take). */
void qn_ledger_begin(void);
void qn_ledger_end(void);
/* A module call starts or ends; the host's own work inside one. Calls nest. */
void qn_ledger_enter(void);
void qn_ledger_leave(void);
void qn_ledger_host_enter(void);
void qn_ledger_host_leave(void);
/* Copies up to `capacity` blocks still held; answers how many there are, with their bytes
 * (which may exceed what fitted, when the table overflowed: `lost` tells how many were not
 * kept at all). */
size_t qn_ledger_take(qn_ledger_block* out, size_t capacity, size_t* bytes, size_t* lost);

#ifdef __cplusplus
}
#endif
