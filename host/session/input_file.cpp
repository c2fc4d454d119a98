/*
 * Classifies why an input path cannot be read, from its filesystem status and a trial open, and
 * turns the finding into words that follow the file name.
 */
#include "session/input_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "file_names.h"

namespace qnhost::platform {

std::optional<InputFileCheck> checkInputFile(const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path file = filePath(path);
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    // Checked before the error code, so a missing file is reported as missing whatever the error
    // code holds.
    if (status.type() == fs::file_type::not_found) {
        return InputFileCheck{InputFileProblem::kMissing, {}};
    }
    if (error) {
        return InputFileCheck{InputFileProblem::kUnreadable, error.message()};
    }
    if (status.type() == fs::file_type::directory) {
        return InputFileCheck{InputFileProblem::kFolder, {}};
    }
    // errno is cleared so that a stale value is not reported; when the failed open sets none,
    // EACCES is reported instead.
    errno = 0;
    if (!std::ifstream(file, std::ios::binary)) {
        const int cause = errno != 0 ? errno : EACCES;
        return InputFileCheck{InputFileProblem::kUnreadable, std::strerror(cause)};
    }
    return std::nullopt;
}

std::string describeInputProblem(const InputFileCheck& check) {
    switch (check.problem) {
        case InputFileProblem::kMissing:
            return ": no such file";
        case InputFileProblem::kFolder:
            return " is a folder";
        case InputFileProblem::kUnreadable:
            break;
    }
    // Only kUnreadable, or a value outside the enum, gets here, with the system's reason in
    // parentheses.
    return ": cannot read it (" + check.reason + ")";
}

}  // namespace qnhost::platform
