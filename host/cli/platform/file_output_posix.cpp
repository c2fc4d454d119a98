/*
 * Opens, writes, syncs and closes output files through POSIX descriptors kept in the intptr_t
 * handle; a stream opened on standard output borrows its descriptor and never closes it. A failed
 * call leaves its strerror text for problem().
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file_output.h"
#include "platform/process.h"

namespace qnhost::platform {

OutputStream::OutputStream(Open how, const std::string& path) {
    int fd = -1;
    switch (how) {
        case Open::kStandardOutput:
            fd = static_cast<int>(dataOutputHandle());
            owned = false;
            break;
        case Open::kExisting:
            fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            break;
        case Open::kNew:
            // O_EXCL with O_CREAT fails when the name exists, even as a link; 0666 is narrowed by
            // the umask.
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            // errno is read right after open, so taken tells a name already there apart from any
            // other failure.
            taken = fd < 0 && errno == EEXIST;
            break;
    }
    if (fd < 0) {
        error = std::strerror(errno);
        return;
    }
    handle = fd;
}

OutputStream::~OutputStream() {
    close();
}

bool OutputStream::write(const void* bytes, size_t size) {
    const auto* at = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t written = ::write(static_cast<int>(handle), at, size);
        // An interrupted write is tried again; a write of zero bytes counts as failure so the loop
        // cannot spin.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            error = written < 0 ? std::strerror(errno) : "nothing written";
            return false;
        }
        at += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool OutputStream::sync() {
    if (fsync(static_cast<int>(handle)) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

void OutputStream::takePermissionsOf(const std::string& model) {
    struct stat existing {};
    if (stat(model.c_str(), &existing) == 0) {
        // 07777 keeps the permission bits with setuid, setgid and sticky and drops the file type;
        // if stat fails, the mode stays as it is.
        fchmod(static_cast<int>(handle), existing.st_mode & 07777);
    }
}

void OutputStream::close() noexcept {
    if (owned && handle != kClosed) {
        ::close(static_cast<int>(handle));
    }
    handle = kClosed;
}

std::optional<std::string> replaceFile(const std::string& replacement, const std::string& target) {
    // rename replaces the target in one step when both names are on one file system.
    if (std::rename(replacement.c_str(), target.c_str()) != 0) {
        return std::strerror(errno);
    }
    return std::nullopt;
}

std::optional<std::string> writeProblem(const std::string& path) {
    if (access(path.c_str(), W_OK) != 0) {
        return std::strerror(errno);
    }
    return std::nullopt;
}

}  // namespace qnhost::platform
