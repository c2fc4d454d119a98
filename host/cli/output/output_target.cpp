/*
 * Turns an output argument into an OutputTarget before anything is written, and checks free space
 * for it. findOutputTarget follows symbolic links one at a time and refuses folders, sockets,
 * missing parent folders, unwritable files, and file systems with no capacity. It then chooses
 * between replacing the file through a temporary file and writing to it directly. requireRoom
 * compares an expected size with the free space of the folder the file is written in.
 */
#include "output/output_target.h"

#include <cstdio>
#include <filesystem>

#include "decimal_numbers.h"
#include "file_names.h"
#include "host_error.h"
#include "platform/file_output.h"

namespace qnhost {

namespace {

namespace fs = std::filesystem;

constexpr int kMostLinks = 40;  // as the Linux kernel allows in one path

// A bare name such as "out.wav" has an empty parent, which stands for the current folder.
fs::path folderOf(const fs::path& path) {
    const fs::path parent = path.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// Sizes of 1e9 bytes or more are shown in GB and smaller ones in MB, both as decimal units; for
// example, 2 500 000 bytes is 2.5 MB.
std::string describeBytes(unsigned long long bytes) {
    if (bytes >= 1000ull * 1000 * 1000) {
        return fixedDecimal(static_cast<double>(bytes) / 1e9, 1) + " GB";
    }
    return fixedDecimal(static_cast<double>(bytes) / 1e6, 1) + " MB";
}

// A file system without any room at all holds the system's own pseudo-files (/proc, /sys):
// no file of ours can be made there, whatever the free space reads.
void refuseSystemFolder(const OutputTarget& target) {
    std::error_code error;
    const fs::path folder = folderOf(platform::filePath(target.path));
    const fs::space_info space = fs::space(folder, error);
    // An error here skips the check instead of refusing the output.
    if (!error && space.capacity == 0) {
        throw HostError(
            "cannot write " + target.argument + ": " + platform::fileNameText(folder) +
            " holds the system's own files (as /proc and /sys do); no file can be made there");
    }
}

}  // namespace

OutputTarget findOutputTarget(const std::string& argument) {
    OutputTarget target;
    target.argument = argument;
    // "-" keeps the default kind, kStandardOutput, and has no path.
    if (argument == "-") {
        return target;
    }
    if (argument.empty()) {
        throw HostError("an output needs a file name (or - for standard output)");
    }
    const auto refuse = [&argument](const std::string& why) {
        throw HostError("cannot write " + argument + ": " + why);
    };
    fs::path path = platform::filePath(argument);
    // The loop runs kMostLinks + 1 times, so a chain of 40 links still ends on a file, while a
    // 41st link or a loop of links is refused.
    for (int links = 0; links <= kMostLinks; ++links) {
        std::error_code error;
        const fs::file_status status = fs::symlink_status(path, error);
        // Nothing exists at this name, as at a dangling link's end, so a new file is created there
        // if its folder exists.
        if (status.type() == fs::file_type::not_found) {
            std::error_code ignored;
            if (!fs::is_directory(folderOf(path), ignored)) {
                refuse("no folder " + platform::fileNameText(folderOf(path)));
            }
            target.kind = OutputKind::kReplaceFile;
            target.path = platform::fileNameText(path);
            refuseSystemFolder(target);
            return target;
        }
        if (error) {
            refuse(error.message());
        }
        if (fs::is_symlink(status)) {
            const fs::path next = fs::read_symlink(path, error);
            if (error) {
                refuse(error.message());
            }
            // A relative link is read from the link's own folder, so a link sub/out -> data.wav
            // leads to sub/data.wav.
            path = next.is_absolute() ? next : folderOf(path) / next;
            continue;
        }
        if (fs::is_directory(status)) {
            refuse("it is a folder");
        }
        if (fs::is_socket(status)) {
            refuse("it is a socket");
        }
        target.path = platform::fileNameText(path);
        if (const std::optional<std::string> problem = platform::writeProblem(target.path)) {
            refuse(*problem);
        }
        // Only a regular file is renamed over; a device or FIFO is opened as it is, so it stays
        // the same file.
        target.kind =
            fs::is_regular_file(status) ? OutputKind::kReplaceFile : OutputKind::kWriteDirectly;
        if (target.kind == OutputKind::kReplaceFile) {
            refuseSystemFolder(target);
        }
        return target;
    }
    refuse("too many symbolic links");
    return target;
}

std::string folderOf(const OutputTarget& target) {
    return platform::fileNameText(folderOf(platform::filePath(target.path)));
}

void requireRoomIn(const std::string& folder, unsigned long long bytes, const std::string& option) {
    std::error_code error;
    const fs::space_info space = fs::space(platform::filePath(folder), error);
    if (error) {
        return;  // nothing known; a full disk still fails cleanly while writing
    }
    // available is the space an unprivileged process may use, which can be less than the free
    // space.
    if (bytes > space.available) {
        throw HostError(option + ": the output would take " + describeBytes(bytes) + " but " +
                        folder + " has " + describeBytes(space.available) + " free");
    }
}

void requireRoom(const OutputTarget& target, unsigned long long bytes, const std::string& option) {
    if (target.kind == OutputKind::kReplaceFile) {
        requireRoomIn(folderOf(target), bytes, option);
    }
}

}  // namespace qnhost
