/*
 * Reads and puts back, on POSIX, the process-wide state a module call may change: the C and C++
 * global locales, the environment, the actions of signals 1 to 31, the calling thread's signal
 * mask, the working folder and the file status flags of descriptors 0 to 2. ProcessState::read
 * takes the cheap parts every time. It keeps the environment's text in a process-wide cache that
 * is rebuilt only when a digest of the entry pointers moves. It takes the system-call parts from
 * readSystemParts, which reuses one reading per thread until qn_process_state_changes moves.
 * changesIn turns two readings into phrases, and restore writes a reading back and then bumps the
 * counter.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <clocale>
#include <cstring>
#include <locale>
#include <map>
#include <memory>
#include <utility>

#include "platform/process_state.h"
#include "platform/process_state_changes.h"

// The process's null-ended array of "NAME=value" pointers, walked directly so that the digest can
// hash the entries' addresses rather than their text.
extern char** environ;

// Zero by static initialisation and bumped through qn_process_state_may_change; readSystemParts
// compares it with the value it saw last to decide whether its per-thread reading still holds.
unsigned long qn_process_state_changes;
// Zero by static initialisation; while it stays zero, readSystemParts reads the system parts
// afresh on every call and never reuses a reading.
int qn_process_state_counted;

namespace qnhost::platform {

namespace {

// The ordinary signals: the real-time ones above them belong to the C library's threads.
constexpr int kSignals = 32;
// Descriptors 0 to 2, in the same order as kStreamNames and SystemParts::streamFlags, which share
// these indexes.
constexpr std::array<int, 3> kStreams{STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
constexpr std::array<const char*, 3> kStreamNames{"standard input", "standard output",
                                                  "standard error"};

// The environment's entries by address: setenv, putenv and unsetenv change what points where
// (a string given to putenv and then written in place goes unseen).
uint64_t environmentDigest() {
    uint64_t digest = 1469598103934665603ull;  // FNV-1a over the pointers
    size_t count = 0;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry, ++count) {
        // Each pointer is folded in whole as one 64-bit value, so an entry that setenv or putenv
        // moves to a new address changes the digest even when its text is equal.
        digest = (digest ^ reinterpret_cast<uintptr_t>(*entry)) * 1099511628211ull;
    }
    // An empty environment and a null environ give the same digest: the basis mixed with a count
    // of 0.
    return (digest ^ count) * 1099511628211ull;
}

// NAME -> value of every variable.
std::map<std::string, std::string> environmentNow() {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        // Entries without '=' are skipped, and where a name appears twice the later entry's value
        // wins, because the map's slot is overwritten.
        const char* equals = std::strchr(*entry, '=');
        if (equals != nullptr) {
            variables[std::string(static_cast<const char*>(*entry), equals)] = equals + 1;
        }
    }
    return variables;
}

using Variables = std::map<std::string, std::string>;

// The environment's text as last read, with its digest: read again only when the digest moves.
struct KeptEnvironment {
    uint64_t digest = 0;
    // Handed to every ProcessState read while the digest holds, so unchanged readings share one
    // map instead of each building its own.
    std::shared_ptr<const Variables> variables;
};
// A single instance for the process, replaced only by ProcessState::read.
KeptEnvironment& kept() {
    static KeptEnvironment environment;
    return environment;
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// "the default", "ignored", or the handler's function and library where they can be named.
std::string handlerText(const struct sigaction& action) {
    // SA_SIGINFO decides which member holds the handler; SIG_DFL and SIG_IGN are looked for only
    // in the plain form.
    const bool plain = (action.sa_flags & SA_SIGINFO) == 0;
    if (plain && action.sa_handler == SIG_DFL) {
        return "the default";
    }
    if (plain && action.sa_handler == SIG_IGN) {
        return "ignored";
    }
    const void* handler = plain ? reinterpret_cast<const void*>(action.sa_handler)
                                : reinterpret_cast<const void*>(action.sa_sigaction);
    Dl_info info;
    // For an address outside any loaded object, dladdr fails or gives no file name, and then the
    // handler is only called "a handler".
    if (dladdr(handler, &info) == 0 || info.dli_fname == nullptr) {
        return "a handler";
    }
    const char* slash = std::strrchr(info.dli_fname, '/');
    const std::string file = slash != nullptr ? slash + 1 : info.dli_fname;
    Dl_info own;
    // The object that holds environmentDigest is qnhost's own, so a handler in the object with
    // that same load base is named as qnhost's, without a symbol.
    if (dladdr(reinterpret_cast<const void*>(&environmentDigest), &own) != 0 &&
        own.dli_fbase == info.dli_fbase) {
        return "qnhost's handler";
    }
    // dli_sname is null where no exported symbol covers the address, which gives a phrase such as
    // "a handler in libfoo.so".
    return (info.dli_sname != nullptr ? std::string(info.dli_sname) : std::string("a handler")) +
           " in " + file;
}

bool sameAction(const struct sigaction& a, const struct sigaction& b) {
    const void* first = (a.sa_flags & SA_SIGINFO) != 0
                            ? reinterpret_cast<const void*>(a.sa_sigaction)
                            : reinterpret_cast<const void*>(a.sa_handler);
    const void* second = (b.sa_flags & SA_SIGINFO) != 0
                             ? reinterpret_cast<const void*>(b.sa_sigaction)
                             : reinterpret_cast<const void*>(b.sa_handler);
    // The same only when the active handler pointer and every flag agree; sa_mask is not compared.
    return first == second && a.sa_flags == b.sa_flags;
}

std::string flagsText(int flags) {
    std::string text;
    for (const auto& [flag, name] :
         {std::pair{O_NONBLOCK, "O_NONBLOCK"}, std::pair{O_APPEND, "O_APPEND"},
          std::pair{O_ASYNC, "O_ASYNC"}}) {
        if ((flags & flag) != 0) {
            if (!text.empty()) {
                text += '|';
            }
            text += name;
        }
    }
    // Only these three flags are named. For example, O_NONBLOCK|O_APPEND gives
    // "O_NONBLOCK|O_APPEND", and flags holding none of them give "blocking".
    return text.empty() ? "blocking" : text;
}

}  // namespace

// What takes a system call to read: read again only after a call that may change it ran
// (process_state_changes.h), else shared with the last reading of this thread.
struct SystemParts {
    // Indexed by signal number, so entry 0 stays zeroed and unused.
    std::array<struct sigaction, kSignals> handlers{};
    sigset_t mask{};
    std::string folder;
    // Flags as fcntl F_GETFL returns them, the access mode included.
    std::array<int, kStreams.size()> streamFlags{};  // -1: closed
};

std::shared_ptr<const SystemParts> readSystemParts() {
    // Per thread, so the cached mask is the mask of the thread that read it; changes holds the
    // counter's value at the time last was read.
    thread_local unsigned long changes = 0;
    thread_local std::shared_ptr<const SystemParts> last;
    const unsigned long now = __atomic_load_n(&qn_process_state_changes, __ATOMIC_RELAXED);
    // A reading is reused only in a counting build with no counted call since it was taken.
    // Getting back that same pointer is what lets changesIn skip the signal actions.
    if (last != nullptr && qn_process_state_counted != 0 && now == changes) {
        return last;
    }
    auto parts = std::make_shared<SystemParts>();
    // Reads signals 1 to 31; a null new action makes sigaction only report the current one.
    for (int signal = 1; signal < kSignals; ++signal) {
        sigaction(signal, nullptr, &parts->handlers[static_cast<size_t>(signal)]);
    }
    // With a null set the first argument is ignored, and the call only reports the thread's
    // current mask.
    pthread_sigmask(SIG_BLOCK, nullptr, &parts->mask);
    char folder[PATH_MAX];
    // A failed getcwd, such as for a path longer than PATH_MAX, leaves the folder empty, and
    // restore then leaves the working folder alone.
    parts->folder = getcwd(folder, sizeof folder) != nullptr ? folder : "";
    for (size_t i = 0; i < kStreams.size(); ++i) {
        // -1 for a descriptor that is not open.
        parts->streamFlags[i] = fcntl(kStreams[i], F_GETFL);
    }
    changes = now;
    last = parts;
    return last;
}

struct ProcessState::Parts {
    std::string cLocale;
    // A default-constructed std::locale is a copy of the global C++ locale as it is now, which is
    // how read captures it.
    std::locale cppLocale;
    uint64_t environment = 0;
    std::shared_ptr<const Variables> variables;
    std::shared_ptr<const SystemParts> system;
};

ProcessState::ProcessState(std::unique_ptr<Parts> state) : parts(std::move(state)) {}
ProcessState::ProcessState(ProcessState&&) noexcept = default;
ProcessState& ProcessState::operator=(ProcessState&&) noexcept = default;
ProcessState::~ProcessState() = default;

ProcessState ProcessState::read() {
    auto state = std::make_unique<Parts>();
    const char* locale = std::setlocale(LC_ALL, nullptr);
    state->cLocale = locale != nullptr ? locale : "";
    state->environment = environmentDigest();
    // Also built on the first read, when no map is kept yet; otherwise an unchanged digest reuses
    // the kept map.
    if (state->environment != kept().digest || kept().variables == nullptr) {
        kept() = {state->environment, std::make_shared<const Variables>(environmentNow())};
    }
    state->variables = kept().variables;
    state->system = readSystemParts();
    return ProcessState(std::move(state));
}

std::vector<std::string> ProcessState::changesIn(const ProcessState& now) const {
    const Parts& before = *parts;
    const Parts& after = *now.parts;
    const SystemParts& was = *before.system;
    const SystemParts& is = *after.system;
    std::vector<std::string> changes;
    if (before.cLocale != after.cLocale) {
        changes.push_back("the C library's locale (setlocale) " + quoted(before.cLocale) + " -> " +
                          quoted(after.cLocale));
    }
    // std::locale compares equal for copies of one locale and for named locales of the same name.
    if (!(before.cppLocale == after.cppLocale)) {
        changes.push_back("the C++ global locale (std::locale::global) " +
                          quoted(before.cppLocale.name()) + " -> " +
                          quoted(after.cppLocale.name()));
    }
    // The maps are walked only when the digests differ, and they may still show nothing when
    // entries only moved in memory.
    if (before.environment != after.environment) {
        const Variables& was = *before.variables;
        const Variables& is = *after.variables;
        for (const auto& [name, value] : is) {
            const auto old = was.find(name);
            if (old == was.end()) {
                changes.push_back("the environment variable " + name + " set to " + quoted(value));
            } else if (old->second != value) {
                changes.push_back("the environment variable " + name + " " + quoted(old->second) +
                                  " -> " + quoted(value));
            }
        }
        for (const auto& [name, value] : was) {
            if (is.count(name) == 0) {
                changes.push_back("the environment variable " + name + " removed");
            }
        }
    }
    // When both readings hold the very same SystemParts, nothing system-side was reread, so the
    // handlers are not compared.
    for (int signal = 1; signal < kSignals && &was != &is; ++signal) {
        const auto at = static_cast<size_t>(signal);
        if (!sameAction(was.handlers[at], is.handlers[at])) {
            // When both descriptions read alike, for example two unnamed handlers or a flag change
            // alone, the new one is marked as the module's.
            changes.push_back(
                "the action of signal " + std::to_string(signal) + " (" + strsignal(signal) + ") " +
                handlerText(was.handlers[at]) + " -> " + handlerText(is.handlers[at]) +
                (handlerText(is.handlers[at]) == handlerText(was.handlers[at]) ? " of the module's"
                                                                               : ""));
        }
    }
    // Only signals 1 to 31 are compared, and each phrase gives the signal's new state.
    for (int signal = 1; signal < kSignals; ++signal) {
        if (sigismember(&was.mask, signal) != sigismember(&is.mask, signal)) {
            changes.push_back("the thread's signal mask: signal " + std::to_string(signal) + " (" +
                              strsignal(signal) + ") " +
                              (sigismember(&is.mask, signal) ? "blocked" : "unblocked"));
        }
    }
    if (was.folder != is.folder) {
        changes.push_back("the working folder " + quoted(was.folder) + " -> " + quoted(is.folder));
    }
    for (size_t i = 0; i < kStreams.size(); ++i) {
        if (was.streamFlags[i] != is.streamFlags[i]) {
            changes.push_back(std::string(kStreamNames[i]) + " " +
                              (was.streamFlags[i] < 0 ? "closed" : flagsText(was.streamFlags[i])) +
                              " -> " +
                              (is.streamFlags[i] < 0 ? "closed" : flagsText(is.streamFlags[i])));
        }
    }
    return changes;
}

void ProcessState::restore() const {
    const Parts& state = *parts;
    // std::locale::global also sets the C locale when the locale has a name, so the setlocale
    // below must follow it to put the C locale's own value back.
    if (!(std::locale() == state.cppLocale)) {
        std::locale::global(state.cppLocale);
    }
    std::setlocale(LC_ALL, state.cLocale.c_str());
    // Names missing from the kept reading are unset first, and then every kept name is set again,
    // which overwrites moved and changed values alike.
    if (environmentDigest() != state.environment) {
        const Variables& was = *state.variables;
        for (const auto& [name, value] : environmentNow()) {
            if (was.count(name) == 0) {
                unsetenv(name.c_str());
            }
        }
        for (const auto& [name, value] : was) {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    const SystemParts& system = *state.system;
    for (int signal = 1; signal < kSignals; ++signal) {
        // sigaction refuses to set SIGKILL and SIGSTOP, so they are passed over.
        if (signal != SIGKILL && signal != SIGSTOP) {
            sigaction(signal, &system.handlers[static_cast<size_t>(signal)], nullptr);
        }
    }
    // Sets the calling thread's mask, so the mask goes back to the thread it was read from only
    // when restore runs on that same thread.
    pthread_sigmask(SIG_SETMASK, &system.mask, nullptr);
    if (!system.folder.empty()) {
        // A failing chdir, for example on a folder that was removed since, leaves the working
        // folder as it is.
        static_cast<void>(chdir(system.folder.c_str()));
    }
    for (size_t i = 0; i < kStreams.size(); ++i) {
        // A descriptor that was closed at reading is not reopened; only descriptors that were open
        // get their flags back.
        if (system.streamFlags[i] >= 0) {
            fcntl(kStreams[i], F_SETFL, system.streamFlags[i]);
        }
    }
    // What was just put back is read again next time, also where nothing counts changes.
    qn_process_state_may_change();
}

}  // namespace qnhost::platform
