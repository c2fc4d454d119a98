/*
 * Turns a set of project choices into the files of a new plug-in project. renderProject first
 * checks the choices through choicesProblem, which returns the first problem as a sentence or an
 * empty string. It then builds one table of @TOKEN@ values and runs every template whose kind is
 * empty or equal to the chosen kind through substitute, paths and contents alike. When the
 * identifier or vendor is absent, placeholder values stand in. placeholderTexts later recognises
 * those same placeholders and the texts of description(), so both depend on the same constants and
 * wording.
 */
#include "scaffold/module_project.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "host_error.h"
#include "scaffold/templates.h"

namespace qnhost::scaffold {

namespace {

// Target names CMake keeps for itself; a plug-in target of that name fails to configure.
constexpr std::array<std::string_view, 15> kReservedTargets{
    "all",       "clean",          "help",       "install",       "test",
    "package",   "package_source", "edit_cache", "rebuild_cache", "list_install_components",
    "ALL_BUILD", "ZERO_CHECK",     "RUN_TESTS",  "INSTALL",       "PACKAGE"};

bool isIdentifierStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool isIdentifierChar(char c) {
    return isIdentifierStart(c) || (c >= '0' && c <= '9');
}

// Every @TOKEN@ of `text` that `values` names, in one pass: a value is never read for tokens.
std::string substitute(const std::string& text,
                       const std::vector<std::pair<std::string_view, std::string>>& values) {
    std::string out;
    size_t at = 0;
    // At each position the tokens are tried in table order, and the first one that matches is
    // copied out as its value. The scan resumes after the token in text, so a value is never
    // scanned again. Example: with @NAME@ set to "@ID@", "x@NAME@" gives "x@ID@", not the
    // identifier. An unknown @WORD@ is copied unchanged, one character at a time.
    while (at < text.size()) {
        bool replaced = false;
        for (const auto& [token, value] : values) {
            if (text.compare(at, token.size(), token) == 0) {
                out += value;
                at += token.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            out += text[at++];
        }
    }
    return out;
}

// The mixer's inputs: "In" and member `in` for a single input, otherwise "In 1" and `in1`, ...
struct MixerInput {
    std::string pinName;
    std::string member;
};

std::vector<MixerInput> mixerInputs(int32_t inputs) {
    // Example: 3 gives "In 1"/in1, "In 2"/in2 and "In 3"/in3, while 1 gives "In"/in. A count of
    // zero or less gives an empty list.
    if (inputs == 1) {
        return {{"In", "in"}};
    }
    std::vector<MixerInput> all;
    for (int32_t i = 1; i <= inputs; ++i) {
        all.push_back({"In " + std::to_string(i), "in" + std::to_string(i)});
    }
    return all;
}

// The inputs' rows of the mixer's pin table, one line each.
std::string inputRows(const std::vector<MixerInput>& inputs) {
    std::string rows;
    for (const MixerInput& input : inputs) {
        // Each row ends with a comma and a newline, so the rows follow one another as lines of one
        // list wherever @INPUT_ROWS@ stands.
        rows += "            qn::streamInput(&Module::" + input.member + ", \"" + input.pinName +
                "\", \"0\"),\n";
    }
    return rows;
}

std::string inputMembers(const std::vector<MixerInput>& inputs) {
    std::string members;
    for (const MixerInput& input : inputs) {
        members += "    float* " + input.member + " = nullptr;\n";
    }
    return members;
}

// `const float sum = in1[i] + in2[i] + ...;`, wrapped within 100 columns the way the project's
// formatting wraps it, so that the module reads as if written by hand.
std::string inputSum(const std::vector<MixerInput>& inputs) {
    constexpr size_t kColumns = 100;
    const std::string start = "            const float sum = ";
    std::string text = start;
    size_t lineLength = start.size();
    for (size_t i = 0; i < inputs.size(); ++i) {
        const bool last = i + 1 == inputs.size();
        const std::string term = inputs[i].member + "[i]" + (last ? ";" : " +");
        // A term moves to a new line, indented under the first term, when a space plus the term
        // would pass 100 columns; the first term always stays on the first line. Example: start is
        // 30 characters and "in1[i] +" is 8, so the first line reaches 38 and each later term adds
        // 9. After in7 the line is at 92, and in8 would reach 101, so it wraps.
        if (i > 0 && lineLength + 1 + term.size() > kColumns) {
            text += '\n';
            text.append(start.size(), ' ');
            lineLength = start.size();
        } else if (i > 0) {
            text += ' ';
            ++lineLength;
        }
        text += term;
        lineLength += term.size();
    }
    return text + "\n";
}

// The text inside a C++ string literal.
std::string literalText(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        // Only quotes and backslashes are escaped: a"b becomes a\"b. Control characters would pass
        // through unchanged, and vendorProblem keeps them out of any vendor given.
        if (c == '"' || c == '\\') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

// Shared upper limit for identifier and vendor lengths, counted in bytes.
constexpr size_t kMostTextLength = 100;

bool isControl(char c) {
    // Covers the ASCII controls and DEL. Bytes from 0x80 up pass, so text in other encodings is
    // accepted.
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

std::string identifierProblem(const std::string& identifier) {
    // Example: "com.example.mixer" passes, while "com example" fails on the space. An empty
    // identifier fails on its size, since all_of holds for it.
    const bool allowed = std::all_of(identifier.begin(), identifier.end(), [](char c) {
        return isIdentifierChar(c) || c == '.' || c == '-';
    });
    if (identifier.empty() || identifier.size() > kMostTextLength || !allowed) {
        return "identifier '" + identifier + "' is not 1 to " + std::to_string(kMostTextLength) +
               " letters, digits, '.', '-' or '_' (say com.example.mixer)";
    }
    return {};
}

std::string vendorProblem(const std::string& vendor) {
    // The length is counted in bytes, as the message says, so text of multibyte characters reaches
    // the limit with fewer characters.
    if (vendor.empty() || vendor.size() > kMostTextLength ||
        std::any_of(vendor.begin(), vendor.end(), isControl)) {
        return "vendor is not 1 to " + std::to_string(kMostTextLength) +
               " bytes of text without control characters";
    }
    return {};
}

// What the module does, in a few words, for the README.
std::string summary(const ProjectChoices& choices) {
    // Any kind other than effect or generator gets the mixer text. choicesProblem has already
    // limited kind to the names of moduleKinds.
    if (choices.kind == "effect") {
        return "a one-pole low-pass filter at 1 kHz, which keeps its state from run to run";
    }
    if (choices.kind == "generator") {
        return "a gate of a set period (a value pin), changed in calls it schedules with the "
               "host";
    }
    return "mixes its " + std::to_string(choices.inputs) + " inputs and soft-clips the sum";
}

// The line of the about text that says what the template's module does.
std::string description(const std::string& kind, int32_t inputs) {
    // placeholderTexts regenerates every string this can return, in order to recognise an
    // unchanged about text. Any change of wording here therefore changes what it detects.
    if (kind == "effect") {
        return "A one-pole low-pass filter at 1 kHz";
    }
    if (kind == "generator") {
        return "A gate of a set period, changed by scheduled calls";
    }
    return "Mixes " + std::to_string(inputs) + " inputs and soft-clips the sum";
}

}  // namespace

const std::vector<std::string>& moduleKinds() {
    static const std::vector<std::string> kKinds{"mixer", "effect", "generator"};
    return kKinds;
}

const char* const kPlaceholderVendor = "Example Vendor";

std::string placeholderIdentifier(const std::string& name) {
    std::string lower = name;
    // Only ASCII capitals are lowered, the same in any locale. Example: "Mixer" gives
    // kPlaceholderDomain followed by "mixer".
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return std::string(kPlaceholderDomain) + lower;
}

std::vector<std::string> placeholderTexts(std::string_view identifier, std::string_view about) {
    std::vector<std::string> found;
    if (identifier.starts_with(kPlaceholderDomain)) {
        found.push_back("the identifier \"" + std::string(identifier) + "\"");
    }
    // The placeholder vendor is found as the text "by " plus the vendor anywhere in about, not as
    // a separate field.
    if (about.find(std::string("by ") + kPlaceholderVendor) != std::string_view::npos) {
        found.push_back(std::string("the vendor \"") + kPlaceholderVendor + "\"");
    }
    std::vector<std::string> descriptions;
    // Gathers every description the templates can produce: one per input count from kFewestInputs
    // to kMostInputs for the mixer, and one at kFewestInputs for the other kinds, whose text does
    // not depend on the count.
    for (const std::string& kind : moduleKinds()) {
        for (int32_t inputs = kFewestInputs;
             inputs <= (kind == "mixer" ? kMostInputs : kFewestInputs); ++inputs) {
            descriptions.push_back(description(kind, inputs));
        }
    }
    size_t start = 0;
    // The <= lets the text after the last newline be checked too, or the whole text when there is
    // no newline. A final newline yields one empty last line. Lines must equal a description
    // exactly, so a line that keeps a carriage return matches nothing.
    while (start <= about.size()) {
        const size_t end = std::min(about.find('\n', start), about.size());
        const std::string_view line = about.substr(start, end - start);
        if (std::find(descriptions.begin(), descriptions.end(), line) != descriptions.end()) {
            found.push_back("the template's description \"" + std::string(line) + "\"");
        }
        start = end + 1;
    }
    return found;
}

std::string nameProblem(const std::string& name) {
    // Example: "9lives" fails on its first character and "my-mixer" on the '-'. "install" passes
    // this test and is caught by the reserved list below. That comparison is in exact case, so
    // "Install" is accepted.
    if (name.empty() || !isIdentifierStart(name.front()) ||
        !std::all_of(name.begin(), name.end(), isIdentifierChar)) {
        return "module name '" + name +
               "' is no C identifier (a letter or _, then letters, digits or _)";
    }
    if (std::find(kReservedTargets.begin(), kReservedTargets.end(), name) !=
        kReservedTargets.end()) {
        return "module name '" + name + "' is a target name CMake reserves for itself";
    }
    return {};
}

std::string choicesProblem(const ProjectChoices& choices) {
    // The checks run in a fixed order, and only the first problem is reported.
    if (std::string problem = nameProblem(choices.name); !problem.empty()) {
        return problem;
    }
    const std::vector<std::string>& kinds = moduleKinds();
    if (std::find(kinds.begin(), kinds.end(), choices.kind) == kinds.end()) {
        return "template '" + choices.kind + "' is none of mixer, effect, generator";
    }
    if (choices.inputs < kFewestInputs || choices.inputs > kMostInputs) {
        return std::string("a module has ") + std::to_string(kFewestInputs) + " to " +
               std::to_string(kMostInputs) + " inputs, not " + std::to_string(choices.inputs);
    }
    if (choices.identifier) {
        if (std::string problem = identifierProblem(*choices.identifier); !problem.empty()) {
            return problem;
        }
    }
    if (choices.vendor) {
        // The vendor is checked last, so its result is returned as it is, empty when the vendor is
        // fine.
        return vendorProblem(*choices.vendor);
    }
    return {};
}

std::vector<ProjectFile> renderProject(const ProjectChoices& choices) {
    if (const std::string problem = choicesProblem(choices); !problem.empty()) {
        throw HostError(problem);
    }
    // A project that falls back on either placeholder carries the note at @TEXTS_NOTE@. A project
    // given both an identifier and a vendor gets an empty string there.
    const bool placeholders = !choices.identifier || !choices.vendor;
    const std::string note =
        placeholders
            ? "// Placeholders to replace: the identifier (com.example is nobody's domain) and\n"
              "// the vendor; or make the project with qnhost new --id ... --vendor ...\n"
            : "";
    const std::vector<MixerInput> inputs = mixerInputs(choices.inputs);
    // The vendor, given or placeholder, is escaped by literalText. The identifier is not escaped,
    // and identifierProblem keeps quotes and backslashes out of a given identifier.
    const std::vector<std::pair<std::string_view, std::string>> values{
        {"@NAME@", choices.name},
        {"@ID@", choices.identifier.value_or(placeholderIdentifier(choices.name))},
        {"@VENDOR@", literalText(choices.vendor.value_or(kPlaceholderVendor))},
        {"@TEXTS_NOTE@", note},
        {"@KIND@", choices.kind},
        {"@SUMMARY@", summary(choices)},
        {"@DESCRIPTION@", description(choices.kind, choices.inputs)},
        {"@INPUT_COUNT@", std::to_string(choices.inputs)},
        {"@INPUT_ROWS@", inputRows(inputs)},
        {"@INPUT_MEMBERS@", inputMembers(inputs)},
        {"@INPUT_SUM@", inputSum(inputs)},
        // The mixer is built on QNRunSleepModule_base, so it is validated against its policy.
        {"@VALIDATION@", choices.kind == "mixer" ? "STRICT POLICY run-sleep" : "STRICT"}};
    std::vector<ProjectFile> files;
    for (const Template& file : templates()) {
        // Templates with an empty kind go into every project, and the others only into a project
        // of their own kind. Paths are substituted too, so a path can take its name from the
        // module's tokens.
        if (!file.kind.empty() && file.kind != choices.kind) {
            continue;
        }
        files.push_back({substitute(std::string(file.path), values),
                         substitute(std::string(file.text), values)});
    }
    return files;
}

}  // namespace qnhost::scaffold
