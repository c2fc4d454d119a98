/*
 * A count of the calls that may change what the whole process shares and that cost a system
 * call to read back (signal actions and mask, the working folder, the standard streams):
 * qnhost's own definitions of those functions (realtime/interpose_blocking.c) count them, so
 * that platform/process_state.h reads that state again only after one of them ran. Where no
 * such definitions are built (a sanitizer runtime that owns those functions), counted stays 0
 * and the state is read every time.
 */
#ifndef QN_PROCESS_STATE_CHANGES_H
#define QN_PROCESS_STATE_CHANGES_H

#ifdef __cplusplus
extern "C" {
#endif

extern unsigned long qn_process_state_changes;
extern int qn_process_state_counted;

static inline void qn_process_state_may_change(void) {
    __atomic_add_fetch(&qn_process_state_changes, 1, __ATOMIC_RELAXED);
}

#ifdef __cplusplus
}
#endif

#endif /* QN_PROCESS_STATE_CHANGES_H */
