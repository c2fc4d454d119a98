#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "platform/child_process.h"

extern char** environ;

namespace qnhost::platform {

namespace {

// The descriptors the child finds its report channel and its note page on.
constexpr int kChildChannel = 3;
constexpr int kChildNotePage = 4;
constexpr size_t kOutputKept = 64 * 1024;

using Clock = std::chrono::steady_clock;

// Owns one descriptor.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) noexcept : fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const noexcept { return fd; }
    void reset(int replacement = -1) noexcept {
        if (fd >= 0) {
            ::close(fd);
        }
        fd = replacement;
    }

  private:
    int fd;
};

// A pipe whose ends sit above the descriptors the child's are moved to, so that moving one
// never lands on another.
bool makePipe(Descriptor& readEnd, Descriptor& writeEnd) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return false;
    }
    readEnd.reset(fcntl(ends[0], F_DUPFD_CLOEXEC, 10));
    writeEnd.reset(fcntl(ends[1], F_DUPFD_CLOEXEC, 10));
    ::close(ends[0]);
    ::close(ends[1]);
    return readEnd.get() >= 0 && writeEnd.get() >= 0;
}

// The note page as this process maps it, unmapped with its owner.
class MappedNotePage {
  public:
    MappedNotePage() = default;
    ~MappedNotePage() {
        if (page != nullptr) {
            munmap(page, sizeof(NotePage));
        }
    }
    MappedNotePage(const MappedNotePage&) = delete;
    MappedNotePage& operator=(const MappedNotePage&) = delete;
    // Maps the page of `fd`; false when it cannot.
    bool map(int fd) {
        void* mapped = mmap(nullptr, sizeof(NotePage), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        page = mapped == MAP_FAILED ? nullptr : static_cast<NotePage*>(mapped);
        return page != nullptr;
    }
    NotePage* get() const noexcept { return page; }

  private:
    NotePage* page = nullptr;
};

// Memory in no file, zeroed, sized for a note page, above the descriptors the child's are
// moved to (as the pipes are).
bool makeNotePage(Descriptor& memory) {
    const int made = memfd_create("qnhost-note", MFD_CLOEXEC);
    if (made < 0) {
        return false;
    }
    memory.reset(fcntl(made, F_DUPFD_CLOEXEC, 10));
    ::close(made);
    return memory.get() >= 0 && ftruncate(memory.get(), sizeof(NotePage)) == 0;
}

// The next number of a token, followed by `end`; false when there is none.
bool tokenNumber(const char*& at, char end, long& number) {
    char* after = nullptr;
    errno = 0;
    number = std::strtol(at, &after, 10);
    if (after == at || *after != end || errno != 0 || number < 0 || number > INT_MAX) {
        return false;
    }
    at = end == '\0' ? after : after + 1;
    return true;
}

std::string describeStatus(int status) {
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        return "signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
    }
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

ChildEnd runChild(const std::filesystem::path& executable,
                  const std::vector<std::string>& arguments, const std::string& channelOption,
                  double timeoutSeconds, const std::function<void(std::string_view)>& onReport) {
    ChildEnd end;
    Descriptor reportRead, reportWrite, outputRead, outputWrite, noteMemory;
    if (!makePipe(reportRead, reportWrite) || !makePipe(outputRead, outputWrite)) {
        end.kind = ChildEnd::Kind::kNotStarted;
        end.description = std::string("cannot make a pipe: ") + std::strerror(errno);
        return end;
    }
    MappedNotePage notes;
    if (!makeNotePage(noteMemory) || !notes.map(noteMemory.get())) {
        end.kind = ChildEnd::Kind::kNotStarted;
        end.description = std::string("cannot make a note page: ") + std::strerror(errno);
        return end;
    }
    std::vector<std::string> words{executable.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    words.push_back(channelOption);
    // The channel's and the note page's descriptors, then this process's number: the child
    // ends with its parent.
    words.push_back(std::to_string(kChildChannel) + "," + std::to_string(kChildNotePage) + "," +
                    std::to_string(getpid()));
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outputWrite.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outputWrite.get(), STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, reportWrite.get(), kChildChannel);
    posix_spawn_file_actions_adddup2(&actions, noteMemory.get(), kChildNotePage);
    pid_t child = -1;
    const int failed =
        posix_spawn(&child, executable.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    reportWrite.reset();
    outputWrite.reset();
    noteMemory.reset();  // the mapping stays
    if (failed != 0) {
        end.kind = ChildEnd::Kind::kNotStarted;
        end.description = "cannot start " + executable.string() + ": " + std::strerror(failed);
        return end;
    }

    const auto deadline =
        Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(timeoutSeconds * 1000.0));
    std::array<pollfd, 2> watched{pollfd{reportRead.get(), POLLIN, 0},
                                  pollfd{outputRead.get(), POLLIN, 0}};
    // Waits up to `milliseconds` and takes what is there; false once nothing is left open.
    const auto readReady = [&](int milliseconds) {
        const int ready = poll(watched.data(), watched.size(), milliseconds);
        if (ready <= 0) {
            return ready == 0 || errno == EINTR;
        }
        for (size_t i = 0; i < watched.size(); ++i) {
            if (watched[i].fd < 0 || watched[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t got = read(watched[i].fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                watched[i].fd = -1;  // closed: poll skips it from now on
            } else if (i == 0) {
                onReport(std::string_view(buffer, static_cast<size_t>(got)));
            } else if (end.output.size() < kOutputKept) {
                end.output.append(
                    buffer, std::min(static_cast<size_t>(got), kOutputKept - end.output.size()));
            }
        }
        return watched[0].fd >= 0 || watched[1].fd >= 0;
    };
    int status = 0;
    bool reaped = false;
    // Reads until both channels close or the child has ended (what it started may hold them
    // open), then takes what is still in them.
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || !readReady(static_cast<int>(std::min<int64_t>(left, 50)))) {
            break;
        }
        reaped = waitpid(child, &status, WNOHANG) == child;
        if (reaped) {
            while (readReady(0) && (watched[0].revents != 0 || watched[1].revents != 0)) {
            }
            break;
        }
    }
    while (!reaped) {
        const pid_t got = waitpid(child, &status, WNOHANG);
        if (got == child) {
            reaped = true;
        } else if (got < 0 && errno != EINTR) {
            break;
        } else if (Clock::now() >= deadline) {
            kill(child, SIGKILL);
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            end.kind = ChildEnd::Kind::kTimedOut;
            end.description = "timed out";
            end.note = notes.get()->read();
            return end;
        } else {
            usleep(2000);
        }
    }
    end.kind = WIFSIGNALED(status) ? ChildEnd::Kind::kSignalled : ChildEnd::Kind::kExited;
    end.code = WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status);
    end.description = describeStatus(status);
    end.note = notes.get()->read();
    return end;
}

std::optional<ReportChannel> ReportChannel::open(const std::string& token) {
    const char* at = token.c_str();
    long channel = 0, notes = 0, parent = 0;
    if (!tokenNumber(at, ',', channel) || !tokenNumber(at, ',', notes) ||
        !tokenNumber(at, '\0', parent) || parent == 0 ||
        fcntl(static_cast<int>(channel), F_GETFD) < 0) {
        return std::nullopt;
    }
    void* page = mmap(nullptr, sizeof(NotePage), PROT_READ | PROT_WRITE, MAP_SHARED,
                      static_cast<int>(notes), 0);
    ::close(static_cast<int>(notes));  // the mapping stays
    if (page == MAP_FAILED) {
        return std::nullopt;
    }
#if defined(__linux__)
    // Killed with its parent, however the parent ends; a parent gone before this was set
    // left the child with another one.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    if (getppid() != static_cast<pid_t>(parent)) {
        _exit(2);
    }
    return ReportChannel(static_cast<int>(channel), static_cast<NotePage*>(page));
}

void ReportChannel::write(std::string_view bytes) const {
    while (!bytes.empty()) {
        const ssize_t written = ::write(static_cast<int>(handle), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

}  // namespace qnhost::platform
