/*
 * The per-thread state of real-time watching, shared by qnhost's own interposers (and the
 * sanitizer allocator hooks) and the monitor in realtime_monitor.h. While a thread runs a
 * watched module call, every interposed function it reaches is a violation: the first call
 * of each function is kept with the return addresses of its stack, for symbolising later.
 */
#pragma once

#ifdef __cplusplus
#include <cstddef>
extern "C" {
#else
#include <stddef.h>
#endif

enum { QN_RT_MAX_FRAMES = 48, QN_RT_MAX_VIOLATIONS = 16 };

typedef struct qn_rt_violation {
    const char* function; /* a string literal of the interposer */
    unsigned long calls;  /* how often it was reached in watched calls */
    int depth;            /* frames captured */
    void* frames[QN_RT_MAX_FRAMES];
} qn_rt_violation;

/* 1 while this thread runs module code that must be real-time safe; read by every interposer
 * on its fast path, so it is one thread-local word. */
#ifdef __cplusplus
extern thread_local int qn_rt_armed;
#else
extern _Thread_local int qn_rt_armed;
#endif

void qn_rt_record(const char* function);

/* What every interposed function does first. */
static inline void qn_rt_note(const char* function) {
    if (__builtin_expect(qn_rt_armed != 0, 0)) {
        qn_rt_record(function);
    }
}

/* Loads what recording needs (the unwinder) so that the first violation does not. */
void qn_rt_prepare(void);
/* A watched call begins or ends on this thread; calls nest. */
void qn_rt_enter(void);
void qn_rt_leave(void);
/* The host's own work inside a watched call (its answer to a request of the module). */
void qn_rt_host_enter(void);
void qn_rt_host_leave(void);
/* Copies up to `capacity` violations recorded since the last take and forgets them all;
 * answers how many distinct functions were seen (which may exceed what was copied). */
size_t qn_rt_take(qn_rt_violation* out, size_t capacity);

#ifdef __cplusplus
}
#endif
