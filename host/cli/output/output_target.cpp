#include "output/output_target.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "plugin_library.h"

namespace qnhost {

namespace {

namespace fs = std::filesystem;

constexpr int kMostLinks = 40;  // as the kernel allows in one path

std::string folderOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

std::string describeBytes(unsigned long long bytes) {
    char text[32];
    if (bytes >= 1000ull * 1000 * 1000) {
        std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
    } else {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    }
    return text;
}

}  // namespace

OutputTarget findOutputTarget(const std::string& argument) {
    OutputTarget target;
    target.argument = argument;
    if (argument == "-") {
        return target;
    }
    if (argument.empty()) {
        throw HostError("an output needs a file name (or - for standard output)");
    }
    std::string path = argument;
    for (int links = 0; links <= kMostLinks; ++links) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0) {
            if (errno != ENOENT) {
                throw HostError("cannot write " + argument + ": " + std::strerror(errno));
            }
            struct stat folder {};
            if (stat(folderOf(path).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
                throw HostError("cannot write " + argument + ": no folder " + folderOf(path));
            }
            target.kind = OutputKind::kReplaceFile;
            target.path = path;
            return target;
        }
        if (S_ISLNK(status.st_mode)) {
            std::error_code error;
            const fs::path next = fs::read_symlink(path, error);
            if (error) {
                throw HostError("cannot write " + argument + ": " + error.message());
            }
            path = next.is_absolute() ? next.string() : (fs::path(folderOf(path)) / next).string();
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            throw HostError("cannot write " + argument + ": it is a folder");
        }
        if (S_ISSOCK(status.st_mode)) {
            throw HostError("cannot write " + argument + ": it is a socket");
        }
        if (access(path.c_str(), W_OK) != 0) {
            throw HostError("cannot write " + argument + ": " + std::strerror(errno));
        }
        target.kind =
            S_ISREG(status.st_mode) ? OutputKind::kReplaceFile : OutputKind::kWriteDirectly;
        target.path = path;
        return target;
    }
    throw HostError("cannot write " + argument + ": too many symbolic links");
}

void requireRoom(const OutputTarget& target, unsigned long long bytes, const std::string& option) {
    if (target.kind != OutputKind::kReplaceFile) {
        return;
    }
    struct statvfs space {};
    if (statvfs(folderOf(target.path).c_str(), &space) != 0) {
        return;  // nothing known; a full disk still fails cleanly while writing
    }
    const unsigned long long available =
        static_cast<unsigned long long>(space.f_bavail) * space.f_frsize;
    if (bytes > available) {
        throw HostError(option + ": the output would take " + describeBytes(bytes) + " but " +
                        folderOf(target.path) + " has " + describeBytes(available) + " free");
    }
}

}  // namespace qnhost
