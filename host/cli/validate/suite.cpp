#include "validate/suite.h"

#include <filesystem>
#include <regex>

#include "file_names.h"
#include "platform/process.h"
#include "host_error.h"
#include "realtime/realtime_monitor.h"
#include "text/text_escape.h"

namespace qnhost::validate {

namespace {

std::string namesOf(const std::vector<const Check*>& checks) {
    std::string names;
    for (const Check* check : checks) {
        names += (names.empty() ? "" : ", ") + std::string(check->name);
    }
    return names;
}

CheckResult run(const CheckRequest& request, const SuiteOptions& options) {
    return options.inProcess ? runHere(request) : runInChild(request, options.timeoutSeconds);
}

std::string reproduceCommand(const std::string& plugin, const Check& check,
                             const SuiteOptions& options) {
    // As the shell qnhost was started from reads it: under Wine, the Linux shell's.
    const platform::SelfCommand self = platform::selfCommand();
    const auto word = self.posixShell ? shellWord : commandPromptWord;
    std::string command;
    for (const std::string& start : self.start) {
        command += word(start) + " ";
    }
    command += "validate " + word(platform::fileNameForSelfCommand(plugin)) + " --only " +
               word("^" + std::string(check.name) + "$") + " --seed " +
               std::to_string(options.seed);
    if (check.level == Level::kStrict) {
        command += " --strict";
    }
    return command;
}

}  // namespace

std::vector<const Check*> selectChecks(const SuiteOptions& options) {
    std::regex only;
    try {
        only = std::regex(options.only.empty() ? std::string(".*") : options.only);
    } catch (const std::regex_error& error) {
        throw HostError("--only \"" + options.only +
                        "\" is no regular expression: " + error.what());
    }
    std::vector<const Check*> selected;
    std::vector<const Check*> strictOnly;
    for (const Check& check : allChecks()) {
        if (!std::regex_search(check.name, only)) {
            continue;
        }
        if (check.level == Level::kStrict && !options.strict) {
            strictOnly.push_back(&check);
        } else {
            selected.push_back(&check);
        }
    }
    if (selected.empty() && !strictOnly.empty()) {
        throw HostError("--only \"" + options.only +
                        "\" matches only checks of the strict level (" + namesOf(strictOnly) +
                        "); add --strict");
    }
    if (selected.empty()) {
        std::vector<const Check*> every;
        for (const Check& check : allChecks()) {
            every.push_back(&check);
        }
        throw HostError("--only \"" + options.only +
                        "\" matches no check (the checks: " + namesOf(every) + ")");
    }
    return selected;
}

std::vector<PluginReport> runSuite(
    const std::vector<std::string>& plugins, const SuiteOptions& options,
    const std::function<void(const PluginReport&, const CheckLine&)>& onLine) {
    const std::vector<const Check*> checks = selectChecks(options);
    // A path that leads nowhere is a typing error, found before any work.
    for (const std::string& path : plugins) {
        std::error_code error;
        if (!std::filesystem::exists(platform::filePath(path), error)) {
            throw HostError(path + ": no such file");
        }
        if (std::filesystem::is_directory(platform::filePath(path), error)) {
            throw HostError(path + " is a folder, not a plug-in library");
        }
    }
    realtime::prepareChildEnvironment();

    // Every file is loaded first, so that only plug-ins are loaded together as companions.
    std::vector<CheckResult> loads;
    for (const std::string& path : plugins) {
        loads.push_back(run({path, {}, kDescribe, options.seed}, options));
    }
    std::vector<PluginReport> reports;
    for (size_t i = 0; i < plugins.size(); ++i) {
        PluginReport report{
            plugins[i], platform::fileNameText(platform::filePath(plugins[i]).filename()), {}};
        if (loads[i].outcome != Outcome::kPassed) {
            // Not a plug-in of this ABI (or one that dies on loading): reported, not fatal.
            report.lines.push_back({"load", loads[i], ""});
            onLine(report, report.lines.back());
            reports.push_back(std::move(report));
            continue;
        }
        report.label = loads[i].detail;
        CheckRequest request{plugins[i], {}, "", options.seed};
        for (size_t j = 0; j < plugins.size(); ++j) {
            if (j != i && loads[j].outcome == Outcome::kPassed) {
                request.companions.push_back(plugins[j]);
            }
        }
        for (size_t c = 0; c < checks.size(); ++c) {
            const Check& check = *checks[c];
            request.check = check.name;
            CheckLine line{check.name, run(request, options), ""};
            const bool failed =
                line.result.outcome == Outcome::kFailed || line.result.outcome == Outcome::kCrashed;
            if (failed && check.seeded) {
                line.reproduce = reproduceCommand(plugins[i], check, options);
            }
            const size_t left = checks.size() - c - 1;
            if (line.result.timedOut && left > 0) {
                // Its other checks would most likely hang the same way, one time limit each.
                line.result.detail += "; " + std::to_string(left) +
                                      (left == 1 ? " more check of " : " more checks of ") +
                                      report.label + (left == 1 ? " was" : " were") + " not run";
            }
            report.lines.push_back(std::move(line));
            onLine(report, report.lines.back());
            if (report.lines.back().result.timedOut) {
                for (size_t rest = c + 1; rest < checks.size(); ++rest) {
                    CheckLine notRun;
                    notRun.check = checks[rest]->name;
                    notRun.result.outcome = Outcome::kNotRun;
                    notRun.result.detail = "an earlier check timed out";
                    report.lines.push_back(std::move(notRun));
                }
                break;
            }
        }
        reports.push_back(std::move(report));
    }
    return reports;
}

}  // namespace qnhost::validate
