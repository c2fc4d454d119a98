/*
 * Checks, before a run writes anything, that its outputs lead to distinct files and that none of
 * them leads to an input. Each output is first resolved by findOutputTarget to the file it would
 * write. That file is then compared by namesSameFile with every earlier output and with every
 * input.
 */
#include "output/distinct_outputs.h"

#include <filesystem>
#include <optional>

#include "file_names.h"
#include "output/output_target.h"
#include "plugin_library.h"

namespace qnhost {

namespace {

namespace fs = std::filesystem;

// Names an argument together with its option for messages, e.g. "--out a.wav".
std::string shown(const FileArgument& file) {
    return file.option + " " + file.argument;
}

}  // namespace

bool namesSameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    const fs::path first = platform::filePath(a);
    const fs::path second = platform::filePath(b);
    // When both names exist they are compared as files, so a hard link or another relative path to
    // one file counts as the same.
    if (fs::exists(first, error) && fs::exists(second, error)) {
        const bool same = fs::equivalent(first, second, error);
        return !error && same;
    }
    // Otherwise at least one of them does not exist yet. weakly_canonical resolves the part that
    // exists and keeps the rest, so "out.wav" and "./out.wav" compare equal.
    const fs::path firstPlace = fs::weakly_canonical(fs::absolute(first, error), error);
    const fs::path secondPlace = fs::weakly_canonical(fs::absolute(second, error), error);
    return !error && firstPlace == secondPlace;
}

namespace {

// The file an output writes: a symbolic link's end, standard output as "-".
std::string writtenFile(const FileArgument& output) {
    const OutputTarget target = findOutputTarget(output.argument);
    return target.kind == OutputKind::kStandardOutput ? "-" : target.path;
}

}  // namespace

void requireDistinctOutputs(const std::vector<FileArgument>& inputs,
                            const std::vector<FileArgument>& outputs) {
    std::vector<std::pair<const FileArgument*, std::string>> written;
    for (const FileArgument& output : outputs) {
        if (output.argument.empty()) {
            continue;
        }
        const std::string file = writtenFile(output);
        // Each output is compared only with the ones before it, so every pair is checked once and
        // the earlier one is named first.
        for (const auto& [earlier, earlierFile] : written) {
            if (file == "-" && earlierFile == "-") {
                throw HostError(shown(*earlier) + " and " + shown(output) +
                                ": only one output can go to standard output");
            }
            if (file != "-" && earlierFile != "-" && namesSameFile(file, earlierFile)) {
                throw HostError(shown(*earlier) + " and " + shown(output) +
                                " are the same file; each output needs its own");
            }
        }
        // An output that goes to standard output cannot replace an input file, so only file
        // outputs are compared with the inputs.
        if (file != "-") {
            for (const FileArgument& input : inputs) {
                if (!input.argument.empty() && input.argument != "-" &&
                    namesSameFile(file, input.argument)) {
                    throw HostError(shown(output) + " is the same file as " + shown(input) +
                                    ", which it would replace; write the output elsewhere");
                }
            }
        }
        written.emplace_back(&output, file);
    }
}

}  // namespace qnhost
