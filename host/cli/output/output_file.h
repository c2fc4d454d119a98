// An output while it is written, to the place findOutputTarget chose: standard output, a
// special file opened as it is, or a temporary file beside the target that commit() puts in
// its place (with the permissions of the file it replaces). Without commit the temporary file
// goes again, so a failed run leaves nothing half-written.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "output/output_target.h"
#include "platform/file_output.h"

namespace qnhost {

// A new file of its own beside `near` (a file name, UTF-8), under a short hidden name
// (".qnhost-PID-N.tmp"); removed when this goes unless kept. Throws HostError naming `shownAs` when
// none can be made.
class TemporaryFile {
  public:
    TemporaryFile(const std::string& near, const std::string& shownAs);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& path() const noexcept { return name; }
    // Open for writing from its start, until released.
    platform::OutputStream& stream() noexcept { return *file; }
    // Closes it, so that another writer (a library that opens files by name) can open it.
    void release() noexcept { file.reset(); }
    // Puts it in the place of `target`, with the permissions of what it replaces and its data
    // on disk; throws HostError naming `shownAs` when it cannot.
    void replace(const std::string& target, const std::string& shownAs);

  private:
    std::string name;
    std::unique_ptr<platform::OutputStream> file;
    bool kept = false;
};

class OutputFile {
  public:
    // Throws HostError when the file cannot be opened or created.
    explicit OutputFile(OutputTarget target);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const OutputTarget& target() const noexcept { return where; }
    // Writes all of it; throws HostError on failure (a closed pipe included).
    void write(const void* bytes, size_t size);
    // Finishes the output; throws HostError when the data cannot be made to stay.
    void commit();

  private:
    [[noreturn]] void fail(const std::string& reason) const;

    OutputTarget where;
    std::unique_ptr<TemporaryFile> temporary;        // for kReplaceFile
    std::unique_ptr<platform::OutputStream> direct;  // otherwise
};

// The whole text to the output `argument` names.
void writeTextOutput(const std::string& argument, const std::string& text);

}  // namespace qnhost
