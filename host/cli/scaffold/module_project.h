// A new module project as text: what `qnhost new` writes, before anything touches the disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qnhost::scaffold {

constexpr int32_t kFewestInputs = 1;
constexpr int32_t kMostInputs = 16;

// The kinds of module a project can start from (--template); the first is the default.
const std::vector<std::string>& moduleKinds();

struct ProjectChoices {
    std::string name;            // the project, the target, the library file and the module's name
    std::string kind = "mixer";  // one of moduleKinds()
    int32_t inputs = 2;          // the mixer's stream inputs
    std::optional<std::string> identifier;  // the module's unique identifier; or a placeholder
    std::optional<std::string> vendor;      // who made it, for the about text; or a placeholder
};

struct ProjectFile {
    std::string path;  // relative to the project folder, with '/' between folders
    std::string text;
};

// Why `name` cannot name a module project (it becomes the CMake project, the target, the
// library file and the module's texts), or an empty string when it can.
std::string nameProblem(const std::string& name);

// Why the choices cannot make a project (the name, the kind, the inputs, an identifier or
// vendor that cannot stand in the module's texts), or an empty string when they can.
std::string choicesProblem(const ProjectChoices& choices);

// The identifier a project gets without --id: a placeholder that says what to change.
std::string placeholderIdentifier(const std::string& name);
extern const char* const kPlaceholderVendor;
// Where placeholder identifiers live: nobody's domain, which packaging refuses
// (cmake/QnPackageCheck.cmake matches the same prefix in qnhost info's identifier line).
inline constexpr std::string_view kPlaceholderDomain = "com.example.";

// What of a module's texts is still the scaffold's, each named for a message ("the identifier
// \"com.example.mixer\"", "the vendor \"Example Vendor\"", "the template's description
// \"...\""), in that order; empty when nothing is.
std::vector<std::string> placeholderTexts(std::string_view identifier, std::string_view about);

// Every file of the project. The choices must have been checked: throws HostError otherwise.
std::vector<ProjectFile> renderProject(const ProjectChoices& choices);

}  // namespace qnhost::scaffold
