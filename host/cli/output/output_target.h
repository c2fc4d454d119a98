// Where an output argument leads. "-" is standard output. A symbolic link is followed to the
// file it names, which is then treated as given. A regular file, or a name where nothing is
// yet, is replaced as a whole (written beside itself under a temporary name, renamed over it
// when complete), so a failed run leaves it as it was. A device, FIFO or other special file
// is written as it is, never renamed over.
#pragma once

#include <string>

namespace qnhost {

enum class OutputKind { kStandardOutput, kReplaceFile, kWriteDirectly };

struct OutputTarget {
    OutputKind kind = OutputKind::kStandardOutput;
    std::string argument;  // as given, for messages
    std::string path;      // the file written, after following symbolic links
};

// Throws HostError for a folder, a socket, a missing folder, a file we may not write, or a
// chain of symbolic links that does not end.
OutputTarget findOutputTarget(const std::string& argument);

// The folder a replaced file is written in.
std::string folderOf(const OutputTarget& target);

// Throws HostError, naming `option`, when `bytes` will not fit in the free space of `folder`.
void requireRoomIn(const std::string& folder, unsigned long long bytes, const std::string& option);
// The same for a new file beside `target`; standard output and special files have no limit.
void requireRoom(const OutputTarget& target, unsigned long long bytes, const std::string& option);

}  // namespace qnhost
