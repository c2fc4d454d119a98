/*
 * Turns the suite options into a checked list of checks, then runs them on each plug-in in turn.
 * Each plug-in is first loaded by a describe request; one that fails gets a single "load" line,
 * the others get one line per selected check, run here or in a child process with the time limit.
 * Waived and requested skips are written without running anything, failed seeded checks get a
 * command that repeats them, and a time-out marks the remaining checks not run and ends that
 * plug-in. onLine is called for every line except those not-run lines.
 */
#include "validate/suite.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>

#include "file_names.h"
#include "host_error.h"
#include "platform/process.h"
#include "plugin_library.h"
#include "realtime/realtime_monitor.h"
#include "session/plugin_session.h"
#include "text/text_escape.h"
#include "validate/scratch_folder.h"

namespace qnhost::validate {

namespace {

std::string namesOf(const std::vector<const Check*>& checks) {
    std::string names;
    for (const Check* check : checks) {
        // Names joined with ", ", in the order given.
        names += (names.empty() ? "" : ", ") + std::string(check->name);
    }
    return names;
}

CheckResult run(const CheckRequest& request, const SuiteOptions& options) {
    // inProcess runs the check in this process with no time limit; otherwise a child process runs
    // it with the options' limit.
    return options.inProcess ? runHere(request) : runInChild(request, options.timeoutSeconds);
}

// A check that makes files gets a folder of its own, removed once it has ended.
CheckResult run(CheckRequest request, const SuiteOptions& options, const Check& check,
                ScratchFolder* scratch) {
    // The request is taken by value, so the scratch path is set only on this copy.
    if (!check.makesFiles || scratch == nullptr) {
        return run(request, options);
    }
    request.scratch = scratch->next();
    CheckResult result = run(request, options);
    // The folder is removed whatever the outcome, including a crash or a time-out.
    ScratchFolder::clear(request.scratch);
    return result;
}

std::string reproduceCommand(const std::string& plugin, const Check& check,
                             const SuiteOptions& options) {
    // As the shell qnhost was started from reads it: under Wine, the Linux shell's.
    const platform::SelfCommand self = platform::selfCommand();
    // selfCommand tells which shell's quoting applies to the whole command.
    const auto word = self.posixShell ? shellWord : commandPromptWord;
    std::string command;
    for (const std::string& start : self.start) {
        command += word(start) + " ";
    }
    // The anchored expression selects exactly this check: a check "x" with seed 3 gives "validate
    // LIB --only '^x$' --seed 3", since shellWord quotes ^ and $.
    command += "validate " + word(platform::fileNameForSelfCommand(plugin)) + " --only " +
               word("^" + std::string(check.name) + "$") + " --seed " +
               std::to_string(options.seed);
    // Some checks of the default level judge more strictly in a strict run.
    if (check.level == Level::kStrict || options.strict) {
        command += " --strict";
    }
    if (check.policy != nullptr) {
        // A policy check is selected only when its policy is opted into.
        command += " --policy " + shellWord(check.policy);
    }
    return command;
}

const std::string* requestedSkip(const SuiteOptions& options, const Check& check) {
    // The first entry with the check's name wins; later ones with the same name are never read.
    for (const auto& [name, reason] : options.skips) {
        if (name == check.name) {
            return &reason;
        }
    }
    return nullptr;
}

void requireKnownPoliciesAndSkips(const SuiteOptions& options) {
    std::set<std::string> known;
    for (const Check& check : allChecks()) {
        // A policy is known when any check is of it or is waived by it.
        for (const char* policy : {check.policy, check.waivedBy}) {
            if (policy != nullptr) {
                known.insert(policy);
            }
        }
    }
    for (const std::string& policy : options.policies) {
        if (known.count(policy) == 0) {
            std::string names;
            // The set lists the known policies sorted and without duplicates.
            for (const std::string& name : known) {
                names += (names.empty() ? "" : ", ") + name;
            }
            throw HostError("--policy \"" + policy +
                            "\" is no policy validate knows (the policies: " + names + ")");
        }
    }
    for (const auto& [name, reason] : options.skips) {
        if (findCheck(name) == nullptr) {
            std::vector<const Check*> every;
            for (const Check& check : allChecks()) {
                every.push_back(&check);
            }
            throw HostError("--skip " + name + ": there is no check of that name (the checks: " +
                            namesOf(every) + ")");
        }
        // A reason that is empty or only spaces and tabs is rejected.
        if (reason.find_first_not_of(" \t") == std::string::npos) {
            throw HostError("--skip " + name + " gives no reason: write --skip " + name +
                            "=REASON, and the reports print it");
        }
    }
}

bool follows(const SuiteOptions& options, const char* policy) {
    return std::find(options.policies.begin(), options.policies.end(), policy) !=
           options.policies.end();
}

// A check of no policy is always opted into.
bool optedInto(const SuiteOptions& options, const Check& check) {
    return check.policy == nullptr || follows(options, check.policy);
}

}  // namespace

std::vector<const Check*> selectChecks(const SuiteOptions& options) {
    requireKnownPoliciesAndSkips(options);
    std::regex only;
    try {
        // An empty --only becomes ".*"; regex_search matches anywhere in a name, so an unanchored
        // expression selects every name containing a match.
        only = std::regex(options.only.empty() ? std::string(".*") : options.only);
    } catch (const std::regex_error& error) {
        throw HostError("--only \"" + options.only +
                        "\" is no regular expression: " + error.what());
    }
    std::vector<const Check*> selected;
    std::vector<const Check*> strictOnly;
    std::vector<const Check*> policyOnly;
    for (const Check& check : allChecks()) {
        if (!std::regex_search(check.name, only)) {
            continue;
        }
        // The strict test comes first, so a strict check of a policy counts as strict-only in a
        // run without --strict.
        if (check.level == Level::kStrict && !options.strict) {
            strictOnly.push_back(&check);
        } else if (!optedInto(options, check)) {
            policyOnly.push_back(&check);
        } else {
            selected.push_back(&check);
        }
    }
    // These errors arise only when nothing is selected; a strict-only match is reported before a
    // policy-only one.
    if (selected.empty() && !strictOnly.empty()) {
        throw HostError("--only \"" + options.only +
                        "\" matches only checks of the strict level (" + namesOf(strictOnly) +
                        "); add --strict");
    }
    if (selected.empty() && !policyOnly.empty()) {
        // Only the first policy-only check's policy is suggested.
        throw HostError("--only \"" + options.only + "\" matches only checks of a policy (" +
                        namesOf(policyOnly) + "); add --policy " + policyOnly.front()->policy +
                        " for a module that follows it");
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
        // Every path is checked before any child process runs.
        requireReadableLibrary(path);
    }
    realtime::prepareChildEnvironment();
    std::unique_ptr<ScratchFolder> scratch;
    // The temporary folder is required only when a selected check makes files; otherwise scratch
    // stays null and run() skips the folder.
    if (std::any_of(checks.begin(), checks.end(),
                    [](const Check* check) { return check->makesFiles; })) {
        scratch = std::make_unique<ScratchFolder>();
    }

    // Every file is loaded first, so that only plug-ins are loaded together as companions.
    std::vector<CheckResult> loads;
    // Each load uses the seed and stack but not strict, and the same mode as the checks.
    for (const std::string& path : plugins) {
        CheckRequest describe;
        describe.plugin = path;
        describe.check = kDescribe;
        describe.seed = options.seed;
        describe.stackKiB = options.stackKiB;
        loads.push_back(run(describe, options));
    }
    std::vector<PluginReport> reports;
    for (size_t i = 0; i < plugins.size(); ++i) {
        // The label starts as the file's name and becomes the describe result's detail once the
        // load passes.
        PluginReport report{
            plugins[i], platform::fileNameText(platform::filePath(plugins[i]).filename()), {}};
        if (loads[i].outcome != Outcome::kPassed) {
            // Not a plug-in of this ABI (or one that dies on loading): reported, not fatal.
            report.lines.push_back({"load", loads[i], "", ""});
            onLine(report, report.lines.back());
            reports.push_back(std::move(report));
            continue;
        }
        report.label = loads[i].detail;
        CheckRequest request;
        request.plugin = plugins[i];
        request.seed = options.seed;
        request.strict = options.strict;
        request.stackKiB = options.stackKiB;
        // Companions are the other plug-ins that loaded, in the order given.
        for (size_t j = 0; j < plugins.size(); ++j) {
            if (j != i && loads[j].outcome == Outcome::kPassed) {
                request.companions.push_back(plugins[j]);
            }
        }
        for (size_t c = 0; c < checks.size(); ++c) {
            const Check& check = *checks[c];
            request.check = check.name;
            // The waiver is looked at before a requested skip, so a check both waived and skipped
            // shows the waiver and no skipReason.
            if (check.waivedBy != nullptr && follows(options, check.waivedBy)) {
                CheckLine waived;
                waived.check = check.name;
                waived.result.outcome = Outcome::kSkipped;
                waived.result.detail = std::string("the module follows the policy ") +
                                       check.waivedBy + ", under which this rule does not apply";
                report.lines.push_back(std::move(waived));
                onLine(report, report.lines.back());
                continue;
            }
            if (const std::string* reason = requestedSkip(options, check)) {
                CheckLine skipped;
                skipped.check = check.name;
                skipped.result.outcome = Outcome::kSkipped;
                skipped.result.detail = "on request: " + *reason;
                skipped.skipReason = *reason;
                report.lines.push_back(std::move(skipped));
                onLine(report, report.lines.back());
                continue;
            }
            CheckLine line{check.name, run(request, options, check, scratch.get()), "", ""};
            const bool failed =
                line.result.outcome == Outcome::kFailed || line.result.outcome == Outcome::kCrashed;
            // Only seeded checks that failed or crashed get a reproducing command.
            if (failed && check.seeded) {
                line.reproduce = reproduceCommand(plugins[i], check, options);
            }
            // With five checks and a time-out at the second (c = 1), left is 3 and the detail
            // gains "; 3 more checks of LABEL were not run"; waived and skipped checks among them
            // count too.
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
                // Every later check, waived or skipped ones included, gets a not-run line, which
                // onLine does not hear about.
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
