// Reading what a check's child printed before it died: a sanitizer's report, in a few lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qnhost::validate {

// RealtimeSanitizer's report of a violation: the function and the module's frames, one per
// line; nothing when the output holds none.
std::optional<std::string> realtimeSanitizerReport(const std::string& output);

// Whether a sanitizer reported an error in `output` (each ends the process by exiting).
bool sanitizerReported(const std::string& output);

// The stack pointer a sanitizer's report of a fault gives ("... sp 0x7f.. T1)"), if any.
std::optional<uint64_t> sanitizerStackPointer(const std::string& output);

// The lines of `output` that explain a crash (a sanitizer's error, its first frames and its
// summary, or else the last lines), each on a line of its own after a colon; empty when the
// child printed nothing.
std::string crashReport(const std::string& output);

}  // namespace qnhost::validate
