// A folder of a check's own for files it makes (copies of a library).
#pragma once

#include <filesystem>

#include "file_names.h"
#include "platform/process.h"
#include "validate/check.h"

namespace qnhost::validate {

// A new folder in the one validate gave the check (or in the system's temporary folder),
// removed with what it holds when it goes; validate removes the folder it gave once the check
// has ended, which also takes what a crash left.
class TemporaryFolder {
  public:
    explicit TemporaryFolder(const CheckContext& context) {
        std::error_code error;
        std::filesystem::path base;
        if (context.scratch.empty()) {
            base = std::filesystem::temp_directory_path(error);
            require(!error, "no temporary folder: " + error.message());
        } else {
            base = platform::filePath(context.scratch);
            std::filesystem::create_directories(base, error);
            require(!error, "cannot make " + platform::fileNameText(base) + ": " + error.message());
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            folder = base / ("qnhost-validate-" + std::to_string(platform::processId()) + "-" +
                             std::to_string(attempt));
            if (std::filesystem::create_directory(folder, error)) {
                return;
            }
        }
        fail("cannot make a temporary folder in " + platform::fileNameText(base));
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const noexcept { return folder; }

  private:
    std::filesystem::path folder;
};

}  // namespace qnhost::validate
