/*
 * Turns a plug-in file into a loaded session. It first checks that the file is readable, of this
 * platform and undamaged, then loads it and reads its module texts inside GuardedSteps, so that a
 * live ModuleGuard reports a crash or hang there. The pin table is then filled from a probe
 * instance. Pin lookups run resolvePin over the table's names in table order, and nameFault reuses
 * the same rules to find pins that their own names cannot reach. A default text is read as a typed
 * value for a pin that takes a value and as volts for any other input. Instances are made from the
 * loaded library, and can be opened at a given rate and block size.
 */
#include "session/plugin_session.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "file_names.h"
#include "session/input_file.h"
#include "session/module_guard.h"
#include "session/pin_resolver.h"
#include "session/volts.h"
#include "text/printable_text.h"

namespace qnhost {

namespace {

// A null pointer becomes an empty string, so a missing module text or pin name reads as "".
std::string text(const char* value) {
    return value != nullptr ? std::string(value) : std::string();
}

// "an ELF 64-bit x86-64", "a PE32 x86": format names are read letter by letter.
std::string withArticle(const std::string& formatName) {
    const bool vowelSound = !formatName.empty() && std::strchr("AEFHILMNORSX", formatName[0]);
    return (vowelSound ? "an " : "a ") + formatName;
}

}  // namespace

std::optional<ForeignLibrary> foreignLibrary(const std::string& path) {
    LibraryFile file;
    try {
        file = readLibraryFile(path);
    } catch (const LibraryFileError&) {
        // An unreadable file is not reported as foreign; open() reads it again and reports the
        // reader's reason.
        return std::nullopt;  // opening names what is wrong with it
    }
    if (loadableHere(file)) {
        return std::nullopt;
    }
    // The reason names the formats this build loads, as formatLoadedHere gives them.
    std::string reason = "this qnhost loads " + formatLoadedHere() + " libraries only";
    return ForeignLibrary{std::move(file), std::move(reason)};
}

void requireReadableLibrary(const std::string& path) {
    if (const std::optional<platform::InputFileCheck> problem = platform::checkInputFile(path)) {
        // Only a folder gets the extra clause; other problems carry only the text from
        // describeInputProblem.
        const bool folder = problem->problem == platform::InputFileProblem::kFolder;
        throw HostError(path + platform::describeInputProblem(*problem) +
                        (folder ? ", not a plug-in library" : ""));
    }
}

std::unique_ptr<PluginSession> PluginSession::open(const std::string& path,
                                                   PluginLibrary::Binding binding, bool describe) {
    // Used only for has_parent_path below: "plug.so" has no parent and is loaded as "./plug.so",
    // while "out/plug.so" is kept as it is.
    const std::filesystem::path file = platform::filePath(path);
    // Checked before the format so that a missing or unreadable file gets the input-problem
    // sentence, not a library reader error.
    requireReadableLibrary(path);
    if (const std::optional<ForeignLibrary> foreign = foreignLibrary(path)) {
        throw HostError(path + " is " + withArticle(formatName(foreign->file)) +
                        " library: " + foreign->reason);
    }
    // Read before the loader sees it: a damaged or truncated library makes the loader fault
    // instead of failing, and the reader names what is wrong.
    try {
        // The result is discarded; only a LibraryFileError matters here.
        static_cast<void>(readLibraryFile(path));
    } catch (const LibraryFileError& damaged) {
        throw HostError("cannot load " + path + ": " + damaged.reason());
    }
    // The loader takes a bare name for a library to search the system folders for; a file
    // named on the command line is a path, so it gets one.
    const std::string loadPath = file.has_parent_path() ? path : "./" + path;
    std::unique_ptr<PluginLibrary> library;
    {
        // Library constructors run inside load, so this host step is timed and named as a module
        // call. The inner block ends the step before the session is built.
        const GuardedStep loading("loading the library");
        library = PluginLibrary::load(loadPath, binding);
    }
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<PluginSession> session(new PluginSession(std::move(library)));

    {
        // The texts are read inside the step: they are the module's memory too.
        const GuardedStep describing("getModuleProperties");
        // Value-initialised, so any text pointer the module leaves unset stays null and text()
        // turns it into "".
        ModuleProperties properties{};
        // Only an answer of exactly 1 counts as a description.
        if (session->library->getModuleProperties()(0, &properties) != 1) {
            throw HostError(path +
                            " is not a plug-in: getModuleProperties(0) refuses to describe it");
        }
        // Copied into strings while still inside the step, so later reads never touch module
        // memory.
        session->moduleTexts = {text(properties.name), text(properties.id), text(properties.about),
                                properties.frameworkVersion};
    }

    // Without describe, the pin table stays empty until describePins() is called.
    if (describe) {
        session->describePins();
    }
    return session;
}

void PluginSession::describePins() {
    // Cleared first, so a repeated call rebuilds the table instead of appending to it.
    pinTable.clear();
    std::unique_ptr<HostedModule> probe = makeInstance();
    const std::vector<PinProperties>* descriptions = nullptr;
    try {
        // The descriptions live in the probe, so every field is copied into pinTable before the
        // probe is closed. A HostError from the module gets the library path put in front of it.
        descriptions = &probe->describePins();
    } catch (const HostError& endless) {
        throw HostError(path() + ": " + endless.what());
    }
    int32_t slot = 0;
    for (const PinProperties& description : *descriptions) {
        PinInfo pin;
        pin.index = static_cast<int32_t>(pinTable.size());
        // Slots count only the descriptions that take one. For descriptions A (takes a slot), B
        // (takes none) and C (takes a slot), the indexes are 0, 1, 2 and the slots are 0, -1, 1.
        pin.slot = pinTakesSlot(description.flags) != 0 ? slot++ : -1;
        pin.name = text(description.name);
        pin.direction = description.direction;
        pin.datatype = description.datatype;
        pin.hasVariable = description.variable != nullptr;
        // A missing default stays nullopt, which is distinct from an empty default text.
        if (description.defaultText != nullptr) {
            pin.defaultText = description.defaultText;
        }
        pinTable.push_back(std::move(pin));
    }
    // Closed here rather than by its destructor, which cannot tell of an exception the module's
    // framework stopped in plugClose.
    probe->close();
}

PluginSession::PluginSession(std::unique_ptr<PluginLibrary> loaded) : library(std::move(loaded)) {}

PluginSession::~PluginSession() {
    // Reset explicitly inside the step so that the library's destructors run while the step is
    // timed; a member destructor would run only after the step ends.
    const GuardedStep unloading("unloading the library");
    library.reset();
}

std::string PluginSession::label() const {
    if (!moduleTexts.id.empty()) {
        return moduleTexts.id;
    }
    // With no identifier, "out/plug.so" gives "plug".
    return platform::fileNameText(platform::filePath(path()).stem());
}

std::vector<const PinInfo*> PluginSession::inputs() const {
    std::vector<const PinInfo*> found;
    for (const PinInfo& pin : pinTable) {
        // Descriptions without a slot are left out even when their direction matches.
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

const PinInfo& PluginSession::findPin(const std::string& argument) const {
    // findPinSaying throws whenever it finds no pin, so the pointer here is always set.
    return *findPinSaying(argument).first;
}

std::pair<const PinInfo*, std::string> PluginSession::findPinSaying(
    const std::string& argument) const {
    // Names are listed in table order, and describePins sets each pin's index to its position, so
    // an index from resolvePin is both a position in pinTable and a description number.
    std::vector<std::string> names;
    for (const PinInfo& pin : pinTable) {
        names.push_back(pin.name);
    }
    const PinResolution found = resolvePin(names, argument);
    // Writes the description number after "#", then a space, then the quoted name.
    const auto quoted = [](const PinInfo& pin) {
        std::string text(1, '#');
        return text.append(std::to_string(pin.index)).append(" ").append(quotedText(pin.name));
    };
    if (found.index) {
        const PinInfo& pin = pinTable[*found.index];
        return {&pin, quotedText(argument) + " is pin " + quoted(pin) + " (" +
                          describePinRule(found.rule) + ")"};
    }
    std::string pins;
    const auto list = [&](size_t index) {
        pins += (pins.empty() ? "" : ", ") + quoted(pinTable[index]);
    };
    // Several matches list only the candidates. Every other refusal (no match, no such number,
    // empty) lists all pins.
    if (found.refusal == PinRefusal::kSeveralPins) {
        std::for_each(found.candidates.begin(), found.candidates.end(), list);
        throw HostError(label() + ": " + quotedText(argument) + " fits several pins (" + pins +
                        "); name one by more of its name or by #N");
    }
    for (size_t i = 0; i < pinTable.size(); ++i) {
        list(i);
    }
    throw HostError(label() + " has no pin " + quotedText(argument) + " (its pins: " + pins + ")");
}

std::optional<std::string> PluginSession::nameFault(const PinInfo& pin) const {
    if (pin.name.empty()) {
        return std::nullopt;  // named by #N alone, and by no other pin's name
    }
    std::vector<std::string> names;
    for (const PinInfo& each : pinTable) {
        names.push_back(each.name);
    }
    // The exact-name rule always fits at least this pin, so a refusal here is kSeveralPins, and
    // its ascending candidates include this pin.
    const PinResolution found = resolvePin(names, pin.name);
    if (found.index && *found.index == static_cast<size_t>(pin.index)) {
        return std::nullopt;
    }
    std::vector<size_t> sharing = found.candidates;
    if (found.index) {
        sharing = {*found.index, static_cast<size_t>(pin.index)};
        std::sort(sharing.begin(), sharing.end());
    }
    std::string pins;
    // Joins numbers in ascending order: [1, 4, 6] gives "#1, #4 and #6", and [2, 5] gives "#2 and
    // #5".
    for (size_t i = 0; i < sharing.size(); ++i) {
        pins += (i == 0                    ? "#"
                 : i + 1 == sharing.size() ? " and #"
                                           : ", #") +
                std::to_string(sharing[i]);
    }
    return "the name " + quotedText(pin.name) + " names pins " + pins +
           " alike, so a host can name none of them by its name";
}

double PluginSession::defaultVolts(const PinInfo& pin) {
    if (!pin.defaultText) {
        return 0.0;
    }
    const std::optional<double> volts = parseVolts(*pin.defaultText);
    // The limit applies to both signs, so any text outside the range from -kMostVolts to
    // kMostVolts falls back to 0, as an unreadable text does.
    return volts && std::fabs(*volts) <= kMostVolts ? *volts : 0.0;
}

std::optional<PinValue> PluginSession::defaultValue(const PinInfo& pin) {
    if (!pin.defaultText) {
        return std::nullopt;
    }
    return readPinValue(pin.datatype, *pin.defaultText);
}

std::optional<std::string> PluginSession::defaultTextFault(const PinInfo& pin) {
    // Only inputs that take a slot and carry a default text are checked; every other pin passes.
    if (pin.direction != pinInput || pin.slot < 0 || !pin.defaultText) {
        return std::nullopt;
    }
    const std::string text = quotedText(*pin.defaultText);
    // A pin that takes a value is read by its datatype. Any other input is read as volts below.
    if (pin.takesValue()) {
        if (defaultValue(pin)) {
            return std::nullopt;
        }
        return "the default text " + text + " of " + datatypeName(pin.datatype) + " pin " +
               quotedText(pin.name) + " is no such value (" + valueRange(pin.datatype) + ")";
    }
    const std::string named = "the default text " + text + " of pin " + quotedText(pin.name);
    const std::optional<double> volts = parseVolts(*pin.defaultText);
    if (volts && std::fabs(*volts) <= kMostVolts) {
        return std::nullopt;
    }
    // A text that parses but is out of range gets a different sentence from one that does not
    // parse at all.
    return named + (volts ? " lies beyond 1e6 volts" : " is no number of volts");
}

std::optional<std::string> PluginSession::unreadableDefault(const PinInfo& pin) {
    const std::optional<std::string> fault = defaultTextFault(pin);
    if (!fault) {
        return std::nullopt;
    }
    // The ending depends on takesValue, matching the branch that defaultTextFault took.
    return *fault + (pin.takesValue() ? "; 0 is used instead" : "; 0 volts is used instead");
}

PinValue PluginSession::requireValue(const PinInfo& pin, const std::string& text,
                                     const std::string& what) {
    const std::string named = what + ": pin " + quotedText(pin.name);
    // The checks run in order: datatype, then module variable, then the text. A pin with no
    // variable is refused before its text is read.
    if (!isValueDatatype(pin.datatype)) {
        throw HostError(named + " is of " + datatypeName(pin.datatype) +
                        ", which holds no value a host could set");
    }
    if (!pin.hasVariable) {
        throw HostError(named + " names no module variable: its " + datatypeName(pin.datatype) +
                        " lives inside the module, where no host can set it");
    }
    if (const std::optional<PinValue> value = readPinValue(pin.datatype, text)) {
        return *value;
    }
    throw HostError(what + ": " + quotedText(text) + " is no value for " +
                    datatypeName(pin.datatype) + " pin " + quotedText(pin.name) + ", which takes " +
                    valueRange(pin.datatype));
}

std::unique_ptr<HostedModule> PluginSession::makeInstance(HostOptions options) const {
    std::unique_ptr<HostedModule> instance =
        HostedModule::create(library->makeModule(), std::move(options));
    // A null instance from HostedModule::create is reported as makeModule refusing.
    if (instance == nullptr) {
        throw HostError(path() + " is not a usable plug-in: makeModule(0, 1) answers null");
    }
    return instance;
}

std::unique_ptr<HostedModule> PluginSession::openInstance(double sampleRate,
                                                          int32_t blockSize) const {
    // The blocks get exactly the block size as their capacity.
    return openInstance(sampleRate, blockSize, blockSize);
}

std::unique_ptr<HostedModule> PluginSession::openInstance(double sampleRate, int32_t blockSize,
                                                          int32_t blockCapacity) const {
    HostOptions options;
    // The capacity is never below the block size: blockSize 512 with blockCapacity 256 gives 512.
    options.blockCapacity = std::max(blockCapacity, blockSize);
    std::unique_ptr<HostedModule> module = makeInstance(options);
    // The rate and block size are set before open().
    module->setSampleRate(static_cast<float>(sampleRate));
    module->setBlockSize(blockSize);
    module->open();
    return module;
}

}  // namespace qnhost
