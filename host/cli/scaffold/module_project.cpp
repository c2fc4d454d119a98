#include "scaffold/module_project.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "host_error.h"
#include "scaffold/templates.h"

namespace qnhost::scaffold {

namespace {

// Target names CMake keeps for itself; a plug-in target of that name fails to configure.
constexpr std::array<std::string_view, 15> kReservedTargets{
    "all",       "clean",          "help",       "install",       "test",
    "package",   "package_source", "edit_cache", "rebuild_cache", "list_install_components",
    "ALL_BUILD", "ZERO_CHECK",     "RUN_TESTS",  "INSTALL",       "PACKAGE"};

bool isIdentifierStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool isIdentifierChar(char c) {
    return isIdentifierStart(c) || (c >= '0' && c <= '9');
}

void replaceAll(std::string& text, std::string_view token, const std::string& value) {
    for (size_t at = text.find(token); at != std::string::npos;
         at = text.find(token, at + value.size())) {
        text.replace(at, token.size(), value);
    }
}

// "In" for a single input, otherwise "In 1", "In 2", ...
std::string inputNames(int32_t inputs) {
    if (inputs == 1) {
        return "\"In\"";
    }
    std::string names;
    for (int32_t i = 1; i <= inputs; ++i) {
        names += (i > 1 ? ", " : "") + ("\"In " + std::to_string(i) + "\"");
    }
    return names;
}

}  // namespace

std::string nameProblem(const std::string& name) {
    if (name.empty() || !isIdentifierStart(name.front()) ||
        !std::all_of(name.begin(), name.end(), isIdentifierChar)) {
        return "module name '" + name +
               "' is no C identifier (a letter or _, then letters, digits or _)";
    }
    if (std::find(kReservedTargets.begin(), kReservedTargets.end(), name) !=
        kReservedTargets.end()) {
        return "module name '" + name + "' is a target name CMake reserves for itself";
    }
    return {};
}

std::vector<ProjectFile> renderProject(const std::string& name, int32_t inputs) {
    if (const std::string problem = nameProblem(name); !problem.empty()) {
        throw HostError(problem);
    }
    if (inputs < kMinInputs || inputs > kMaxInputs) {
        throw HostError("a module has " + std::to_string(kMinInputs) + " to " +
                        std::to_string(kMaxInputs) + " inputs, not " + std::to_string(inputs));
    }
    std::vector<ProjectFile> files;
    for (const Template& file : templates()) {
        ProjectFile rendered{std::string(file.path), std::string(file.text)};
        for (std::string* text : {&rendered.path, &rendered.text}) {
            replaceAll(*text, "@NAME@", name);
            replaceAll(*text, "@INPUT_COUNT@", std::to_string(inputs));
            replaceAll(*text, "@INPUT_NAMES@", inputNames(inputs));
        }
        files.push_back(std::move(rendered));
    }
    return files;
}

}  // namespace qnhost::scaffold
