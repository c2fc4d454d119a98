// The folder of one validate run in the system's temporary folder. Each check that makes files
// (copies of a library) gets a folder of its own in it, which validate removes once that
// check has ended, however it ended: a crash, a time-out or a module that held one of the files
// open leaves nothing behind. The run's folder goes at the end.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace qnhost::validate {

class ScratchFolder {
  public:
    // Makes the run's folder; throws HostError, naming the temporary folder and the variable
    // that chose it, when that is missing or cannot be written.
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // A path for the files of the next check, not made yet.
    std::string next();
    // Removes what a check left at `path`, once the process that held it has ended.
    static void clear(const std::string& path);

  private:
    std::filesystem::path folder;
    size_t checks = 0;
};

}  // namespace qnhost::validate
