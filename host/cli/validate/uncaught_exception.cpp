/*
 * Scans a check child's output for the report of an uncaught exception and turns it into a
 * sentence for the user. uncaughtException splits the output into lines and stops at the first
 * line that carries the libstdc++ terminate headline or the Microsoft runtime headline.
 * quotedAfter takes the quoted type from that line, and a "  what():  " line right below it gives
 * the message. exceptionLeftModule words the failure the same way on every platform, and
 * describeEscape adds what qnhost.exe could not tell about it.
 */
#include "validate/uncaught_exception.h"

#include <vector>

#include "platform/msvc_exception.h"
#include "text/lines.h"

namespace qnhost::validate {

namespace {

// The text between the first single quote after `prefix` and the last one on the line.
std::optional<std::string> quotedAfter(const std::string& line, const std::string& prefix) {
    const size_t at = line.find(prefix);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    const size_t open = at + prefix.size();
    const size_t close = line.rfind('\'');
    // The opening quote must come right after the prefix, and the line's last quote must lie
    // beyond it. For example, prefix "x " and line "x 'ab'" give open 2 and close 5, so the result
    // is "ab". A lone quote gives nothing.
    if (open >= line.size() || line[open] != '\'' || close == std::string::npos || close <= open) {
        return std::nullopt;
    }
    return line.substr(open + 1, close - open - 1);
}

}  // namespace

std::optional<UncaughtException> uncaughtException(const std::string& output) {
    // libstdc++'s verbose terminate handler, which a mingw-w64 DLL links.
    static const std::string kTerminate = "terminate called after throwing an instance of ";
    static const std::string kWhat = "  what():  ";
    const std::vector<std::string> lines = splitLines(output);
    for (size_t i = 0; i < lines.size(); ++i) {
        UncaughtException exception;
        // The terminate headline is tried first; the Microsoft headline is tried only on a line
        // without it.
        std::optional<std::string> type = quotedAfter(lines[i], kTerminate);
        if (!type) {
            type = quotedAfter(lines[i], platform::kMicrosoftExceptionHeadline);
            // The flag is true only when the Microsoft headline matched, so describeEscape can
            // choose which note to add.
            exception.microsoftRuntime = type.has_value();
        }
        if (!type) {
            continue;
        }
        exception.type = *type;
        // Only the very next line can hold the message, and only if it starts with the exact
        // prefix and its two spaces.
        if (i + 1 < lines.size() && lines[i + 1].starts_with(kWhat)) {
            exception.message = lines[i + 1].substr(kWhat.size());
        }
        // Only the first exception in the output is reported; any later headlines are not read.
        return exception;
    }
    return std::nullopt;
}

std::string exceptionLeftModule(const UncaughtException& exception, const std::string& call) {
    std::string text = "an exception ";
    // An empty type reads "of unknown type" rather than "of type " followed by nothing.
    text += exception.type.empty() ? "of unknown type" : "of type " + exception.type;
    if (exception.message) {
        text += " (\"" + *exception.message + "\")";
    }
    return text + " left the module through " + call +
           "; no exception may cross an entry of the C boundary into the host";
}

std::string describeEscape(const UncaughtException& exception, const std::string& call) {
    std::string text = exceptionLeftModule(exception, call);
    if (exception.microsoftRuntime) {
        text +=
            "\n(a C++ exception of the Microsoft runtime that nothing handled; qnhost.exe read "
            "its type from the exception record";
        // An empty type here means the exception record could not be read, and the note says so.
        text += exception.type.empty() ? ", which could not be read)" : ")";
    } else {
        text +=
            "\n(the DLL's own C++ runtime, which cannot unwind into qnhost.exe, found no "
            "handler and ended the process in std::terminate; qnhost.exe cannot tell an "
            "exception that reached the entry from one stopped by a noexcept function inside "
            "the module)";
    }
    // Only a known type without a message gets this note, because an unknown type has already been
    // stated.
    if (!exception.message && !exception.type.empty()) {
        text +=
            "\n(no message: the object is no std::exception, or its message could not be "
            "read)";
    }
    return text;
}

}  // namespace qnhost::validate
