/*
 * Checks at construction that the system temporary folder exists and can be written, then hands
 * out one folder name per check under it, built from the process id and a running count. The names
 * are only paths; the check makes the folder, and clear removes it afterwards, retrying for a
 * while when removal fails. Both failures of the constructor throw HostError with a message that
 * names the folder and, where there is one, the environment variable that chose it.
 */
#include "validate/scratch_folder.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "file_names.h"
#include "host_error.h"
#include "platform/process.h"

namespace qnhost::validate {

namespace fs = std::filesystem;

namespace {

// "the temporary folder /x (TMPDIR)" or "the temporary folder /tmp".
std::string named(const fs::path& base) {
    // An empty variable name leaves the parenthesis out.
    const std::string variable = platform::temporaryFolderVariable();
    return "the temporary folder " + platform::fileNameText(base) +
           (variable.empty() ? "" : " (" + variable + ")");
}

}  // namespace

ScratchFolder::ScratchFolder() {
    std::error_code error;
    base = fs::temp_directory_path(error);
    if (error) {
        const std::string variable = platform::temporaryFolderVariable();
        // An unset variable gives no value, and the message then leaves out the "is" part.
        const char* value = variable.empty() ? nullptr : std::getenv(variable.c_str());
        throw HostError("no temporary folder" +
                        (value != nullptr ? ": " + variable + " is " + value : std::string()) +
                        ": " + error.message() +
                        "; validate copies the libraries it checks there, so it needs a "
                        "folder it can write");
    }
    const fs::path probe =
        base / ("qnhost-validate-" + std::to_string(platform::processId()) + "-probe");
    // create_directory returns false without an error when the path already exists; that is turned
    // into file_exists so a leftover probe is not taken as proof the folder can be written.
    if (!fs::create_directory(probe, error) && !error) {
        error = std::make_error_code(std::errc::file_exists);
    }
    if (error) {
        throw HostError("cannot make a folder in " + named(base) + ": " + error.message() +
                        "; validate copies the libraries it checks there, so it needs a folder "
                        "it can write");
    }
    // The removal's error is ignored: writing was already proven.
    fs::remove(probe, error);
}

std::string ScratchFolder::next() {
    // The count is raised first, so the first name ends in "-1"; the process id keeps names apart
    // across validate runs sharing the folder.
    return platform::fileNameText(base /
                                  ("qnhost-validate-" + std::to_string(platform::processId()) +
                                   "-" + std::to_string(++checks)));
}

// Up to 20 tries 50 ms apart, about one second in all; after that it returns silently and the
// folder stays.
void ScratchFolder::clear(const std::string& path) {
    // On Windows a file goes only once its last handle is closed, which the system may do a
    // moment after the process that held it has ended.
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::error_code error;
        fs::remove_all(platform::filePath(path), error);
        // Done when removal reported no error or the path is gone anyway.
        if (!error || !fs::exists(platform::filePath(path), error)) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace qnhost::validate
