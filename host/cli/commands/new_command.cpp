// qnhost new: writes a complete module project (CMake files, presets, a working module, its
// validation and functional tests and a README) into a new or empty folder.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "commands/commands.h"
#include "commands/number_checks.h"
#include "file_names.h"
#include "host_error.h"
#include "platform/process.h"
#include "scaffold/module_project.h"
#include "scaffold/project_writer.h"

namespace qnhost {

namespace {

namespace fs = std::filesystem;

struct NewOptions {
    scaffold::ProjectChoices choices;
    std::string folder;
    // Set in the callback from CLI11's count, because the captured default in choices.inputs
    // cannot be told apart from an explicit value.
    bool inputsGiven = false;
    // Copied into the optional choices.identifier only when --id appeared, so even an empty --id
    // counts as given.
    std::string identifier;  // as given; in choices only when given
    std::string vendor;
};

// The prefix of the SDK this qnhost was installed with (<prefix>/bin/qnhost beside
// <prefix>/lib/.../cmake/QNFramework), or an empty path when it runs from elsewhere.
fs::path installedSdkPrefix() {
    std::error_code error;
    const fs::path executable = platform::executablePath();
    // Only an executable in a folder named bin can belong to an installed SDK.
    if (executable.parent_path().filename() != "bin") {
        return {};
    }
    const fs::path prefix = executable.parent_path().parent_path();
    // The config is looked for in lib/cmake first, then in any folder directly under lib, such as
    // an architecture-named one. A missing lib folder sets error, and the loop simply does not
    // run.
    if (fs::exists(prefix / "lib/cmake/QNFramework/QNFrameworkConfig.cmake", error)) {
        return prefix;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(prefix / "lib", error)) {
        if (fs::exists(entry.path() / "cmake/QNFramework/QNFrameworkConfig.cmake", error)) {
            return prefix;
        }
    }
    return {};
}

// A path as a shell reads it back: quoted when it holds anything but plain characters.
std::string forShell(const std::string& path) {
    // Anything outside this set is quoted. An empty path is quoted too, as '', so the shell still
    // sees one argument.
    const bool plain = path.find_first_not_of(
                           "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                           "0123456789_-./+,:@%") == std::string::npos;
    if (plain && !path.empty()) {
        return path;
    }
    std::string quoted = "'";
    for (const char c : path) {
        // Inside single quotes, a quote closes the string, adds an escaped quote and reopens it:
        // it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

int runNew(const NewOptions& options) {
    const scaffold::ProjectChoices& choices = options.choices;
    // Everything the user gave is checked before the first file is written.
    if (const std::string problem = scaffold::choicesProblem(choices); !problem.empty()) {
        throw HostError(problem);
    }
    if (options.inputsGiven && choices.kind != "mixer") {
        throw HostError("--inputs is for the mixer template; the " + choices.kind +
                        " has its own pins");
    }
    const fs::path folder =
        platform::filePath(options.folder.empty() ? choices.name : options.folder);
    if (const std::string problem = scaffold::folderProblem(folder); !problem.empty()) {
        throw HostError(problem);
    }
    // The whole project is rendered in memory before writeProject writes it.
    const std::vector<scaffold::ProjectFile> files = scaffold::renderProject(choices);
    scaffold::writeProject(folder, files);

    std::fprintf(platform::dataOutput(), "Wrote module project %s (%s) to %s:\n",
                 choices.name.c_str(), choices.kind.c_str(),
                 platform::fileNameText(folder).c_str());
    for (const scaffold::ProjectFile& file : files) {
        std::fprintf(platform::dataOutput(), "  %s\n", file.path.c_str());
    }
    std::string placeholders;
    if (!choices.identifier) {
        // Each placeholder starts with a space, and the vendor is preceded by a comma when the
        // identifier came first, so the line reads ": the identifier ... (--id), the vendor ...".
        placeholders +=
            " the identifier " + scaffold::placeholderIdentifier(choices.name) + " (--id)";
    }
    if (!choices.vendor) {
        placeholders += std::string(placeholders.empty() ? "" : ",") + " the vendor \"" +
                        scaffold::kPlaceholderVendor + "\" (--vendor)";
    }
    if (!placeholders.empty()) {
        std::fprintf(platform::dataOutput(), "Placeholders to replace in src/%s.cpp:%s\n",
                     choices.name.c_str(), placeholders.c_str());
    }
    const fs::path sdk = installedSdkPrefix();
    // With no installed SDK found, a description takes the place of the QN_SDK value.
    std::fprintf(
        platform::dataOutput(),
        "Build it, then validate and test it with ctest:\n  cd %s\n  export QN_SDK=%s\n"
        "  cmake --preset default && cmake --build --preset default && "
        "ctest --preset default\n",
        forShell(platform::fileNameText(folder)).c_str(),
        sdk.empty() ? "<the SDK's install prefix>" : forShell(platform::fileNameText(sdk)).c_str());
    return 0;
}

}  // namespace

void addNewCommand(CLI::App& app, int& exitCode) {
    auto options = std::make_shared<NewOptions>();
    CLI::App* command = app.add_subcommand(
        "new",
        "Write a new module project: CMake files and presets for the SDK, a working module "
        "(a mixer, an effect or a generator), its validation and Python tests, its package and "
        "a README");
    command
        ->add_option("name", options->choices.name,
                     "Module name, a C identifier: names the project, the library and the "
                     "module")
        ->required();
    command->add_option("--dir", options->folder,
                        "Folder for the project, new or empty (default: ./<name>)");
    command
        ->add_option("--template", options->choices.kind,
                     "The module to start from: mixer (sums its inputs), effect (a low-pass "
                     "filter that keeps state) or generator (a gate from scheduled calls, with "
                     "a value pin)")
        ->check(CLI::IsMember(scaffold::moduleKinds()))
        ->capture_default_str();
    command
        ->add_option("--inputs", options->choices.inputs, "Number of stream inputs the mixer mixes")
        ->transform(wholeNumberRange(scaffold::kFewestInputs, scaffold::kMostInputs))
        ->capture_default_str();
    CLI::Option* identifier =
        command->add_option("--id", options->identifier,
                            "The module's unique identifier, say com.example.mixer (default: a "
                            "com.example placeholder to replace)");
    CLI::Option* vendor =
        command->add_option("--vendor", options->vendor,
                            "Who makes the module, for its about text (default: a placeholder)");
    // Counts are read in the callback, after parsing. The Option pointers belong to the app, which
    // outlives the callback.
    command->callback([options, command, identifier, vendor, &exitCode] {
        options->inputsGiven = command->count("--inputs") > 0;
        if (identifier->count() > 0) {
            options->choices.identifier = options->identifier;
        }
        if (vendor->count() > 0) {
            options->choices.vendor = options->vendor;
        }
        exitCode = runNew(*options);
    });
}

}  // namespace qnhost
