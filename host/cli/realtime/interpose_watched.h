/*
 * Every function qnhost watches in its own process, each named once. qnhost defines them all
 * (interpose_heap.c and interpose_new.cpp for the heap, interpose_blocking.c for the rest) and
 * exports them, so that plug-ins loaded later bind to its definitions; the export list is made
 * from these lists at build time. Macros only, without a declaration, so that the
 * preprocessor alone can turn them into that list.
 */
#ifndef QN_INTERPOSE_WATCHED_H
#define QN_INTERPOSE_WATCHED_H

/* NAME(name) for the heap: the malloc family, then operator new and delete in every form, as
 * patterns of their mangled names. */
#define QN_HEAP_CALLS(NAME) \
    NAME(malloc)            \
    NAME(calloc)            \
    NAME(realloc)           \
    NAME(free)              \
    NAME(posix_memalign)    \
    NAME(aligned_alloc)     \
    NAME(memalign)          \
    NAME(_Znw*)             \
    NAME(_Zna*)             \
    NAME(_Zdl*)             \
    NAME(_Zda*)

/* X(result, name, parameters, arguments) for every function with a fixed argument list. */
#define QN_FIXED_CALLS(X)                                                                          \
    /* locks */                                                                                    \
    X(int, pthread_mutex_lock, (pthread_mutex_t * m), (m))                                         \
    X(int, pthread_mutex_trylock, (pthread_mutex_t * m), (m))                                      \
    X(int, pthread_mutex_timedlock, (pthread_mutex_t * m, const struct timespec* t), (m, t))       \
    X(int, pthread_mutex_unlock, (pthread_mutex_t * m), (m))                                       \
    X(int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))                                     \
    X(int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))                                     \
    X(int, pthread_rwlock_tryrdlock, (pthread_rwlock_t * l), (l))                                  \
    X(int, pthread_rwlock_trywrlock, (pthread_rwlock_t * l), (l))                                  \
    X(int, pthread_rwlock_timedrdlock, (pthread_rwlock_t * l, const struct timespec* t), (l, t))   \
    X(int, pthread_rwlock_timedwrlock, (pthread_rwlock_t * l, const struct timespec* t), (l, t))   \
    X(int, pthread_rwlock_unlock, (pthread_rwlock_t * l), (l))                                     \
    X(int, pthread_spin_lock, (pthread_spinlock_t * l), (l))                                       \
    X(int, pthread_spin_trylock, (pthread_spinlock_t * l), (l))                                    \
    X(int, pthread_spin_unlock, (pthread_spinlock_t * l), (l))                                     \
    X(int, pthread_cond_wait, (pthread_cond_t * c, pthread_mutex_t * m), (c, m))                   \
    X(int, pthread_cond_timedwait,                                                                 \
      (pthread_cond_t * c, pthread_mutex_t * m, const struct timespec* t), (c, m, t))              \
    X(int, pthread_cond_signal, (pthread_cond_t * c), (c))                                         \
    X(int, pthread_cond_broadcast, (pthread_cond_t * c), (c))                                      \
    X(int, pthread_barrier_wait, (pthread_barrier_t * b), (b))                                     \
    X(int, pthread_join, (pthread_t t, void** r), (t, r))                                          \
    X(int, sem_wait, (sem_t * s), (s))                                                             \
    X(int, sem_trywait, (sem_t * s), (s))                                                          \
    X(int, sem_timedwait, (sem_t * s, const struct timespec* t), (s, t))                           \
    X(int, sem_post, (sem_t * s), (s))                                                             \
    X(int, __cxa_guard_acquire, (long long* guard), (guard))                                       \
    /* sleeping and yielding */                                                                    \
    X(unsigned, sleep, (unsigned s), (s))                                                          \
    X(int, usleep, (useconds_t u), (u))                                                            \
    X(int, nanosleep, (const struct timespec* t, struct timespec* r), (t, r))                      \
    X(int, clock_nanosleep, (clockid_t c, int f, const struct timespec* t, struct timespec* r),    \
      (c, f, t, r))                                                                                \
    X(int, sched_yield, (void), ())                                                                \
    /* files and descriptors */                                                                    \
    X(int, creat, (const char* p, mode_t m), (p, m))                                               \
    X(int, creat64, (const char* p, mode_t m), (p, m))                                             \
    X(ssize_t, read, (int fd, void* b, size_t n), (fd, b, n))                                      \
    X(ssize_t, write, (int fd, const void* b, size_t n), (fd, b, n))                               \
    X(ssize_t, pread, (int fd, void* b, size_t n, off_t o), (fd, b, n, o))                         \
    X(ssize_t, pwrite, (int fd, const void* b, size_t n, off_t o), (fd, b, n, o))                  \
    X(ssize_t, pread64, (int fd, void* b, size_t n, off64_t o), (fd, b, n, o))                     \
    X(ssize_t, pwrite64, (int fd, const void* b, size_t n, off64_t o), (fd, b, n, o))              \
    X(ssize_t, readv, (int fd, const struct iovec* v, int n), (fd, v, n))                          \
    X(ssize_t, writev, (int fd, const struct iovec* v, int n), (fd, v, n))                         \
    X(off_t, lseek, (int fd, off_t o, int w), (fd, o, w))                                          \
    X(off64_t, lseek64, (int fd, off64_t o, int w), (fd, o, w))                                    \
    X(int, fsync, (int fd), (fd))                                                                  \
    X(int, fdatasync, (int fd), (fd))                                                              \
    X(int, ftruncate, (int fd, off_t l), (fd, l))                                                  \
    X(int, dup, (int fd), (fd))                                                                    \
    X(int, stat, (const char* p, struct stat* s), (p, s))                                          \
    X(int, fstat, (int fd, struct stat* s), (fd, s))                                               \
    X(int, lstat, (const char* p, struct stat* s), (p, s))                                         \
    X(int, access, (const char* p, int m), (p, m))                                                 \
    X(int, unlink, (const char* p), (p))                                                           \
    X(int, rename, (const char* from, const char* to), (from, to))                                 \
    X(int, mkdir, (const char* p, mode_t m), (p, m))                                               \
    X(FILE*, fopen, (const char* p, const char* m), (p, m))                                        \
    X(FILE*, fopen64, (const char* p, const char* m), (p, m))                                      \
    X(FILE*, freopen, (const char* p, const char* m, FILE* f), (p, m, f))                          \
    X(FILE*, fdopen, (int fd, const char* m), (fd, m))                                             \
    X(int, fclose, (FILE * f), (f))                                                                \
    X(size_t, fread, (void* b, size_t s, size_t n, FILE* f), (b, s, n, f))                         \
    X(size_t, fwrite, (const void* b, size_t s, size_t n, FILE* f), (b, s, n, f))                  \
    X(char*, fgets, (char* b, int n, FILE* f), (b, n, f))                                          \
    X(int, fputs, (const char* s, FILE* f), (s, f))                                                \
    X(int, puts, (const char* s), (s))                                                             \
    X(int, fgetc, (FILE * f), (f))                                                                 \
    X(int, fputc, (int c, FILE* f), (c, f))                                                        \
    X(int, putchar, (int c), (c))                                                                  \
    X(int, fflush, (FILE * f), (f))                                                                \
    X(int, fseek, (FILE * f, long o, int w), (f, o, w))                                            \
    X(long, ftell, (FILE * f), (f))                                                                \
    X(int, vprintf, (const char* format, va_list a), (format, a))                                  \
    X(int, vfprintf, (FILE * f, const char* format, va_list a), (f, format, a))                    \
    X(int, __vfprintf_chk, (FILE * f, int flag, const char* format, va_list a),                    \
      (f, flag, format, a))                                                                        \
    /* pipes, sockets and waiting on them */                                                       \
    X(int, pipe, (int fds[2]), (fds))                                                              \
    X(int, pipe2, (int fds[2], int flags), (fds, flags))                                           \
    X(FILE*, popen, (const char* c, const char* m), (c, m))                                        \
    X(int, pclose, (FILE * f), (f))                                                                \
    X(int, socket, (int d, int t, int p), (d, t, p))                                               \
    X(int, socketpair, (int d, int t, int p, int s[2]), (d, t, p, s))                              \
    X(int, connect, (int s, __CONST_SOCKADDR_ARG a, socklen_t l), (s, a, l))                       \
    X(int, bind, (int s, __CONST_SOCKADDR_ARG a, socklen_t l), (s, a, l))                          \
    X(int, listen, (int s, int n), (s, n))                                                         \
    X(int, accept, (int s, __SOCKADDR_ARG a, socklen_t* l), (s, a, l))                             \
    X(int, accept4, (int s, __SOCKADDR_ARG a, socklen_t* l, int f), (s, a, l, f))                  \
    X(ssize_t, send, (int s, const void* b, size_t n, int f), (s, b, n, f))                        \
    X(ssize_t, sendto,                                                                             \
      (int s, const void* b, size_t n, int f, __CONST_SOCKADDR_ARG a, socklen_t l),                \
      (s, b, n, f, a, l))                                                                          \
    X(ssize_t, sendmsg, (int s, const struct msghdr* m, int f), (s, m, f))                         \
    X(ssize_t, recv, (int s, void* b, size_t n, int f), (s, b, n, f))                              \
    X(ssize_t, recvfrom, (int s, void* b, size_t n, int f, __SOCKADDR_ARG a, socklen_t* l),        \
      (s, b, n, f, a, l))                                                                          \
    X(ssize_t, recvmsg, (int s, struct msghdr* m, int f), (s, m, f))                               \
    X(int, shutdown, (int s, int h), (s, h))                                                       \
    X(int, getaddrinfo,                                                                            \
      (const char* n, const char* s, const struct addrinfo* h, struct addrinfo** r), (n, s, h, r)) \
    X(int, poll, (struct pollfd * f, nfds_t n, int t), (f, n, t))                                  \
    X(int, ppoll, (struct pollfd * f, nfds_t n, const struct timespec* t, const sigset_t* m),      \
      (f, n, t, m))                                                                                \
    X(int, select, (int n, fd_set* r, fd_set* w, fd_set* e, struct timeval* t), (n, r, w, e, t))   \
    X(int, epoll_wait, (int e, struct epoll_event* v, int n, int t), (e, v, n, t))                 \
    /* memory mapping */                                                                           \
    X(void*, mmap, (void* a, size_t n, int p, int f, int fd, off_t o), (a, n, p, f, fd, o))        \
    X(void*, mmap64, (void* a, size_t n, int p, int f, int fd, off64_t o), (a, n, p, f, fd, o))    \
    X(int, munmap, (void* a, size_t n), (a, n))                                                    \
    X(int, mprotect, (void* a, size_t n, int p), (a, n, p))                                        \
    X(int, mlock, (const void* a, size_t n), (a, n))                                               \
    X(int, munlock, (const void* a, size_t n), (a, n))                                             \
    /* other processes */                                                                          \
    X(pid_t, fork, (void), ())                                                                     \
    X(int, system, (const char* c), (c))                                                           \
    X(pid_t, waitpid, (pid_t p, int* s, int o), (p, s, o))

/* NAME(name) for the functions with variable arguments, defined one by one. */
#define QN_VARIADIC_CALLS(NAME) \
    NAME(open)                  \
    NAME(open64)                \
    NAME(openat)                \
    NAME(openat64)              \
    NAME(fcntl)                 \
    NAME(ioctl)                 \
    NAME(syscall)               \
    NAME(printf)                \
    NAME(fprintf)               \
    NAME(__printf_chk)          \
    NAME(__fprintf_chk)

/* NAME(name) for the functions that may change what the whole process shares and that cost a
 * system call to read back (signal actions and mask, the working folder, the standard
 * streams), defined one by one: each also counts the change (platform/process_state_changes.h). */
#define QN_STATE_CALLS(NAME) \
    NAME(sigaction)          \
    NAME(signal)             \
    NAME(sigprocmask)        \
    NAME(pthread_sigmask)    \
    NAME(chdir)              \
    NAME(fchdir)             \
    NAME(close)              \
    NAME(dup2)               \
    NAME(dup3)

/* NAME(name) for the dynamic loader's entries, defined one by one: each hands the call on so
 * that the loader still sees who called it. */
#define QN_LOADER_CALLS(NAME) \
    NAME(dlopen)              \
    NAME(dlmopen)             \
    NAME(dlclose)             \
    NAME(dlsym)

/* NAME(name) for the C library's ways to end the process at once, without exit's handlers:
 * qnhost names a module that takes one inside a call (session/process_end.h). */
#define QN_END_CALLS(NAME) \
    NAME(_exit)            \
    NAME(_Exit)

#endif /* QN_INTERPOSE_WATCHED_H */
