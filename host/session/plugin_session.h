// One plug-in as the subcommands see it: the loaded library, its module's texts and its pin
// table, and instances made from it. Opening checks that the file is a plug-in of this ABI.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hosted_module.h"
#include "library_file/library_file.h"
#include "pin_value.h"
#include "plugin_library.h"

namespace qnhost {

// A library file of another platform or machine (a Windows DLL on Linux, say): readable, not
// loadable here.
struct ForeignLibrary {
    LibraryFile file;
    std::string reason;  // why it is not loaded, in one sentence
};
// Nothing for a library this build can load, and for a file that is no library at all.
std::optional<ForeignLibrary> foreignLibrary(const std::string& path);

// Throws HostError saying why when `path` is missing, a folder or unreadable.
void requireReadableLibrary(const std::string& path);

struct PinInfo {
    int32_t index = 0;  // description number
    int32_t slot = -1;  // pin slot, or -1 for a description that takes none
    std::string name;
    PinDirection direction = pinInput;
    PinDatatype datatype = sampleStream;
    std::optional<std::string> defaultText;
    bool hasVariable = false;  // the description names a module variable
    // A pin whose value a host writes: a value datatype with a module variable.
    bool takesValue() const noexcept { return hasVariable && isValueDatatype(datatype); }
};

struct ModuleTexts {
    std::string name;
    std::string id;
    std::string about;
    int32_t frameworkVersion = 0;
};

class PluginSession {
  public:
    // Loads the library and reads its description; throws HostError with one readable line
    // for a missing file, a library of another platform, a library that does not load,
    // missing exports, or a makeModule that answers null.
    // Without `describe`, no instance is made yet: describePins() does that later, which lets
    // validate keep every call that could crash or hang out of its own process.
    static std::unique_ptr<PluginSession> open(
        const std::string& path, PluginLibrary::Binding binding = PluginLibrary::Binding::kLocal,
        bool describe = true);
    // Unloads the library (its destructors run).
    ~PluginSession();
    PluginSession(const PluginSession&) = delete;
    PluginSession& operator=(const PluginSession&) = delete;
    // Makes one instance to read the pin table, then closes it.
    void describePins();

    const std::string& path() const noexcept { return library->path(); }
    PluginLibrary& plugin() const noexcept { return *library; }
    const ModuleTexts& texts() const noexcept { return moduleTexts; }
    // The identifier, or the file name when the module has none.
    std::string label() const;
    const std::vector<PinInfo>& pins() const noexcept { return pinTable; }

    std::vector<const PinInfo*> inputs() const;
    std::vector<const PinInfo*> outputs() const;
    // A pin named by the rules of pin_resolver.h; throws HostError naming the pins when the
    // argument names none.
    const PinInfo& findPin(const std::string& argument) const;
    // As findPin, with a line that says which pin the argument named and by which rule:
    // `"5" is pin #3 "5.0" (the one name that starts so)`.
    std::pair<const PinInfo*, std::string> findPinSaying(const std::string& argument) const;
    // The pin's default text read as volts; 0 when it has none, it is no number or it lies
    // beyond kMostVolts either way.
    static double defaultVolts(const PinInfo& pin);
    // A value pin's default text read as its type; std::nullopt when it has none or it is no
    // such value (a host then writes 0, as HostedModule does).
    static std::optional<PinValue> defaultValue(const PinInfo& pin);
    // For an input whose default text a host cannot read as its value (a stream input's
    // "zero" or "1e40", an int32Value pin's "LP"), one sentence that names the pin, the text
    // and why it does not read; nothing for a text that reads, or no text. Outputs have no
    // default a host reads.
    static std::optional<std::string> defaultTextFault(const PinInfo& pin);
    // The same sentence, saying what a host uses instead.
    static std::optional<std::string> unreadableDefault(const PinInfo& pin);
    // For a pin that its own name does not name under the rules of pin_resolver.h (another
    // pin has the same name): one sentence naming the pins; nothing when it names this one.
    std::optional<std::string> nameFault(const PinInfo& pin) const;
    // `text` read as a value of the pin's type; throws HostError naming `what` and the range
    // when it is none, or when the pin takes no value from a host.
    static PinValue requireValue(const PinInfo& pin, const std::string& text,
                                 const std::string& what);

    // A new instance, not yet opened; throws HostError when makeModule refuses.
    std::unique_ptr<HostedModule> makeInstance(HostOptions options = {}) const;
    // A new instance set to the rate and block size, its blocks that long, and opened.
    std::unique_ptr<HostedModule> openInstance(double sampleRate, int32_t blockSize) const;
    // The same with blocks of `blockCapacity` samples, room for a larger block size later.
    std::unique_ptr<HostedModule> openInstance(double sampleRate, int32_t blockSize,
                                               int32_t blockCapacity) const;

  private:
    explicit PluginSession(std::unique_ptr<PluginLibrary> library);

    std::unique_ptr<PluginLibrary> library;
    ModuleTexts moduleTexts;
    std::vector<PinInfo> pinTable;
};

}  // namespace qnhost
