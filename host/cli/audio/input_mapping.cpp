#include "audio/input_mapping.h"

#include <filesystem>
#include <vector>

#include "file_names.h"
#include "host_error.h"
#include "plugin_library.h"
#include "session/input_file.h"
#include "session/volts.h"

namespace qnhost {

namespace {

// Something there, a readable file or not: reading it says what is wrong with it (a folder, a
// file it may not read).
bool isThere(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    const std::optional<platform::InputFileCheck> problem = platform::checkInputFile(path);
    return !problem || problem->problem != platform::InputFileProblem::kMissing;
}

}  // namespace

InputMapping parseInputMapping(const std::string& value, const std::string& what) {
    InputMapping mapping;
    if (value.empty()) {
        throw HostError(what + ": no file or volts after '='");
    }
    // A number is volts, unless it is written as a path.
    if (value.find('/') == std::string::npos && parseVolts(value)) {
        mapping.constantVolts = requireVolts(value, what);
        return mapping;
    }
    // The file is the longest start of the value that exists; a file name may hold ':' too.
    std::vector<std::string> numbers;
    std::string file = value;
    while (!isThere(file) && numbers.size() < 2) {
        const size_t colon = file.rfind(':');
        if (colon == std::string::npos) {
            break;
        }
        numbers.insert(numbers.begin(), file.substr(colon + 1));
        file.erase(colon);
    }
    if (!isThere(file)) {
        throw HostError(what + ": \"" + value +
                        "\" is neither a number of volts nor an existing file");
    }
    mapping.file = file;
    if (!numbers.empty()) {
        mapping.gainVolts = requireVolts(numbers[0], what + " gain");
    }
    if (numbers.size() > 1) {
        mapping.offsetVolts = requireVolts(numbers[1], what + " offset");
    }
    return mapping;
}

}  // namespace qnhost
