#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "file_names.h"
#include "platform/process.h"

namespace qnhost::platform {

std::vector<std::string> commandLine(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void prepareProcess() {
    std::signal(SIGPIPE, SIG_IGN);
    // A standard stream closed by whoever started qnhost stays unusable: without this, the
    // next file opened would take its number and receive what was meant for it.
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(stream, F_GETFD) == -1) {
            const int placeholder = open("/dev/null", stream == STDIN_FILENO ? O_WRONLY : O_RDONLY);
            if (placeholder != stream && placeholder >= 0) {
                close(placeholder);
            }
        }
    }
}

namespace {

FILE* data = nullptr;
int dataDescriptor = STDOUT_FILENO;

}  // namespace

void setAsideStandardOutput() {
    const int kept = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    FILE* stream = kept >= 0 ? fdopen(kept, "w") : nullptr;
    if (stream == nullptr) {
        if (kept >= 0) {
            close(kept);
        }
        return;  // then qnhost shares its standard output, as it would without this
    }
    std::fflush(stdout);
    if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::fclose(stream);
        return;
    }
    data = stream;
    dataDescriptor = kept;
}

FILE* dataOutput() {
    return data != nullptr ? data : stdout;
}

intptr_t dataOutputHandle() {
    return dataDescriptor;
}

bool standardErrorIsTerminal() {
    return isatty(STDERR_FILENO) != 0;
}

std::filesystem::path executablePath() {
    std::array<char, PATH_MAX> path{};
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    return length > 0 ? std::filesystem::path(std::string(path.data(), static_cast<size_t>(length)))
                      : std::filesystem::path("/proc/self/exe");
}

unsigned long processId() {
    return static_cast<unsigned long>(getpid());
}

SelfCommand selfCommand() {
    return {{fileNameText(executablePath())}, true};
}

std::string fileNameForSelfCommand(const std::string& name) {
    return name;
}

namespace {

size_t entriesOf(const char* folder) {
    std::error_code error;
    size_t count = 0;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        ++count;
    }
    return count;
}

}  // namespace

std::optional<size_t> threadCount() {
    return entriesOf("/proc/self/task");
}

std::optional<size_t> openFileCount() {
    // Reading the folder holds one more descriptor, the same one every time.
    return entriesOf("/proc/self/fd");
}

OpenHandles openHandles() {
    OpenHandles handles;
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc/self/fd", error), end;
         !error && entry != end; entry.increment(error)) {
        std::error_code unread;
        const std::filesystem::path target = std::filesystem::read_symlink(entry->path(), unread);
        // The descriptor that reads the folder names the folder itself (/proc/<pid>/fd).
        if (!unread && target.filename() == "fd" &&
            target.parent_path().parent_path() == std::filesystem::path("/proc")) {
            continue;
        }
        ++handles.count;
        handles.names.push_back(unread ? "descriptor " + entry->path().filename().string()
                                       : target.string());
    }
    std::sort(handles.names.begin(), handles.names.end());
    return handles;
}

std::string temporaryFolderVariable() {
    // The variables the C++ library reads for the temporary folder, in its order.
    for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
        if (std::getenv(name) != nullptr) {
            return name;
        }
    }
    return {};
}

}  // namespace qnhost::platform
