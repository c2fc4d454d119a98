// Where the checks of one validate run that make files (copies of a library) make them: each
// gets a folder of its own in the system's temporary folder, which validate removes once that
// check has ended, however it ended (a crash, a time-out, a module that held one of the files
// open). Nothing is made before a check needs it, so that a validate ended from outside
// leaves no more than the check it was running.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace qnhost::validate {

class ScratchFolder {
  public:
    // Tries the temporary folder by making a folder there and removing it again; throws
    // HostError, naming the folder and the variable that chose it, when it is missing or cannot
    // be written.
    ScratchFolder();

    // A path for the files of the next check, not made yet (the check makes it).
    std::string next();
    // Removes what a check left at `path`, once the process that held it has ended.
    static void clear(const std::string& path);

  private:
    std::filesystem::path base;
    size_t checks = 0;
};

}  // namespace qnhost::validate
