// qnhost: runs, plots, processes audio through, validates and measures plug-ins of this ABI.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <qn/abi.h>

#include "commands/commands.h"
#include "platform/process.h"
#include "text/printable_text.h"
#include "host_error.h"

namespace {

int reportError(const char* message, const char* suffix = "") {
    std::fprintf(stderr, "qnhost: %s%s\n", qnhost::printableText(message).c_str(), suffix);
    return qnhost::kExitBadInput;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away (qnhost ... | head) makes writes fail with an error we report,
    // instead of killing qnhost before it can clean up; output bytes are the same everywhere.
    qnhost::platform::prepareProcess();
    const std::vector<std::string> words = qnhost::platform::commandLine(argc, argv);
    std::vector<const char*> arguments;
    for (const std::string& word : words) {
        arguments.push_back(word.c_str());
    }

    CLI::App app{
        "qnhost: a command-line host for plug-ins of the QN module ABI.\n"
        "Without a subcommand it runs the demo."};
    // The same options everywhere: on Windows too, "/x" is a path, not an option.
    app.allow_windows_style_options(false);
    app.set_help_all_flag("--help-all", "Help for every subcommand");
    app.set_version_flag("--version", std::string("qnhost ") + QN_PROJECT_VERSION +
                                          ", plug-in ABI (framework version) " +
                                          std::to_string(QN_FRAMEWORK_VERSION));
    // Subcommands copy these when they are added: every option shows its default in --help.
    app.option_defaults()->always_capture_default();
    int exitCode = 0;
    qnhost::addInfoCommand(app, exitCode);
    qnhost::addCurveCommand(app, exitCode);
    qnhost::addProcessCommand(app, exitCode);
    qnhost::addValidateCommand(app, exitCode);
    qnhost::addBenchCommand(app, exitCode);
    qnhost::addDemoCommand(app, exitCode);
    qnhost::addNewCommand(app, exitCode);
    app.require_subcommand(0, 1);

    try {
        app.parse(static_cast<int>(arguments.size()), arguments.data());
        if (app.get_subcommands().empty()) {
            exitCode = qnhost::runDefaultDemo();
        }
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) {
            return app.exit(error);  // --help, --version
        }
        return reportError(error.what(), " (see --help)");
    } catch (const std::exception& error) {
        return reportError(error.what());
    }
    return exitCode;
}
