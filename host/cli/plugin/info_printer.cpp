/*
 * Builds the multi-line text that describes one plug-in. It lists the texts from the module's
 * properties, the symbols exported by its library file, and one padded row per pin. Texts from the
 * module and the file go through printableText or quotedText before they are written.
 */
#include "plugin/info_printer.h"

#include "plugin/elf_exports.h"
#include "plugin/printable_text.h"

namespace qnhost {

const char* datatypeName(PinDatatype datatype) {
    switch (datatype) {
        case int16Value:
            return "int16Value";
        case byteValue:
            return "byteValue";
        case sampleStream:
            return "sampleStream";
        case floatValue:
            return "floatValue";
        case int32Value:
            return "int32Value";
        default:
            // Datatypes other than the five named here print as "other".
            return "other";
    }
}

std::string describePlugin(const PluginSession& session) {
    const ModuleTexts& texts = session.texts();
    // The about text keeps its line breaks; everything else unsafe is escaped.
    std::string about;
    size_t lineStart = 0;
    // Each line except the last is followed by a newline and 14 spaces, the width of "  about
    // ", so later lines start under the first. The text after the last break is added after the
    // loop, which also covers an about text with no break at all.
    for (size_t end = texts.about.find('\n'); end != std::string::npos;
         lineStart = end + 1, end = texts.about.find('\n', lineStart)) {
        about += printableText(std::string_view(texts.about).substr(lineStart, end - lineStart)) +
                 "\n              ";
    }
    about += printableText(std::string_view(texts.about).substr(lineStart));
    std::string exports;
    // Reads the library file from disk again. exportedSymbols throws HostError for a file that is
    // not ELF, so the whole description fails for such a file.
    for (const std::string& name : exportedSymbols(session.path())) {
        exports += (exports.empty() ? "" : ", ") + printableText(name);
    }
    std::string text = printableText(session.path()) + "\n";
    text += "  name        " + printableText(texts.name) + "\n";
    text += "  identifier  " + printableText(texts.id) + "\n";
    text += "  about       " + about + "\n";
    text += "  framework   " + std::to_string(texts.frameworkVersion) + "\n";
    text += "  exports     " + exports + "\n";
    text += "  pins\n";
    // Columns padded by hand: names of any length stay whole.
    const auto row = [](std::string index, std::string name, const char* direction,
                        const char* datatype, const std::string& defaultText) {
        const auto pad = [](std::string cell, size_t width) {
            // Pads but never truncates: a cell wider than its column pushes the rest of the row to
            // the right.
            return cell.size() < width ? cell + std::string(width - cell.size(), ' ') : cell;
        };
        return "    " + pad(std::move(index), 5) + "  " + pad(std::move(name), 16) + "  " +
               pad(direction, 9) + "  " + pad(datatype, 12) + "  " + defaultText + "\n";
    };
    text += row("index", "name", "direction", "datatype", "default");
    for (const PinInfo& pin : session.pins()) {
        // A direction that is neither input nor output prints as "?".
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
