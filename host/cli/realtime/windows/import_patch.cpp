/*
 * Rewrites chosen entries of a loaded module's import address table and puts them back.
 * importSlots reads the loaded image through parseLibraryFile and yields one slot per imported
 * function, skipping delay-loaded imports. The ImportPatch constructor asks its chooser for each
 * slot's replacement, writes it, and records the slot, the original and the replacement in
 * entries. restore and original() both work from that record. pinned holds a module reference
 * taken in the constructor and released only after restoring, so the module stays loaded while its
 * entries point elsewhere.
 */
#include "realtime/windows/import_patch.h"

#include <algorithm>
#include <cctype>
#include <span>

namespace qnhost::windows {

namespace {

// A pointer-sized entry, written whatever protection its page has.
bool writeEntry(void** entry, void* value) noexcept {
    DWORD protection = 0;
    // Import tables may sit on read-only pages. The entry's old protection is kept in protection
    // and set again after the write. If the protection cannot be changed, nothing is written and
    // the caller sees false.
    if (VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &protection) == 0) {
        return false;
    }
    // The exchange is atomic, so another thread calling through the entry reads either the old
    // address or the new one, never a mix of both.
    InterlockedExchangePointer(entry, value);
    DWORD ignored = 0;
    VirtualProtect(entry, sizeof *entry, protection, &ignored);
    FlushInstructionCache(GetCurrentProcess(), entry, sizeof *entry);
    return true;
}

std::string lastErrorText() {
    return "error " + std::to_string(GetLastError());
}

}  // namespace

bool sameLibrary(std::string_view a, std::string_view b) noexcept {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

LibraryFile loadedImage(HMODULE module) {
    // The loader has checked the headers; their size of image bounds everything else.
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return parseLibraryFile(std::span(base, nt->OptionalHeader.SizeOfImage), ImageLayout::kLoaded);
}

std::vector<ImportSlot> importSlots(HMODULE module) {
    std::vector<ImportSlot> slots;
    auto* base = reinterpret_cast<unsigned char*>(module);
    for (const LibraryImport& import : loadedImage(module).imports) {
        if (import.delayLoaded) {
            continue;
        }
        for (const ImportedFunction& function : import.functions) {
            slots.push_back(ImportSlot{import.library, function.name, function.ordinal,
                                       reinterpret_cast<void**>(base + function.slot)});
        }
    }
    return slots;
}

ImportPatch::ImportPatch(HMODULE module, const Chooser& replacementFor) {
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                           reinterpret_cast<LPCWSTR>(module), &pinned) == 0) {
        throw HostError("cannot hold the module to rewrite its imports: " + lastErrorText());
    }
    try {
        for (const ImportSlot& slot : importSlots(module)) {
            void* const bound = *slot.entry;
            void* const replacement = replacementFor(slot, bound);
            // Null, or the address already bound, leaves the entry alone and unrecorded, so
            // restore never touches it.
            if (replacement == nullptr || replacement == bound) {
                continue;
            }
            if (!writeEntry(slot.entry, replacement)) {
                throw HostError("cannot rewrite the import of " + slot.function + " from " +
                                slot.library + ": " + lastErrorText());
            }
            // The entry is recorded only after its write succeeds. A failure part way through
            // therefore leaves entries listing exactly what restore must undo.
            entries.push_back(Patched{slot, bound, replacement});
        }
    } catch (...) {
        restore();
        FreeLibrary(pinned);
        throw;
    }
}

ImportPatch::~ImportPatch() {
    restore();
    FreeLibrary(pinned);
}

void ImportPatch::restore() noexcept {
    for (const Patched& entry : entries) {
        // An entry that has since been rewritten by someone else is left as it stands, rather than
        // having their address overwritten with the original.
        if (*entry.slot.entry == entry.replacement) {
            writeEntry(entry.slot.entry, entry.original);
        }
    }
    entries.clear();
}

void* ImportPatch::original(std::string_view library, std::string_view function) const noexcept {
    for (const Patched& entry : entries) {
        // The first recorded entry whose function name matches exactly, in a library of the same
        // name in any case, wins.
        if (entry.slot.function == function && sameLibrary(entry.slot.library, library)) {
            return entry.original;
        }
    }
    return nullptr;
}

}  // namespace qnhost::windows
