/*
 * Pulls what matters out of the text a check's child printed: the first RealtimeSanitizer
 * violation with the module's frames, whether any sanitizer spoke, the stack pointer of a
 * sanitizer fault, and the lines that explain a crash. Both report builders split the output into
 * lines and share the frame test, the cap of kMostFrames frames and the trimming of leading
 * blanks. Each scans from the top and stops at its first match, so only the first report in the
 * output is used.
 */
#include "validate/child_output.h"

#include <charconv>
#include <regex>
#include <vector>

#include "text/lines.h"
#include "text/text_escape.h"

namespace qnhost::validate {

namespace {

constexpr size_t kMostFrames = 8;

// Only leading spaces and tabs go; a line of blanks becomes empty, which crashReport uses to drop
// it.
std::string trimmed(const std::string& line) {
    const size_t first = line.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : line.substr(first);
}

// A stack frame line: optional indent, '#', a frame number and a space, as in "    #3 0x...".
bool isFrame(const std::string& line) {
    static const std::regex frame(R"(^\s*#\d+ )");
    return std::regex_search(line, frame);
}

// "#3 0x7f.. in function /some/folder/file.h:35:39 (BuildId: ..)" as "function file.h:35:39":
// what names the frame, without what changes from run to run.
std::string frameText(const std::string& line) {
    static const std::regex number(R"(^\s*#\d+ (0x[0-9a-f]+ in )?)");
    static const std::regex folder(R"( /[^ ]*/([^/ ]+)$)");
    static const std::regex build(R"( \(BuildId: [0-9a-f]+\))");
    // The build id goes before the folder because the folder pattern is anchored at the end of the
    // line and cannot match while " (BuildId: ...)" still follows the path.
    std::string text = std::regex_replace(line, number, "");
    text = std::regex_replace(text, build, "");
    return std::regex_replace(text, folder, " $1");
}

}  // namespace

std::optional<std::string> realtimeSanitizerReport(const std::string& output) {
    static const std::regex headline(R"(Real-time violation: .*function `([^`]+)`)");
    const std::vector<std::string> lines = splitLines(output);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch match;
        if (!std::regex_search(lines[i], match, headline)) {
            continue;
        }
        const std::string function = match[1];
        // The interceptor's frame reads " in FUNCTION (": built up, not concatenated, which
        // keeps one compiler's overlap warning quiet.
        std::string interceptor(" in ");
        interceptor.append(function).append(" ");
        std::string report = "RealtimeSanitizer: the module called " + function;
        size_t kept = 0;
        // Non-frame lines are passed over until a frame is kept; after that, the first one ends
        // the stack.
        for (size_t j = i + 1; j < lines.size() && kept < kMostFrames; ++j) {
            if (!isFrame(lines[j])) {
                if (kept > 0) {
                    break;
                }
                continue;
            }
            // The sanitizer's own frames and its interceptor say nothing about the module;
            // qnhost's call into the module ends the module's part.
            if (lines[j].find("__rtsan") != std::string::npos ||
                lines[j].find(interceptor) != std::string::npos) {
                continue;
            }
            if (lines[j].find(" qnhost::") != std::string::npos ||
                lines[j].find("/qnhost+") != std::string::npos) {
                break;
            }
            // Kept frames are renumbered from 0, so a stack of "#0 __rtsan...", "#1 ... in malloc
            // ...", "#2 ... in f /x/lib.c:3:1" reads "#0 f lib.c:3:1".
            report += "\n#" + std::to_string(kept++) + " " + frameText(lines[j]);
        }
        // Only the first violation is reported; with no frame kept the report is the headline
        // sentence alone.
        return report;
    }
    return std::nullopt;
}

bool sanitizerReported(const std::string& output) {
    // Every sanitizer's report ends with a summary naming it ("SUMMARY: AddressSanitizer: ...").
    return output.find("Sanitizer") != std::string::npos;
}

std::optional<uint64_t> sanitizerStackPointer(const std::string& output) {
    static const std::regex fault(R"(ERROR: \w+Sanitizer: .* sp 0x([0-9a-f]+) )");
    std::smatch match;
    if (!std::regex_search(output, match, fault)) {
        return std::nullopt;
    }
    uint64_t pointer = 0;
    const std::string digits = match[1];
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), pointer, 16);
    // Digits that overflow 64 bits make from_chars fail, and nothing is returned.
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return pointer;
}

std::string crashReport(const std::string& output) {
    const std::vector<std::string> lines = splitLines(output);
    std::vector<std::string> chosen;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find("ERROR: ") == std::string::npos) {
            continue;
        }
        chosen.push_back(trimmed(lines[i]));
        size_t frames = 0;
        for (size_t j = i + 1; j < lines.size(); ++j) {
            // Frames past the cap are skipped rather than ending the scan, so it still reaches the
            // summary line.
            if (isFrame(lines[j]) && frames < kMostFrames) {
                chosen.push_back(trimmed(lines[j]));
                ++frames;
            } else if (lines[j].rfind("SUMMARY:", 0) == 0) {
                // A summary counts only at the very start of a line and is kept as it stands.
                chosen.push_back(lines[j]);
                break;
            }
        }
        break;
    }
    if (chosen.empty()) {
        for (const std::string& line : lines) {
            if (!trimmed(line).empty()) {
                chosen.push_back(trimmed(line));
            }
        }
        if (chosen.size() > 4) {
            chosen.erase(chosen.begin(), chosen.end() - 4);
        }
    }
    std::string report;
    for (const std::string& line : chosen) {
        // The first line is preceded by ":\n" so that a caller can end a sentence with the report;
        // no lines give an empty string.
        report += (report.empty() ? ":\n" : "\n") + line;
    }
    return report;
}

}  // namespace qnhost::validate
