/*
 * Recording what a watched call does: a fixed table filled without allocating, so that it
 * works from inside any interposed function, the allocator's included.
 */
#include "realtime/realtime_watch.h"

#include <execinfo.h>
#include <string.h>

_Thread_local int qn_rt_armed;

static _Thread_local int depth;
static _Thread_local int hostDepth;
static _Thread_local int recording;

/* Watched calls run on one thread at a time, so the table needs no lock. */
static qn_rt_violation table[QN_RT_MAX_VIOLATIONS];
static size_t kept;
static size_t distinct;

static void rearm(void) {
    qn_rt_armed = depth > 0 && hostDepth == 0 && recording == 0;
}

void qn_rt_prepare(void) {
    /* The first backtrace loads the unwinder, which allocates and opens files. */
    void* frames[4];
    (void)backtrace(frames, 4);
}

void qn_rt_enter(void) {
    ++depth;
    rearm();
}

void qn_rt_leave(void) {
    if (depth > 0) {
        --depth;
    }
    rearm();
}

void qn_rt_host_enter(void) {
    ++hostDepth;
    rearm();
}

void qn_rt_host_leave(void) {
    if (hostDepth > 0) {
        --hostDepth;
    }
    rearm();
}

void qn_rt_record(const char* function) {
    /* Whatever recording itself calls is not the module's doing. */
    ++recording;
    rearm();
    size_t i = 0;
    while (i < kept && table[i].function != function) {
        ++i;
    }
    if (i < kept) {
        ++table[i].calls;
    } else {
        ++distinct;
        if (kept < QN_RT_MAX_VIOLATIONS) {
            qn_rt_violation* entry = &table[kept++];
            entry->function = function;
            entry->calls = 1;
            /* Only the return addresses now; naming them waits until the call is over. */
            entry->depth = backtrace(entry->frames, QN_RT_MAX_FRAMES);
        }
    }
    --recording;
    rearm();
}

size_t qn_rt_take(qn_rt_violation* out, size_t capacity) {
    const size_t copied = kept < capacity ? kept : capacity;
    memcpy(out, table, copied * sizeof table[0]);
    const size_t seen = distinct;
    kept = 0;
    distinct = 0;
    return seen;
}
