// qnhost validate: the conformance suite, one child process per check; and the hidden
// subcommand each such child runs.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "commands/commands.h"
#include "commands/number_checks.h"
#include "file_names.h"
#include "host_error.h"
#include "output/distinct_outputs.h"
#include "output/output_file.h"
#include "platform/process.h"
#include "realtime/realtime_monitor.h"
#include "validate/check.h"
#include "validate/suite.h"

namespace qnhost {

namespace {

// skipTexts hold the raw CHECK=REASON texts. The callback splits them into suite.skips before
// runValidate starts.
struct ValidateOptions {
    std::vector<std::string> plugins;
    bool json = false;
    std::string junit;                   // a file, or empty
    std::vector<std::string> skipTexts;  // CHECK=REASON
    validate::SuiteOptions suite;
};

// One library named twice (or through a link) is validated once: as its own companion in a
// run it would seem to share its state with itself.
std::vector<std::string> distinctLibraries(const std::vector<std::string>& plugins) {
    // The first spelling of each library is kept. A later name for the same file is dropped, with
    // a note on stderr naming the one kept.
    std::vector<std::string> distinct;
    for (const std::string& plugin : plugins) {
        const auto same = std::find_if(distinct.begin(), distinct.end(), [&](const auto& earlier) {
            return namesSameFile(earlier, plugin);
        });
        if (same == distinct.end()) {
            distinct.push_back(plugin);
        } else {
            std::fprintf(stderr, "qnhost: %s is the same file as %s; validated once\n",
                         plugin.c_str(), same->c_str());
        }
    }
    return distinct;
}

int runValidate(const ValidateOptions& options) {
    // An empty --junit means no report, and "-" is standard output, which has no folder to check.
    if (!options.junit.empty() && options.junit != "-") {
        // Found before the run, not after minutes of checks.
        std::error_code error;
        // The error_code forms do not throw. A name that cannot be resolved yields an empty
        // folder, which is_directory rejects, so it ends in the same "no folder" error. A bare
        // name like report.xml checks the current folder.
        const std::filesystem::path folder =
            std::filesystem::absolute(platform::filePath(options.junit), error).parent_path();
        if (!std::filesystem::is_directory(folder, error)) {
            throw HostError("--junit " + options.junit + ": no folder " +
                            platform::fileNameText(folder));
        }
    }
    std::vector<FileArgument> inputs;
    for (const std::string& plugin : options.plugins) {
        inputs.push_back({"the plug-in", plugin});
    }
    // JSON always goes to standard output, so --json is listed as "-" and requireDistinctOutputs
    // sees it beside --junit. An empty name stands for an option that is not in use.
    requireDistinctOutputs(inputs,
                           {{"--json", options.json ? "-" : ""}, {"--junit", options.junit}});
    // The text report gives standard output up to a JUnit report sent there.
    FILE* const text = options.junit == "-" ? stderr : platform::dataOutput();
    // Called for each check line as it comes in. The flush makes results appear during a long run
    // even through a pipe. With --json nothing is printed until the end.
    const auto print = [&options, text](const validate::PluginReport& report,
                                        const validate::CheckLine& line) {
        if (!options.json) {
            std::fprintf(text, "%s\n", validate::formatLine(report.label, line).c_str());
            std::fflush(text);
        }
    };
    const std::vector<validate::PluginReport> reports =
        validate::runSuite(distinctLibraries(options.plugins), options.suite, print);
    const validate::RunDescription run{options.suite.seed,      options.suite.strict,
                                       realtime::monitorName(), options.suite.stackKiB,
                                       options.suite.policies,  options.suite.skips};
    // The JUnit file is written before the JSON or totals, and from the same reports.
    if (!options.junit.empty()) {
        writeTextOutput(options.junit, validate::formatJunit(reports, run));
    }
    const validate::Totals sum = validate::totals(reports);
    if (options.json) {
        writeTextOutput("-", validate::formatJson(reports, run));
    } else {
        std::fprintf(text, "%s\n", validate::formatTotals(sum).c_str());
    }
    // Exit status 1 when at least one check failed, otherwise 0.
    return sum.failed > 0 ? 1 : 0;
}

// The help lines for one level: each check's name and summary, plus the policy that brings it in
// or the policy that waives it.
std::string checkList(validate::Level level) {
    std::string list;
    for (const validate::Check& check : validate::allChecks()) {
        if (check.level == level) {
            list += std::string("\n  ") + check.name + ": " + check.summary;
            if (check.policy != nullptr) {
                list += std::string(" (with --policy ") + check.policy + ")";
            }
            if (check.waivedBy != nullptr) {
                list += std::string(" (not with --policy ") + check.waivedBy + ")";
            }
        }
    }
    return list;
}

// CHECK=REASON, split at the first '='.
std::pair<std::string, std::string> skipOption(const std::string& text) {
    // Splits at the first '=' only, so "a=b=c" gives check "a" with reason "b=c". "CHECK=" passes
    // with an empty reason.
    const size_t equals = text.find('=');
    if (equals == std::string::npos) {
        throw HostError("--skip " + text + " gives no reason: write --skip " + text +
                        "=REASON, and the reports print it");
    }
    return {text.substr(0, equals), text.substr(equals + 1)};
}

}  // namespace

void addValidateCommand(CLI::App& app, int& exitCode) {
    auto options = std::make_shared<ValidateOptions>();
    CLI::App* command = app.add_subcommand(
        "validate",
        "Conformance checks, each in a child process of its own with a time limit; exit status 1 "
        "when any fails, 2 for bad input. Checks:" +
            checkList(validate::Level::kDefault) +
            "\nWith --strict also these, for host mistakes and awkward input:" +
            checkList(validate::Level::kStrict));
    command->add_option("plugins", options->plugins, "Plug-in library files")->required();
    command->add_flag("--json", options->json, "Report as JSON on stdout");
    command->add_option("--junit", options->junit,
                        "Also write a JUnit XML report to this file (\"-\": standard output)");
    // wholeNumberRange rewrites the text as plain decimal, within what a 32-bit unsigned seed
    // holds.
    command->add_option("--seed", options->suite.seed, "Seed of the random checks")
        ->transform(wholeNumberRange(0, UINT32_MAX))
        ->capture_default_str();
    command->add_option("--only", options->suite.only,
                        "Run only the checks whose names match this regular expression");
    command->add_flag("--strict", options->suite.strict,
                      "Also the strict level: host mistakes, NaN, infinities, subnormals");
    // allow_extra_args(false) makes each --policy take one value, so "--policy run-sleep lib.so"
    // leaves lib.so as a plug-in.
    command
        ->add_option("--policy", options->suite.policies,
                     "The module follows this policy, so its checks run too (run-sleep: the "
                     "outputs announce the strongest input state, and the module sleeps one "
                     "block after its inputs stop streaming), or the checks it waives do not "
                     "(run-boundaries: the output follows where runs begin and end, as with "
                     "controls read once per call); repeatable")
        ->allow_extra_args(false);
    command
        ->add_option("--skip", options->skipTexts,
                     "CHECK=REASON: do not run this check; every report prints the reason; "
                     "repeatable")
        ->allow_extra_args(false);
    command->add_option("--timeout", options->suite.timeoutSeconds, "Seconds each check may take")
        ->transform(finiteRange(0.1, 3600.0))
        ->capture_default_str();
    command
        ->add_option("--stack-size", options->suite.stackKiB,
                     "KiB of stack on the thread that makes every check's calls into the module, "
                     "as a host's audio thread has")
        ->check(CLI::Range(static_cast<size_t>(64), static_cast<size_t>(1024 * 1024)))
        ->capture_default_str();
    command->add_flag("--in-process", options->suite.inProcess,
                      "Run the checks in this process, for a debugger (no protection from a "
                      "crash or hang)");
    // The skips are split here, after parsing, so a --skip without '=' throws from the callback.
    command->callback([options, &exitCode] {
        for (const std::string& text : options->skipTexts) {
            options->suite.skips.push_back(skipOption(text));
        }
        exitCode = runValidate(*options);
    });

    // One check in a child; started by validate itself, so it stays out of the help.
    auto request = std::make_shared<validate::CheckRequest>();
    auto channel = std::make_shared<std::string>();
    // An empty description and an empty group keep the child subcommand out of the help.
    CLI::App* child = app.add_subcommand(validate::kChildCommand, "");
    child->group("");
    child->add_option("--check", request->check)->required();
    child->add_option("--seed", request->seed)->transform(wholeNumberRange(0, UINT32_MAX));
    child->add_option("--plugin", request->plugin)->required();
    child->add_option("--companion", request->companions);
    child->add_flag("--strict", request->strict);
    child->add_option("--stack-size", request->stackKiB);
    child->add_option("--scratch", request->scratch);
    // The child's channel option is required, like --check and --plugin; serveChildRequest gets
    // its text.
    child->add_option(validate::kChannelOption, *channel)->required();
    child->callback([request, channel] { validate::serveChildRequest(*request, *channel); });
}

}  // namespace qnhost
