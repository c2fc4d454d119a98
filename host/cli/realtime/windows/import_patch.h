// Rewriting entries of a loaded DLL's import address table, the table through which its code
// calls every function it imports, and putting them back afterwards.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "library_file/library_file.h"

namespace qnhost::windows {

// One entry of a loaded module's import address table.
struct ImportSlot {
    std::string library;   // as the module names it
    std::string function;  // empty when imported by ordinal or when its name is unknown
    uint32_t ordinal = 0;  // set when imported by ordinal
    void** entry = nullptr;
};

// Library names are compared as the loader compares them: in any case.
bool sameLibrary(std::string_view a, std::string_view b) noexcept;

// The module's imports as its loaded image lists them, delay-loaded ones left out (their
// entries are written on first call). Throws LibraryFileError when the tables are damaged.
std::vector<ImportSlot> importSlots(HMODULE module);
// The same image's own reading: names, ordinals, delay-loaded imports.
LibraryFile loadedImage(HMODULE module);

// Rewrites the entries a chooser picks and restores them when it ends. The module is kept
// loaded meanwhile. Not thread-safe against another patch of the same module.
class ImportPatch {
  public:
    // Answers the address to put into the entry, given the address the loader bound there, or
    // null to leave the entry alone.
    using Chooser = std::function<void*(const ImportSlot& slot, void* bound)>;

    struct Patched {
        ImportSlot slot;
        void* original;
        void* replacement;
    };

    // Throws HostError when the table cannot be read or written; nothing stays rewritten then.
    ImportPatch(HMODULE module, const Chooser& replacementFor);
    // Puts back every entry that still holds its replacement.
    ~ImportPatch();
    ImportPatch(const ImportPatch&) = delete;
    ImportPatch& operator=(const ImportPatch&) = delete;

    const std::vector<Patched>& patched() const noexcept { return entries; }
    // What the loader had bound for the function (library name in any case), or null when no
    // entry of it was rewritten.
    void* original(std::string_view library, std::string_view function) const noexcept;

  private:
    void restore() noexcept;

    HMODULE pinned = nullptr;
    std::vector<Patched> entries;
};

}  // namespace qnhost::windows
