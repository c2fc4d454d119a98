/*
 * Sums check outcomes and formats a run's reports as text lines, a totals line, hand-built JSON
 * and JUnit XML. totals counts every outcome other than passed, skipped and not run as failed, and
 * both file formats take their counts from it. JSON strings go through jsonString and XML text
 * through xmlText, while the layout, indents and newlines are written out here.
 */
#include "validate/report.h"

#include <algorithm>
#include <cstdio>

#include "decimal_numbers.h"
#include "text/lines.h"
#include "text/printable_text.h"
#include "text/text_escape.h"

namespace qnhost::validate {

namespace {

// Seconds are written with three decimals.
std::string number(double value) {
    return fixedDecimal(value, 3);
}

}  // namespace

Totals totals(const std::vector<PluginReport>& reports) {
    Totals sum;
    for (const PluginReport& report : reports) {
        for (const CheckLine& line : report.lines) {
            switch (line.result.outcome) {
                case Outcome::kPassed:
                    ++sum.passed;
                    break;
                case Outcome::kSkipped:
                    ++sum.skipped;
                    break;
                case Outcome::kNotRun:
                    ++sum.notRun;
                    break;
                // Any other outcome counts as failed.
                default:
                    ++sum.failed;
            }
        }
    }
    return sum;
}

std::string formatLine(const std::string& label, const CheckLine& line) {
    // Label and check are padded to 20 and 26 columns; snprintf cuts this head at 159 characters.
    char text[160];
    std::snprintf(text, sizeof text, "%-20s %-26s %s", printableText(label).c_str(),
                  line.check.c_str(), outcomeName(line.result.outcome));
    std::string formatted = text;
    // The first detail line follows ": " on the same line; later ones go below it, indented four
    // spaces.
    const std::vector<std::string> detail = splitLines(line.result.detail);
    for (size_t i = 0; i < detail.size(); ++i) {
        formatted += (i == 0 ? ": " : "\n    ") + printableText(detail[i]);
    }
    if (!line.reproduce.empty()) {
        formatted += "\n    reproduce: " + line.reproduce;
    }
    return formatted;
}

std::string formatTotals(const Totals& totals) {
    // Skipped and not-run checks are left out of this line.
    return std::to_string(totals.passed) + " passed, " + std::to_string(totals.failed) + " failed";
}

std::string formatJson(const std::vector<PluginReport>& reports, const RunDescription& run) {
    const Totals sum = totals(reports);
    // The top-level keys describe the run itself: seed, strictness, monitor, stack size in KiB,
    // policies and skips.
    std::string json = "{\n  \"seed\": " + std::to_string(run.seed) +
                       ",\n  \"strict\": " + (run.strict ? "true" : "false") +
                       ",\n  \"realtime_monitor\": " + jsonString(run.monitor) +
                       ",\n  \"stack_kib\": " + std::to_string(run.stackKiB) +
                       ",\n  \"policies\": [";
    for (size_t i = 0; i < run.policies.size(); ++i) {
        json += (i == 0 ? "" : ", ") + jsonString(run.policies[i]);
    }
    json += "],\n  \"skips\": {";
    // Each skip is a check name and its reason, written as a key and its value.
    for (size_t i = 0; i < run.skips.size(); ++i) {
        json += (i == 0 ? "" : ", ") + jsonString(run.skips[i].first) + ": " +
                jsonString(run.skips[i].second);
    }
    json += "},\n  \"plugins\": [";
    for (size_t p = 0; p < reports.size(); ++p) {
        const PluginReport& report = reports[p];
        // Every element starts on a line of its own; with no reports the list reads "[\n  ]".
        json += p == 0 ? "\n" : ",\n";
        json += "    {\"path\": " + jsonString(report.path) +
                ", \"module\": " + jsonString(report.label) + ", \"checks\": [";
        for (size_t c = 0; c < report.lines.size(); ++c) {
            const CheckLine& line = report.lines[c];
            json += c == 0 ? "\n" : ",\n";
            json += "      {\"name\": " + jsonString(line.check) +
                    ", \"result\": " + jsonString(outcomeName(line.result.outcome)) +
                    ", \"detail\": " + jsonString(line.result.detail) +
                    ", \"seconds\": " + number(line.result.seconds);
            // reproduce and skip_reason appear only when they are not empty.
            if (!line.reproduce.empty()) {
                json += ", \"reproduce\": " + jsonString(line.reproduce);
            }
            if (!line.skipReason.empty()) {
                json += ", \"skip_reason\": " + jsonString(line.skipReason);
            }
            json += "}";
        }
        json += "\n    ]}";
    }
    // These counts cover all reports together.
    json += "\n  ],\n  \"passed\": " + std::to_string(sum.passed) +
            ",\n  \"failed\": " + std::to_string(sum.failed) +
            ",\n  \"skipped\": " + std::to_string(sum.skipped) +
            ",\n  \"not_run\": " + std::to_string(sum.notRun) + "\n}\n";
    return json;
}

std::string formatJunit(const std::vector<PluginReport>& reports, const RunDescription& run) {
    const Totals all = totals(reports);
    // Two files of one module (a release and a debug build) name their suites by path too, so
    // that a CI tells their suites and cases apart.
    const auto suiteName = [&reports](const PluginReport& report) {
        // Counts the reports with this label, the report itself included; two "Gain" reports from
        // a.so and b.so become "Gain (a.so)" and "Gain (b.so)".
        const auto same =
            std::count_if(reports.begin(), reports.end(),
                          [&](const PluginReport& other) { return other.label == report.label; });
        return same > 1 ? report.label + " (" + report.path + ")" : report.label;
    };
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // tests counts every outcome, skipped and not run included.
    xml += "<testsuites name=\"qnhost validate" + std::string(run.strict ? " --strict" : "") +
           "\" tests=\"" + std::to_string(all.passed + all.failed + all.skipped + all.notRun) +
           "\" failures=\"" + std::to_string(all.failed) + "\">\n";
    for (const PluginReport& report : reports) {
        // One report's totals, computed through a vector holding just that report.
        const Totals sum = totals({report});
        double seconds = 0.0;
        for (const CheckLine& line : report.lines) {
            seconds += line.result.seconds;
        }
        const std::string name = suiteName(report);
        // Not-run checks count as skipped, and errors is always 0.
        xml += "  <testsuite name=\"" + xmlText(name) + "\" tests=\"" +
               std::to_string(report.lines.size()) + "\" failures=\"" + std::to_string(sum.failed) +
               "\" errors=\"0\" skipped=\"" + std::to_string(sum.skipped + sum.notRun) +
               "\" time=\"" + number(seconds) + "\">\n";
        // The run's settings are repeated in every suite's properties.
        xml += "    <properties><property name=\"path\" value=\"" + xmlText(report.path) +
               "\"/><property name=\"seed\" value=\"" + std::to_string(run.seed) +
               "\"/><property name=\"realtime_monitor\" value=\"" + xmlText(run.monitor) +
               "\"/><property name=\"stack_kib\" value=\"" + std::to_string(run.stackKiB) + "\"/>";
        for (const std::string& policy : run.policies) {
            xml += "<property name=\"policy\" value=\"" + xmlText(policy) + "\"/>";
        }
        for (const auto& [check, reason] : run.skips) {
            xml += "<property name=\"skip " + xmlText(check) + "\" value=\"" + xmlText(reason) +
                   "\"/>";
        }
        xml += "</properties>\n";
        for (const CheckLine& line : report.lines) {
            xml += "    <testcase classname=\"" + xmlText(name) + "\" name=\"" +
                   xmlText(line.check) + "\" time=\"" + number(line.result.seconds) + "\"";
            // The detail up to its first newline, or all of it when it has none.
            const std::string firstLine =
                line.result.detail.substr(0, line.result.detail.find('\n'));
            switch (line.result.outcome) {
                case Outcome::kPassed:
                    // A passed check closes its testcase at once.
                    xml += "/>\n";
                    break;
                case Outcome::kSkipped:
                case Outcome::kNotRun:
                    // The message reads as the outcome name, a colon and the first detail line.
                    xml += "><skipped message=\"" + xmlText(outcomeName(line.result.outcome)) +
                           ": " + xmlText(firstLine) + "\"/></testcase>\n";
                    break;
                default: {
                    // The failure body holds the whole detail, followed by the reproduce line when
                    // there is one.
                    std::string body = line.result.detail;
                    if (!line.reproduce.empty()) {
                        body += "\nreproduce: " + line.reproduce;
                    }
                    xml += "><failure type=\"" + std::string(outcomeName(line.result.outcome)) +
                           "\" message=\"" + xmlText(firstLine) + "\">" + xmlText(body) +
                           "</failure></testcase>\n";
                }
            }
        }
        xml += "  </testsuite>\n";
    }
    return xml + "</testsuites>\n";
}

}  // namespace qnhost::validate
