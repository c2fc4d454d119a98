// qnhost: runs, plots, processes audio through, validates and measures plug-ins of this ABI.
#include <CLI/CLI.hpp>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include <qn/abi.h>

#include "commands/commands.h"
#include "host_error.h"
#include "platform/process.h"
#include "session/abrupt_end.h"
#include "text/printable_text.h"

namespace {

int reportError(const char* message, const char* suffix = "") {
    // A failure to write that an interrupt caused while it removed the output is not reported.
    qnhost::platform::awaitAbruptEnd();
    std::fprintf(stderr, "qnhost: %s%s\n", qnhost::printableText(message).c_str(), suffix);
    return qnhost::kExitBadInput;
}

// " (see --help)", or a subcommand the first word was meant to be: "Info" for "info".
std::string hintFor(const CLI::App& app, const std::vector<std::string>& words) {
    if (words.size() > 1) {
        const auto lower = [](std::string text) {
            for (char& c : text) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            return text;
        };
        for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
            const std::string& name = command->get_name();
            if (words[1] != name && lower(words[1]) == name) {
                return " (subcommands are lower case: did you mean " + name + "?)";
            }
        }
    }
    return " (see --help)";
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away (qnhost ... | head) makes writes fail with an error we report,
    // instead of killing qnhost before it can clean up; output bytes are the same everywhere.
    qnhost::platform::prepareProcess();
    // What a module prints goes to standard error, never among qnhost's data.
    qnhost::platform::setAsideStandardOutput();
    // Ctrl-C in the middle of writing leaves no temporary file behind.
    qnhost::platform::removeFilesWhenInterrupted();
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
        if (error.get_exit_code() != 0) {
            return reportError(error.what(), hintFor(app, words).c_str());
        }
        // --help, --version: to standard output like any report, and checked like one.
        std::ostringstream text;
        app.exit(error, text, text);
        std::fputs(text.str().c_str(), qnhost::platform::dataOutput());
    } catch (const std::exception& error) {
        return reportError(error.what());
    }
    // A report that did not reach standard output (a full disk, a closed stream) is no report.
    FILE* const output = qnhost::platform::dataOutput();
    if (std::fflush(output) != 0 || std::ferror(output) != 0) {
        return reportError("cannot write to standard output: ",
                           std::strerror(errno != 0 ? errno : EIO));
    }
    return exitCode;
}
