// The whole conformance suite over several plug-ins, as `qnhost validate` and the demo run it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "session/module_guard.h"
#include "validate/check.h"
#include "validate/report.h"

namespace qnhost::validate {

struct SuiteOptions {
    uint32_t seed = 1;
    std::string only;  // a regular expression over check names; empty runs all
    double timeoutSeconds = kModuleCallSeconds;
    bool strict = false;                 // also the checks of the strict level
    bool inProcess = false;              // no child processes (for a debugger): a crash ends qnhost
    size_t stackKiB = kDefaultStackKiB;  // the stack of the thread that makes module calls
    // The policies the modules opt into; the checks of any other policy are not run.
    std::vector<std::string> policies;
    // Checks not to run, each with the reason, which every report prints.
    std::vector<std::pair<std::string, std::string>> skips;
};

// The checks the options select, in order. Throws HostError for an expression that is
// malformed or selects nothing, an unknown policy, or a skip of a check that does not exist
// or without a reason.
std::vector<const Check*> selectChecks(const SuiteOptions& options);

// Runs every selected check on every plug-in; `onLine` hears about each result as it comes.
// A file that is no plug-in is reported as a failed "load" line, and the others are still
// checked; a check that times out ends its plug-in's run. Throws HostError before any work
// for a path that does not exist, a selection as above, or, when a selected check makes
// files, a temporary folder that is missing or cannot be written: the machine's problem,
// not the module's.
std::vector<PluginReport> runSuite(
    const std::vector<std::string>& plugins, const SuiteOptions& options,
    const std::function<void(const PluginReport&, const CheckLine&)>& onLine);

}  // namespace qnhost::validate
