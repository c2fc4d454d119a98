/*
 * Writes a rendered project into a folder so that a failure leaves no project files behind.
 * folderProblem is checked first. The files then go into a hidden staging folder, which the
 * Staging guard deletes on any exit unless it is dismissed. If the folder does not exist yet, the
 * staging folder is renamed to it. If it exists and is empty, the staged entries are moved into
 * it, and on failure the moves are undone.
 */
#include "scaffold/project_writer.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

#include "file_names.h"
#include "host_error.h"
#include "platform/process.h"

namespace qnhost::scaffold {

namespace fs = std::filesystem;

namespace {

// "MyModule/" names the folder MyModule.
fs::path withoutTrailingSeparator(const fs::path& folder) {
    // A path with a trailing separator has an empty filename, so "MyModule/" becomes its parent
    // path "MyModule". "MyModule" and an empty path come back unchanged.
    return folder.has_filename() || !folder.has_parent_path() ? folder : folder.parent_path();
}

fs::path parentOf(const fs::path& folder) {
    const fs::path parent = withoutTrailingSeparator(folder).parent_path();
    // "MyModule" has an empty parent, which becomes "." so the staging folder is made in the
    // current folder; "out/MyModule/" gives "out".
    return parent.empty() ? fs::path(".") : parent;
}

// Hidden, and unique to this process.
std::string stagingName() {
    // The process id keeps two runs from sharing a staging folder, and the leading dot hides it on
    // systems that hide such names.
    return ".qnhost-new-" + std::to_string(platform::processId());
}

// Writes `text` to `path`; failures name the file as `shownAs`, where it was meant to go.
void writeFile(const fs::path& path, const std::string& text, const fs::path& shownAs) {
    // Making the parent folders first lets template paths such as "src/x.cpp" be written without
    // creating each folder beforehand.
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error) {
        throw HostError("cannot write " + platform::fileNameText(shownAs) + ": " + error.message());
    }
    // errno is cleared so that a stale value from an earlier call is not reported as this write's
    // cause.
    errno = 0;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Flushing before the check makes a buffered write error show here, not later in the
    // destructor where it would go unseen.
    file.flush();
    if (!file) {
        throw HostError("cannot write " + platform::fileNameText(shownAs) + ": " +
                        (errno != 0 ? std::strerror(errno) : "write failed"));
    }
}

// Removes the staging folder unless dismissed: it holds only what this run wrote.
class Staging {
  public:
    explicit Staging(fs::path where) : path(std::move(where)) {
        std::error_code error;
        // create_directory returns false without an error when the folder already exists; the
        // guard refuses it, because its destructor would otherwise delete files it did not write.
        if (!fs::create_directory(path, error)) {
            throw HostError("cannot make " + platform::fileNameText(path) + ": " +
                            (error ? error.message() : "it exists"));
        }
    }
    ~Staging() {
        if (!dismissed) {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    }
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;
    void dismiss() noexcept { dismissed = true; }
    const fs::path path;

  private:
    bool dismissed = false;
};

// Moves every entry of `from` into `to`; on failure moves back what it moved.
void moveEntries(const fs::path& from, const fs::path& to) {
    std::vector<fs::path> moved;
    for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
        // This gets the folder's entries as they were before any file was moved in. With the
        // staging folder inside the project folder, that folder holds only the staging folder at
        // this point.
        const fs::path target = to / entry.path().filename();
        std::error_code error;
        fs::rename(entry.path(), target, error);
        if (error) {
            // Files already moved are renamed back into the staging folder, whose guard then
            // deletes them along with the rest.
            for (const fs::path& name : moved) {
                std::error_code ignored;
                fs::rename(to / name, from / name, ignored);
            }
            throw HostError("cannot move " + platform::fileNameText(entry.path()) + " to " +
                            platform::fileNameText(target) + ": " + error.message());
        }
        moved.push_back(entry.path().filename());
    }
}

}  // namespace

// fs::status follows links, so a link to an empty folder passes. An error while checking for
// emptiness counts as "not empty". Example: "out/MyModule" with no "out" folder gives "folder out
// (for out/MyModule) does not exist".
std::string folderProblem(const fs::path& folder) {
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (fs::exists(status)) {
        if (!fs::is_directory(status)) {
            return platform::fileNameText(folder) + " exists and is not a folder";
        }
        if (!fs::is_empty(folder, error) || error) {
            return platform::fileNameText(folder) + " exists and is not empty";
        }
        return {};
    }
    // With the target absent, a symlink status that is still a link means the link points at
    // nothing.
    if (fs::is_symlink(fs::symlink_status(folder, error))) {
        return platform::fileNameText(folder) + " is a symbolic link to nothing";
    }
    const fs::path parent = parentOf(folder);
    if (!fs::is_directory(parent, error)) {
        return "folder " + platform::fileNameText(parent) + " (for " +
               platform::fileNameText(folder) + ") does not exist";
    }
    return {};
}

void writeProject(const fs::path& folder, const std::vector<ProjectFile>& files) {
    if (const std::string problem = folderProblem(folder); !problem.empty()) {
        throw HostError(problem);
    }
    // An existing empty folder (or a link to one) stays what it is and receives the files.
    std::error_code error;
    const bool fill = fs::is_directory(folder, error);
    // Staging inside the folder being filled, or beside the new folder in its parent, keeps the
    // final rename or moves inside one parent folder.
    Staging staging((fill ? folder : parentOf(folder)) / stagingName());
    for (const ProjectFile& file : files) {
        // Error messages name where each file was meant to go, not the hidden staging path.
        writeFile(staging.path / fs::path(file.path), file.text, folder / fs::path(file.path));
    }
    if (fill) {
        moveEntries(staging.path, folder);
        // On this return, and also if moveEntries throws, the guard's destructor deletes the
        // staging folder.
        return;  // the staging folder is empty now and goes with `staging`
    }
    // The trailing separator is dropped so the rename target names the folder itself.
    fs::rename(staging.path, withoutTrailingSeparator(folder), error);
    if (error) {
        throw HostError("cannot make " + platform::fileNameText(folder) + ": " + error.message());
    }
    // The staging path is now the project, so the guard must not delete it.
    staging.dismiss();
}

}  // namespace qnhost::scaffold
