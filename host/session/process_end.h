/*
 * For qnhost's own _exit and _Exit, which a module that ends the process without exit's handlers
 * reaches instead of the C library's (Linux): while a module guard watches, one that does so
 * inside a call is told as a call of exit is, with its name and status. Returns otherwise, and
 * the caller ends the process as asked.
 */
#ifndef QNHOST_PROCESS_END_H
#define QNHOST_PROCESS_END_H

#ifdef __cplusplus
extern "C" {
#endif

void qnhost_process_ends_at_once(const char* call, int status);

#ifdef __cplusplus
}
#endif

#endif /* QNHOST_PROCESS_END_H */
