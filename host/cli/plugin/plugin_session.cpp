/*
 * Opens a plug-in library and answers questions about its pins. open checks the path, loads the
 * library, reads the module texts through getModuleProperties(0) and, when describe is set, builds
 * the pin table from a probe instance that is destroyed afterwards. inputs, outputs and findPin
 * read only that table, so they find nothing until describePins has run. makeInstance creates each
 * hosted instance from the loaded library.
 */
#include "plugin/plugin_session.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "plugin/volts.h"

namespace qnhost {

namespace {

std::string text(const char* value) {
    return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

std::unique_ptr<PluginSession> PluginSession::open(const std::string& path,
                                                   PluginLibrary::Binding binding, bool describe) {
    std::error_code error;
    // With the error_code overload a status error does not throw; exists then returns false, so
    // such a path is reported as missing.
    if (!std::filesystem::exists(path, error)) {
        throw HostError(path + ": no such file");
    }
    if (std::filesystem::is_directory(path, error)) {
        throw HostError(path + " is a folder, not a plug-in library");
    }
    if (!std::ifstream(path, std::ios::binary)) {
        throw HostError(path + ": cannot read the file");
    }
    std::unique_ptr<PluginSession> session(new PluginSession(PluginLibrary::load(path, binding)));

    ModuleProperties properties{};
    // The module must answer exactly 1 for index 0; any other answer rejects the file.
    if (session->library->getModuleProperties()(0, &properties) != 1) {
        throw HostError(path + " is not a plug-in: getModuleProperties(0) refuses to describe it");
    }
    session->moduleTexts = {text(properties.name), text(properties.id), text(properties.about),
                            properties.frameworkVersion};

    if (describe) {
        session->describePins();
    }
    return session;
}

void PluginSession::describePins() {
    // Cleared first so that a second call rebuilds the table instead of appending to it.
    pinTable.clear();
    std::unique_ptr<HostedModule> probe = makeInstance();
    int32_t slot = 0;
    for (const PinProperties& description : probe->describePins()) {
        PinInfo pin;
        pin.index = static_cast<int32_t>(pinTable.size());
        // index is the position in the table. Only pins whose flags take a slot get one, numbered
        // 0, 1, 2 in table order; the others get -1, which inputs and outputs skip.
        pin.slot = pinTakesSlot(description.flags) != 0 ? slot++ : -1;
        pin.name = text(description.name);
        pin.direction = description.direction;
        pin.datatype = description.datatype;
        if (description.defaultText != nullptr) {
            pin.defaultText = description.defaultText;
        }
        pinTable.push_back(std::move(pin));
    }
}

PluginSession::PluginSession(std::unique_ptr<PluginLibrary> loaded) : library(std::move(loaded)) {}

std::string PluginSession::label() const {
    // An empty id falls back to the file name without its extension, so "/p/filter.so" gives
    // "filter".
    if (!moduleTexts.id.empty()) {
        return moduleTexts.id;
    }
    return std::filesystem::path(path()).stem().string();
}

std::vector<const PinInfo*> PluginSession::inputs() const {
    std::vector<const PinInfo*> found;
    for (const PinInfo& pin : pinTable) {
        if (pin.direction == pinInput && pin.slot >= 0) {
            found.push_back(&pin);
        }
    }
    return found;
}

std::vector<const PinInfo*> PluginSession::outputs() const {
    std::vector<const PinInfo*> found;
    for (const PinInfo& pin : pinTable) {
        if (pin.direction == pinOutput && pin.slot >= 0) {
            found.push_back(&pin);
        }
    }
    return found;
}

const PinInfo& PluginSession::findPin(const std::string& nameOrNumber) const {
    // Lookup runs in order: an exact name, then a table index with an optional '#' ("#3" or "3"),
    // then a unique case-insensitive prefix of a name.
    for (const PinInfo& pin : pinTable) {
        if (pin.name == nameOrNumber) {
            return pin;
        }
    }
    std::string number = nameOrNumber;
    if (!number.empty() && number.front() == '#') {
        number.erase(0, 1);
    }
    // Fewer than nine digits keeps stoul well within range. An index past the table falls through
    // to the prefix search.
    if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos &&
        number.size() < 9) {
        const auto index = static_cast<size_t>(std::stoul(number));
        if (index < pinTable.size()) {
            return pinTable[index];
        }
    }
    // A unique case-insensitive start of a name, so that "control" finds "Control 0-10v".
    const auto lower = [](std::string value) {
        for (char& c : value) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return value;
    };
    const PinInfo* prefixMatch = nullptr;
    int prefixMatches = 0;
    for (const PinInfo& pin : pinTable) {
        // rfind from position 0 is a starts-with test.
        if (!nameOrNumber.empty() && lower(pin.name).rfind(lower(nameOrNumber), 0) == 0) {
            prefixMatch = &pin;
            ++prefixMatches;
        }
    }
    // A text made only of digits and dots never matches by prefix. So an out-of-range number or a
    // volt value is reported as unknown instead of picking a pin whose name happens to start with
    // it.
    if (prefixMatches == 1 && nameOrNumber.find_first_not_of("0123456789.") != std::string::npos) {
        return *prefixMatch;
    }
    std::string names;
    for (const PinInfo& pin : pinTable) {
        names += (names.empty() ? "\"" : ", \"") + pin.name + "\"";
    }
    throw HostError(label() + " has no pin \"" + nameOrNumber + "\" (its pins: " + names + ")");
}

double PluginSession::defaultVolts(const PinInfo& pin) {
    if (!pin.defaultText) {
        return 0.0;
    }
    // A missing default, or one that parseVolts cannot read, counts as 0 V.
    return parseVolts(*pin.defaultText).value_or(0.0);
}

std::unique_ptr<HostedModule> PluginSession::makeInstance(HostOptions options) const {
    std::unique_ptr<HostedModule> instance =
        HostedModule::create(library->makeModule(), std::move(options));
    if (instance == nullptr) {
        throw HostError(path() + " is not a usable plug-in: makeModule(0, 1) answers null");
    }
    return instance;
}

}  // namespace qnhost
