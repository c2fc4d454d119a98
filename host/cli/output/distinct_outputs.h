// Outputs never destroy inputs: before any work, a run's outputs are compared with its inputs
// and with each other as files, whatever names lead to them (relative paths, symbolic and hard
// links), and standard output carries at most one of them.
#pragma once

#include <string>
#include <vector>

namespace qnhost {

// A file argument and the option that gave it ("--out", "--in Control", "plug-in").
struct FileArgument {
    std::string option;
    std::string argument;
};

// Whether two names lead to one file: the same file where both exist (device and file number,
// so hard links too), else the same place once links and relative parts are resolved.
bool namesSameFile(const std::string& a, const std::string& b);

// Throws HostError naming both arguments when an output is one of the inputs, two outputs are
// the same file, or two outputs are standard output ("-"). Arguments that name no file (empty)
// are left out.
void requireDistinctOutputs(const std::vector<FileArgument>& inputs,
                            const std::vector<FileArgument>& outputs);

}  // namespace qnhost
