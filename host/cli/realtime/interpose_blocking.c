/*
 * Locks, sleeps, files, sockets, pipes, memory mapping, raw system calls and the dynamic
 * loader's entries of the whole process: each definition notes the call when a watched call reaches
 * it, then hands it to the next definition of the same name (the C library's, or in sanitizer
 * builds the sanitizer's interceptor). Exported from the executable like the malloc family.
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

#include "platform/process_state_changes.h"
#include "realtime/interpose_watched.h"
#include "realtime/realtime_watch.h"
#include "session/process_end.h"

static void* (*next_dlsym)(void*, const char*);
static void findLoaderEntries(void);

static void* nextDefinition(const char* name) {
    if (next_dlsym == NULL) {
        findLoaderEntries();
    }
#ifdef QN_RT_FORWARD_TO_SANITIZER
    /* The sanitizer's interceptor of the same function, so that it still sees the call. */
    char interceptor[96] = "__interceptor_";
    strncat(interceptor, name, sizeof interceptor - strlen(interceptor) - 1);
    void* intercepted = next_dlsym(RTLD_DEFAULT, interceptor);
    if (intercepted != NULL) {
        return intercepted;
    }
#endif
    return next_dlsym(RTLD_NEXT, name);
}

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

/* The functions with variable arguments (QN_VARIADIC_CALLS), one by one. */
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
    if (fd <= STDERR_FILENO && command == F_SETFL) {
        qn_process_state_may_change();
    }
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return QN_FIND(fcntl)(fd, command, argument);
}

int ioctl(int fd, unsigned long request, ...) {
    qn_rt_note("ioctl");
    if (fd <= STDERR_FILENO) {
        qn_process_state_may_change(); /* FIONBIO, say */
    }
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return QN_FIND(ioctl)(fd, request, argument);
}

/* Raw system calls (futex among them) take up to six word-sized arguments. */
long syscall(long number, ...) {
    qn_rt_note("syscall");
    qn_process_state_may_change(); /* a raw system call may change anything */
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

/*
 * The dynamic loader's entries. The loader tells whose library search path, $ORIGIN and
 * namespace apply (and what RTLD_NEXT means) from the address its entry returns to, so each is
 * handed on as a tail call that leaves the caller's return address in place, to the C
 * library's own entry: a sanitizer's interceptor would put itself in the caller's place. What
 * the loader then does (allocate, lock, read files) is noted too, inside the call.
 */
/* clang is told that the call must be a tail call; GCC makes it one in every optimised build
 * (a build without optimisation hands the loader qnhost's own return address). */
#if defined(__clang__)
#define QN_TAIL_CALL __attribute__((musttail))
#else
#define QN_TAIL_CALL
#endif

static void* (*next_dlopen)(const char*, int);
static void* (*next_dlmopen)(Lmid_t, const char*, int);
static int (*next_dlclose)(void*);

/* Set by this file's constructor: a sanitizer's runtime looks its functions up with dlsym
 * before the process's thread-local storage may be read, and nothing is watched then. */
static int loaderWatchReady;

static void noteLoaderCall(const char* function) {
    if (loaderWatchReady) {
        qn_rt_note(function);
    }
}

/* The C library's own entries, found without dlsym, which is watched here too. */
static void findLoaderEntries(void) {
    static const char* const versions[] = {"GLIBC_2.34", "GLIBC_2.2.5", "GLIBC_2.0"};
    for (size_t i = 0; i < sizeof versions / sizeof versions[0] && next_dlsym == NULL; ++i) {
        void* found = dlvsym(RTLD_NEXT, "dlsym", versions[i]);
        memcpy(&next_dlsym, &found, sizeof found);
    }
    void* found = next_dlsym(RTLD_NEXT, "dlopen");
    memcpy(&next_dlopen, &found, sizeof found);
    found = next_dlsym(RTLD_NEXT, "dlmopen");
    memcpy(&next_dlmopen, &found, sizeof found);
    found = next_dlsym(RTLD_NEXT, "dlclose");
    memcpy(&next_dlclose, &found, sizeof found);
}

void* dlopen(const char* file, int mode) {
    noteLoaderCall("dlopen");
    if (next_dlopen == NULL) {
        findLoaderEntries();
    }
    QN_TAIL_CALL return next_dlopen(file, mode);
}

void* dlmopen(Lmid_t space, const char* file, int mode) {
    noteLoaderCall("dlmopen");
    if (next_dlmopen == NULL) {
        findLoaderEntries();
    }
    QN_TAIL_CALL return next_dlmopen(space, file, mode);
}

int dlclose(void* library) {
    noteLoaderCall("dlclose");
    if (next_dlclose == NULL) {
        findLoaderEntries();
    }
    QN_TAIL_CALL return next_dlclose(library);
}

void* dlsym(void* library, const char* name) {
    noteLoaderCall("dlsym");
    if (next_dlsym == NULL) {
        findLoaderEntries();
    }
    QN_TAIL_CALL return next_dlsym(library, name);
}

/* What may change what the whole process shares: noted like the others, and counted. */
static int (*next_sigaction)(int, const struct sigaction*, struct sigaction*);
static sighandler_t (*next_signal)(int, sighandler_t);
static int (*next_sigprocmask)(int, const sigset_t*, sigset_t*);
static int (*next_pthread_sigmask)(int, const sigset_t*, sigset_t*);
static int (*next_chdir)(const char*);
static int (*next_fchdir)(int);
static int (*next_close)(int);
static int (*next_dup2)(int, int);
static int (*next_dup3)(int, int, int);

int sigaction(int number, const struct sigaction* action, struct sigaction* old) {
    qn_rt_note("sigaction");
    if (action != NULL) {
        qn_process_state_may_change();
    }
    return QN_FIND(sigaction)(number, action, old);
}

sighandler_t signal(int number, sighandler_t handler) {
    qn_rt_note("signal");
    qn_process_state_may_change();
    return QN_FIND(signal)(number, handler);
}

int sigprocmask(int how, const sigset_t* set, sigset_t* old) {
    qn_rt_note("sigprocmask");
    if (set != NULL) {
        qn_process_state_may_change();
    }
    return QN_FIND(sigprocmask)(how, set, old);
}

int pthread_sigmask(int how, const sigset_t* set, sigset_t* old) {
    qn_rt_note("pthread_sigmask");
    if (set != NULL) {
        qn_process_state_may_change();
    }
    return QN_FIND(pthread_sigmask)(how, set, old);
}

int chdir(const char* path) {
    qn_rt_note("chdir");
    qn_process_state_may_change();
    return QN_FIND(chdir)(path);
}

int fchdir(int fd) {
    qn_rt_note("fchdir");
    qn_process_state_may_change();
    return QN_FIND(fchdir)(fd);
}

/* Closing or replacing a standard stream changes it for the whole process. */
int close(int fd) {
    qn_rt_note("close");
    if (fd <= STDERR_FILENO) {
        qn_process_state_may_change();
    }
    return QN_FIND(close)(fd);
}

int dup2(int fd, int to) {
    qn_rt_note("dup2");
    if (to <= STDERR_FILENO) {
        qn_process_state_may_change();
    }
    return QN_FIND(dup2)(fd, to);
}

int dup3(int fd, int to, int flags) {
    qn_rt_note("dup3");
    if (to <= STDERR_FILENO) {
        qn_process_state_may_change();
    }
    return QN_FIND(dup3)(fd, to, flags);
}

static void (*next__exit)(int);
static void (*next__Exit)(int);

void _exit(int status) {
    qnhost_process_ends_at_once("_exit", status);
    QN_FIND(_exit)(status);
    __builtin_unreachable();
}

void _Exit(int status) {
    qnhost_process_ends_at_once("_Exit", status);
    QN_FIND(_Exit)(status);
    __builtin_unreachable();
}

#define QN_RESOLVE(result, name, parameters, arguments) (void)QN_FIND(name);

__attribute__((constructor(101))) static void findNextDefinitions(void) {
    findLoaderEntries();
    loaderWatchReady = 1;
    (void)QN_FIND(sigaction);
    (void)QN_FIND(signal);
    (void)QN_FIND(sigprocmask);
    (void)QN_FIND(pthread_sigmask);
    (void)QN_FIND(chdir);
    (void)QN_FIND(fchdir);
    (void)QN_FIND(close);
    (void)QN_FIND(dup2);
    (void)QN_FIND(dup3);
    qn_process_state_counted = 1;
    QN_FIXED_CALLS(QN_RESOLVE)
    (void)QN_FIND(open);
    (void)QN_FIND(open64);
    (void)QN_FIND(openat);
    (void)QN_FIND(openat64);
    (void)QN_FIND(fcntl);
    (void)QN_FIND(ioctl);
    (void)QN_FIND(syscall);
    (void)QN_FIND(__vprintf_chk);
    (void)QN_FIND(_exit);
    (void)QN_FIND(_Exit);
}
