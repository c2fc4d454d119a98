// Files as qnhost's outputs write them: opened, written in order, made to stay on disk, and put
// in the place of another file in one step. file_output_posix.cpp and file_output_windows.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace qnhost::platform {

class OutputStream {
  public:
    enum class Open {
        kStandardOutput,  // as it is; never closed here
        kExisting,        // an existing file (a FIFO, a device), neither created nor truncated
        kNew,             // a new file for this process alone; fails when the name is taken
    };

    // `path` is UTF-8 text; unused for standard output. On failure isOpen() is false and
    // problem() says why.
    OutputStream(Open how, const std::string& path);
    ~OutputStream();
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    bool isOpen() const noexcept { return handle != kClosed; }
    // For kNew: the failure was a file of that name already there.
    bool nameTaken() const noexcept { return taken; }
    const std::string& problem() const noexcept { return error; }

    // Writes all of it; false when it cannot (a reader that went away too).
    bool write(const void* bytes, size_t size);
    // Makes what was written stay on disk; false when it cannot.
    bool sync();
    // Gives the file the permission bits of the file at `model` where the system has such
    // bits; nothing where it does not.
    void takePermissionsOf(const std::string& model);
    void close() noexcept;

  private:
    static constexpr intptr_t kClosed = -1;
    intptr_t handle = kClosed;  // a descriptor, or a Windows handle
    bool owned = true;
    bool taken = false;
    std::string error;
};

// Puts the file `replacement` in the place of `target` in one step, replacing what is there;
// nothing, or why not.
std::optional<std::string> replaceFile(const std::string& replacement, const std::string& target);

// Why this process may not write the existing file `path`, or nothing.
std::optional<std::string> writeProblem(const std::string& path);

}  // namespace qnhost::platform
