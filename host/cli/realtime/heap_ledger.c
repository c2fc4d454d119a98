/*
 * Keeps, while a ledger is open, each heap block a module call allocates and has not released,
 * with its backtrace, in a fixed static table. Thread-local counts of module-call depth, host work
 * and recording feed rearm, which recomputes qn_ledger_armed after every change so the header's
 * inline hooks test one flag. qn_ledger_begin empties and opens the ledger, qn_ledger_end closes
 * it, and qn_ledger_take copies out what is still held.
 */
#include "realtime/heap_ledger.h"

#include <execinfo.h>
#include <string.h>

_Thread_local int qn_ledger_armed;
_Thread_local int qn_ledger_open;

static _Thread_local int depth;
static _Thread_local int hostDepth;
static _Thread_local int recording;
/* -1 means no fill; otherwise the byte value memset into fresh blocks. */
static _Thread_local int fill = -1;

/* One ledger at a time, used by the thread that opened it only. */
static qn_ledger_block table[QN_LEDGER_CAPACITY];
static size_t held;
static size_t lostBlocks;

static void rearm(void) {
    qn_ledger_armed =
        (qn_ledger_open || fill >= 0) && depth > 0 && hostDepth == 0 && recording == 0;
}

void qn_ledger_fill(int byte) {
    fill = byte;
    rearm();
}

void qn_ledger_allocated(void* block, size_t size, int fresh) {
    if (fresh && fill >= 0) {
        memset(block, fill, size);
    }
    if (!qn_ledger_open) {
        return;
    }
    /* With the table full the block is only counted as lost; its later release matches nothing. */
    if (held == QN_LEDGER_CAPACITY) {
        ++lostBlocks;
        return;
    }
    /* What taking the stack allocates is not the module's. */
    ++recording;
    rearm();
    qn_ledger_block* entry = &table[held++];
    entry->block = block;
    entry->size = size;
    entry->depth = backtrace(entry->frames, QN_LEDGER_FRAMES);
    --recording;
    rearm();
}

void qn_ledger_released(void* block) {
    /* Searched from the newest entry; the last entry fills the hole, so table order is not kept. */
    for (size_t i = held; i > 0; --i) {
        if (table[i - 1].block == block) {
            table[i - 1] = table[held - 1];
            --held;
            return;
        }
    }
}

void qn_ledger_begin(void) {
    void* frames[4];
    (void)backtrace(frames, 4); /* loads the unwinder, which allocates, before any module call */
    held = 0;
    lostBlocks = 0;
    qn_ledger_open = 1;
    rearm();
}

void qn_ledger_end(void) {
    qn_ledger_open = 0;
    rearm();
}

void qn_ledger_enter(void) {
    ++depth;
    rearm();
}

void qn_ledger_leave(void) {
    if (depth > 0) {
        --depth;
    }
    rearm();
}

void qn_ledger_host_enter(void) {
    ++hostDepth;
    rearm();
}

void qn_ledger_host_leave(void) {
    if (hostDepth > 0) {
        --hostDepth;
    }
    rearm();
}

size_t qn_ledger_take(qn_ledger_block* out, size_t capacity, size_t* bytes, size_t* lost) {
    size_t total = 0;
    for (size_t i = 0; i < held; ++i) {
        total += table[i].size;
    }
    /* Only up to capacity entries are copied, but the count and byte total cover every held block. */
    const size_t copied = held < capacity ? held : capacity;
    memcpy(out, table, copied * sizeof table[0]);
    *bytes = total;
    *lost = lostBlocks;
    return held;
}
