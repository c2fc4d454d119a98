#include "output/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "plugin_library.h"

namespace qnhost {

namespace {

// A new file beside `path` that nobody else has, named after it.
int createTemporary(const std::string& path, std::string& name) {
    const std::filesystem::path target(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string hidden(1, '.');
        hidden.append(target.filename().string()).append(".").append(std::to_string(getpid()));
        hidden.append("-").append(std::to_string(attempt)).append(".tmp");
        name = (target.parent_path() / hidden).string();
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

OutputFile::OutputFile(OutputTarget target) : where(std::move(target)) {
    const auto fail = [this](const char* reason) {
        throw HostError("cannot write " + where.argument + ": " + reason);
    };
    switch (where.kind) {
        case OutputKind::kStandardOutput:
            std::fflush(stdout);  // what was printed before comes first
            fd = STDOUT_FILENO;
            break;
        case OutputKind::kWriteDirectly:
            fd = open(where.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) {
                fail(std::strerror(errno));
            }
            break;
        case OutputKind::kReplaceFile: {
            fd = createTemporary(where.path, temporary);
            if (fd < 0) {
                fail(std::strerror(errno));
            }
            // The replacement keeps the permissions of what it replaces.
            struct stat existing {};
            if (stat(where.path.c_str(), &existing) == 0) {
                fchmod(fd, existing.st_mode & 07777);
            }
            break;
        }
    }
}

OutputFile::~OutputFile() {
    if (where.kind != OutputKind::kStandardOutput && fd >= 0) {
        close(fd);
    }
    if (!committed && !temporary.empty()) {
        unlink(temporary.c_str());
    }
}

void OutputFile::write(const void* bytes, size_t size) {
    const auto* at = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t written = ::write(fd, at, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            const std::string name =
                where.kind == OutputKind::kStandardOutput ? "to standard output" : where.argument;
            throw HostError("cannot write " + name + ": " +
                            (written < 0 ? std::strerror(errno) : "nothing written"));
        }
        at += written;
        size -= static_cast<size_t>(written);
    }
}

void OutputFile::commit() {
    if (where.kind == OutputKind::kReplaceFile) {
        const bool stored = fsync(fd) == 0;
        const int error = errno;
        close(fd);
        fd = -1;
        if (!stored) {
            throw HostError("cannot write " + where.argument + ": " + std::strerror(error));
        }
        if (std::rename(temporary.c_str(), where.path.c_str()) != 0) {
            throw HostError("cannot write " + where.argument + ": " + std::strerror(errno));
        }
    }
    committed = true;
}

void writeTextOutput(const std::string& argument, const std::string& text) {
    OutputFile output(findOutputTarget(argument));
    output.write(text.data(), text.size());
    output.commit();
}

}  // namespace qnhost
