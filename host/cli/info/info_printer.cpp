/*
 * Builds the text of a plug-in report: for a loaded session, its name, identifier, about text,
 * framework version, file details and a pin table; for a library that would not load, its path,
 * file details and the reason. Every text taken from the module or its file passes through
 * printableText or quotedText before it is joined. describeFile serves both reports. In
 * describePlugin, a file that readLibraryFile cannot read becomes one "file" line holding the
 * error, and the rest of the report still prints.
 */
#include "info/info_printer.h"

#include "text/lines.h"
#include "text/printable_text.h"

namespace qnhost {

namespace {

// Items are escaped and joined with ", ". An empty list gives an empty string, so its line ends
// right after the label.
std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        text += (text.empty() ? "" : ", ") + printableText(item);
    }
    return text;
}

// The format, internal name, exports and imports lines.
std::string describeFile(const LibraryFile& file) {
    std::string text = "  file        " + formatName(file);
    if (!file.internalName.empty()) {
        text += ", internal name " + quotedText(file.internalName);
    }
    text += "\n  exports     " + joined(exportedNames(file)) + "\n";
    std::vector<std::string> imports;
    for (const LibraryImport& import : file.imports) {
        const size_t count = import.functions.size();
        std::string entry = import.library;
        // A library with no listed functions shows its name alone. Otherwise a count is added, for
        // example "(2 functions)" or "(1 function, delay-loaded)".
        if (count > 0) {
            entry += " (" + std::to_string(count) + (count == 1 ? " function" : " functions") +
                     (import.delayLoaded ? ", delay-loaded)" : ")");
        }
        imports.push_back(std::move(entry));
    }
    return text + "  imports     " + joined(imports) + "\n";
}

}  // namespace

std::string describeUnloadedLibrary(const std::string& path, const LibraryFile& file,
                                    const std::string& reason) {
    return printableText(path) + "\n" + describeFile(file) + "  not loaded  " +
           printableText(reason) + "\n";
}

std::string describePlugin(const PluginSession& session) {
    const ModuleTexts& texts = session.texts();
    // The about text keeps its line breaks, each line under the first; everything else unsafe
    // is escaped.
    const std::vector<std::string_view> aboutLines = splitAtLineBreaks(texts.about);
    // Later lines are indented 14 spaces, the width of "  about       ", so they line up under the
    // first.
    std::string about = printableText(aboutLines.front());
    for (size_t i = 1; i < aboutLines.size(); ++i) {
        about += "\n              " + printableText(aboutLines[i]);
    }
    std::string text = printableText(session.path()) + "\n";
    text += "  name        " + printableText(texts.name) + "\n";
    text += "  identifier  " + printableText(texts.id) + "\n";
    text += "  about       " + about + "\n";
    text += "  framework   " + std::to_string(texts.frameworkVersion) + "\n";
    try {
        text += describeFile(readLibraryFile(session.path()));
    } catch (const LibraryFileError& error) {
        text += "  file        " + printableText(error.what()) + "\n";
    }
    text += "  pins\n";
    // Columns padded by hand: names of any length stay whole.
    const auto row = [](std::string index, std::string name, const char* direction,
                        const std::string& datatype, const std::string& defaultText) {
        const auto pad = [](std::string cell, size_t width) {
            // Padding only widens a cell. A name longer than 16 characters stays whole and pushes
            // the rest of its row to the right.
            return cell.size() < width ? cell + std::string(width - cell.size(), ' ') : cell;
        };
        return "    " + pad(std::move(index), 5) + "  " + pad(std::move(name), 16) + "  " +
               pad(direction, 9) + "  " + pad(datatype, 12) + "  " + defaultText + "\n";
    };
    text += row("index", "name", "direction", "datatype", "default");
    for (const PinInfo& pin : session.pins()) {
        // A direction that is neither input nor output shows as "?".
        const char* direction = pin.direction == pinInput    ? "input"
                                : pin.direction == pinOutput ? "output"
                                                             : "?";
        text +=
            row(std::to_string(pin.index), quotedText(pin.name), direction,
                datatypeName(pin.datatype), pin.defaultText ? quotedText(*pin.defaultText) : "-");
    }
    return text;
}

}  // namespace qnhost
