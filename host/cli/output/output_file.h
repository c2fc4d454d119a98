// An output while it is written, to the place findOutputTarget chose: standard output, a
// special file opened as it is, or a temporary file beside the target that commit() renames
// over it (with the permissions of the file it replaces). Without commit the temporary file
// goes again, so a failed run leaves nothing half-written.
#pragma once

#include <cstddef>
#include <string>

#include "output/output_target.h"

namespace qnhost {

class OutputFile {
  public:
    // Throws HostError when the file cannot be opened or created.
    explicit OutputFile(OutputTarget target);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const OutputTarget& target() const noexcept { return where; }
    // The open descriptor, for libraries that write by themselves.
    int descriptor() const noexcept { return fd; }
    // Writes all of it; throws HostError on failure (a closed pipe included).
    void write(const void* bytes, size_t size);
    // Finishes the output; throws HostError when the data cannot be made to stay.
    void commit();

  private:
    OutputTarget where;
    std::string temporary;  // for kReplaceFile
    int fd = -1;
    bool committed = false;
};

// The whole text to the output `argument` names.
void writeTextOutput(const std::string& argument, const std::string& text);

}  // namespace qnhost
