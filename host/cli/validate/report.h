// How validate tells its results: lines for people, JSON for machines, JUnit XML for CI.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "validate/check_runner.h"

namespace qnhost::validate {

struct CheckLine {
    std::string check;
    CheckResult result;
    std::string reproduce;   // the command that repeats a failure of a seeded check, or empty
    std::string skipReason;  // why the check was skipped on request (--skip), or empty
};

struct PluginReport {
    std::string path;
    std::string label;
    std::vector<CheckLine> lines;
};

struct Totals {
    int passed = 0;
    int failed = 0;  // crashed ones included
    int skipped = 0;
    int notRun = 0;
};

// What the report says about the whole run besides its results.
struct RunDescription {
    uint32_t seed = 1;
    bool strict = false;
    std::string monitor;                // how real-time violations were watched for
    size_t stackKiB = 0;                // the stack of the thread that made module calls
    std::vector<std::string> policies;  // opted into
    std::vector<std::pair<std::string, std::string>> skips;  // check, reason
};

Totals totals(const std::vector<PluginReport>& reports);
// One line per check, then the lines of a long reason and the reproducing command, indented.
std::string formatLine(const std::string& label, const CheckLine& line);
// The closing line: exactly "N passed, M failed".
std::string formatTotals(const Totals& totals);
std::string formatJson(const std::vector<PluginReport>& reports, const RunDescription& run);
// One testsuite per plug-in, one testcase per check; failures and crashes as failure.
std::string formatJunit(const std::vector<PluginReport>& reports, const RunDescription& run);

}  // namespace qnhost::validate
