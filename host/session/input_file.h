// Why a file named as an input cannot be read, told apart: missing, a folder, or there but
// unreadable (permissions, a loop of symbolic links, ...). The same everywhere; the standard
// library hides the platforms' differences.
#pragma once

#include <optional>
#include <string>

namespace qnhost::platform {

enum class InputFileProblem { kMissing, kFolder, kUnreadable };

struct InputFileCheck {
    InputFileProblem problem;
    std::string reason;  // the system's words for kUnreadable
};

// Nothing when `path` (UTF-8) names a file that can be opened for reading.
std::optional<InputFileCheck> checkInputFile(const std::string& path);

// The check's finding in words that follow the file's name: ": no such file", " is a folder",
// ": cannot read it (Permission denied)".
std::string describeInputProblem(const InputFileCheck& check);

}  // namespace qnhost::platform
