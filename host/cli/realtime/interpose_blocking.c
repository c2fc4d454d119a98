/*
 * Locks, sleeps, files, sockets, pipes, memory mapping and raw system calls of the whole
 * process: each definition notes the call when a watched call reaches it, then hands it to
 * the next definition of the same name (the C library's, or in sanitizer builds the
 * sanitizer's interceptor). Exported from the executable like the malloc family.
 *
 * The next definitions are looked up once, at start-up, so that a watched call never runs
 * the dynamic linker; one reached before that looks itself up on first use.
 */
#undef _FORTIFY_SOURCE
#define _GNU_SOURCE
/* The C library's headers would otherwise give putchar and vprintf inline bodies of their own,
 * which these definitions cannot replace. */
#ifndef __NO_INLINE__
#define __NO_INLINE__ 1
#endif

#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "realtime/realtime_watch.h"

static void* nextDefinition(const char* name) {
#ifdef QN_RT_FORWARD_TO_SANITIZER
    /* The sanitizer's interceptor of the same function, so that it still sees the call. */
    char interceptor[96] = "__interceptor_";
    strncat(interceptor, name, sizeof interceptor - strlen(interceptor) - 1);
    void* intercepted = dlsym(RTLD_DEFAULT, interceptor);
    if (intercepted != NULL) {
        return intercepted;
    }
#endif
    return dlsym(RTLD_NEXT, name);
}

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
    X(int, close, (int fd), (fd))                                                                  \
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
    X(int, dup2, (int fd, int to), (fd, to))                                                       \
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

#define QN_NEXT_POINTER(result, name, parameters, arguments) static result(*next_##name) parameters;
QN_FIXED_CALLS(QN_NEXT_POINTER)

/* Stores the address dlsym found into a function pointer (POSIX gives them one form). */
static void find(void* slot, const char* name) {
    void* found = nextDefinition(name);
    memcpy(slot, &found, sizeof found);
}

#define QN_FIND(name) (next_##name != NULL ? next_##name : (find(&next_##name, #name), next_##name))

#define QN_DEFINE(result, name, parameters, arguments) \
    result name parameters {                           \
        qn_rt_note(#name);                             \
        return QN_FIND(name) arguments;                \
    }
QN_FIXED_CALLS(QN_DEFINE)

/* The functions with variable arguments, one by one. */
static int (*next_open)(const char*, int, ...);
static int (*next_open64)(const char*, int, ...);
static int (*next_openat)(int, const char*, int, ...);
static int (*next_openat64)(int, const char*, int, ...);
static int (*next_fcntl)(int, int, ...);
static int (*next_ioctl)(int, unsigned long, ...);
static long (*next_syscall)(long, ...);
static int (*next___vprintf_chk)(int, const char*, va_list);

/* open's mode is there only when the flags create a file. */
static mode_t modeArgument(int flags, va_list arguments) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE
               ? (mode_t)va_arg(arguments, unsigned)
               : 0;
}

/* The open family: (name, parameters before the flags, the same as arguments). */
#define QN_DEFINE_OPEN(name, leading, passed)               \
    int name(QN_UNPACK leading int flags, ...) {            \
        qn_rt_note(#name);                                  \
        va_list arguments;                                  \
        va_start(arguments, flags);                         \
        const mode_t mode = modeArgument(flags, arguments); \
        va_end(arguments);                                  \
        return QN_FIND(name)(QN_UNPACK passed flags, mode); \
    }
#define QN_UNPACK(...) __VA_ARGS__
QN_DEFINE_OPEN(open, (const char* path, ), (path, ))
QN_DEFINE_OPEN(open64, (const char* path, ), (path, ))
QN_DEFINE_OPEN(openat, (int folder, const char* path, ), (folder, path, ))
QN_DEFINE_OPEN(openat64, (int folder, const char* path, ), (folder, path, ))

/* fcntl and ioctl take at most one more argument, passed on as a pointer-sized word. */
int fcntl(int fd, int command, ...) {
    qn_rt_note("fcntl");
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return QN_FIND(fcntl)(fd, command, argument);
}

int ioctl(int fd, unsigned long request, ...) {
    qn_rt_note("ioctl");
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return QN_FIND(ioctl)(fd, request, argument);
}

/* Raw system calls (futex among them) take up to six word-sized arguments. */
long syscall(long number, ...) {
    qn_rt_note("syscall");
    va_list arguments;
    va_start(arguments, number);
    long words[6];
    for (int i = 0; i < 6; ++i) {
        words[i] = va_arg(arguments, long);
    }
    va_end(arguments);
    return QN_FIND(syscall)(number, words[0], words[1], words[2], words[3], words[4], words[5]);
}

int printf(const char* format, ...) {
    qn_rt_note("printf");
    va_list arguments;
    va_start(arguments, format);
    const int written = QN_FIND(vprintf)(format, arguments);
    va_end(arguments);
    return written;
}

int fprintf(FILE* file, const char* format, ...) {
    qn_rt_note("fprintf");
    va_list arguments;
    va_start(arguments, format);
    const int written = QN_FIND(vfprintf)(file, format, arguments);
    va_end(arguments);
    return written;
}

int __printf_chk(int flag, const char* format, ...) {
    qn_rt_note("printf");
    va_list arguments;
    va_start(arguments, format);
    const int written = QN_FIND(__vprintf_chk)(flag, format, arguments);
    va_end(arguments);
    return written;
}

int __fprintf_chk(FILE* file, int flag, const char* format, ...) {
    qn_rt_note("fprintf");
    va_list arguments;
    va_start(arguments, format);
    const int written = QN_FIND(__vfprintf_chk)(file, flag, format, arguments);
    va_end(arguments);
    return written;
}

#define QN_RESOLVE(result, name, parameters, arguments) (void)QN_FIND(name);

__attribute__((constructor(101))) static void findNextDefinitions(void) {
    QN_FIXED_CALLS(QN_RESOLVE)
    (void)QN_FIND(open);
    (void)QN_FIND(open64);
    (void)QN_FIND(openat);
    (void)QN_FIND(openat64);
    (void)QN_FIND(fcntl);
    (void)QN_FIND(ioctl);
    (void)QN_FIND(syscall);
    (void)QN_FIND(__vprintf_chk);
}
