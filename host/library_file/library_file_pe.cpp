// PE images (PE32 and PE32+): the export directory, the import directory and the delay-load
// import directory, read from a file or from an image the loader has mapped; and, from a file,
// the lists of code the loader runs at start-up.
#include <algorithm>
#include <map>
#include <vector>

#include "library_file/library_image.h"

namespace qnhost::library_image {

namespace {

// Optional-header magic values and the i386 machine number. The four data-directory indexes are
// export, import, TLS and delay import.
constexpr uint16_t kPe32 = 0x10b;
constexpr uint16_t kPe32Plus = 0x20b;
constexpr uint16_t kMachineX86 = 0x14c;
constexpr unsigned kExportDirectory = 0;
constexpr unsigned kImportDirectory = 1;
constexpr unsigned kTlsDirectory = 9;
constexpr unsigned kDelayImportDirectory = 13;
// Ordinals are 16 bits wide, so no export table has more entries; a larger count is damage.
constexpr uint64_t kMostExportSlots = 0x10000;
// These caps bound the allocations and loops that counts read from the file would otherwise drive.
constexpr uint64_t kMostExportNames = uint64_t{1} << 20;
constexpr uint64_t kMostImportedFunctions = uint64_t{1} << 20;
constexpr uint64_t kMostImportedLibraries = 0x10000;
constexpr uint64_t kMostStartupEntries = 0x10000;
// Far more than any linker writes; it keeps every address lookup short.
constexpr uint16_t kMostSections = 1024;

// VirtualAddress, SizeOfRawData, PointerToRawData and VirtualSize of a section header.
struct Section {
    uint32_t address, rawSize, rawOffset, size;
};

// An RVA and a size from the data directory. Address 0 means absent.
struct Directory {
    uint32_t address = 0, size = 0;
};

// Every public method calls readHeaders first, which appends to `sections`. The entry points below
// therefore build a fresh reader for each call.
class PeReader {
  public:
    PeReader(const Bytes& bytes, ImageLayout layout) : bytes(bytes), layout(layout) {}

    // The order gives the header's promised layout: ordinary imports first, then delay-load ones.
    LibraryFile read() {
        readHeaders();
        LibraryFile file;
        file.format = wide ? LibraryFormat::kPe32Plus : LibraryFormat::kPe32;
        file.machine = machine;
        readExports(file);
        readImports(file);
        readDelayImports(file);
        return file;
    }

    // The COFF symbol table's functions, then the exports it does not name at their address.
    std::vector<FunctionSymbol> readSymbols() {
        readHeaders();
        std::vector<FunctionSymbol> found = readCoffSymbols();
        // An export is added only when it lives in this image, has a name, and no symbol in
        // `found` has its address. `found` grows as exports are added, so of two export entries at
        // one address only the first is named. names.front() is the first name the name table
        // lists for that entry.
        forEachExport([&](std::vector<std::string>& names, uint64_t, uint32_t address,
                          const std::string& forwarder) {
            const bool named = std::any_of(found.begin(), found.end(), [&](const auto& symbol) {
                return symbol.address == address;
            });
            if (forwarder.empty() && !named && !names.empty()) {
                found.push_back(FunctionSymbol{names.front(), address, 0});
            }
        });
        return found;
    }

    // The TLS callbacks from the TLS directory; the initialiser tables and the constructor list
    // from the symbols that bound them, as mingw-w64's start-up walks them.
    StartupCode readStartup() {
        readHeaders();
        StartupCode code;
        // IMAGE_TLS_DIRECTORY is 24 or 40 bytes, and AddressOfCallBacks sits at 12 or 24. It is a
        // virtual address, not an RVA, so relative() subtracts the image base.
        const Directory tls = directories[kTlsDirectory];
        if (tls.address != 0) {
            const uint64_t at = offsetOf(tls.address, wide ? 40 : 24, "the TLS directory");
            const uint64_t callbacks = bytes.word(at + (wide ? 24 : 12), wide);
            if (callbacks != 0) {
                addUntilZero(code, "TLS callbacks", relative(callbacks));
            }
        }
        // emplace keeps the first symbol of each name. atexit_table is taken only where a whole
        // word fits inside a section.
        std::map<std::string, uint64_t> bounds;
        forEachCoffSymbol([&](std::string name, uint64_t address, uint16_t) {
            if (name == "__xi_a" || name == "__xi_z" || name == "__xc_a" || name == "__xc_z" ||
                name == "__CTOR_LIST__") {
                bounds.emplace(std::move(name), address);
            } else if (name == "atexit_table" && !code.atexitTable &&
                       insideSection(address, wide ? 8 : 4)) {
                code.atexitTable = address;
            }
        });
        // All five bounds are needed. With any one missing, none of the three lists is read.
        code.tablesFound = bounds.size() == 5;
        if (code.tablesFound) {
            addBetween(code, "C runtime initialisers (__xi)", bounds["__xi_a"], bounds["__xi_z"]);
            addBetween(code, "C++ initialisers (__xc)", bounds["__xc_a"], bounds["__xc_z"]);
            // The list starts with -1 (or a count) and ends with 0.
            addUntilZero(code, "constructors (__CTOR_LIST__)",
                         bounds["__CTOR_LIST__"] + (wide ? 8 : 4));
        }
        return code;
    }

  private:
    // e_lfanew is at 0x3c. The COFF header holds Machine at 0, NumberOfSections at 2,
    // PointerToSymbolTable at 8, NumberOfSymbols at 12 and SizeOfOptionalHeader at 16, and the
    // optional header follows 20 bytes in.
    void readHeaders() {
        const uint64_t signature = bytes.u32(0x3c);
        if (bytes.u32(signature) != 0x00004550) {  // "PE\0\0"
            malformed("it has no PE signature where its DOS header points");
        }
        const uint64_t coff = signature + 4;
        const uint16_t sectionCount = bytes.u16(coff + 2);
        const uint16_t optionalSize = bytes.u16(coff + 16);
        const uint64_t optional = coff + 20;
        const uint16_t magic = bytes.u16(optional);
        if (magic != kPe32 && magic != kPe32Plus) {
            malformed("its optional header is neither PE32 nor PE32+");
        }
        wide = magic == kPe32Plus;
        bytes.require(optional, optionalSize, "the optional header");
        // ImageBase is 8 bytes at 24 in PE32+, and 4 bytes at 28 in PE32, where BaseOfData
        // occupies 24. SizeOfHeaders is at 60 in both.
        imageBase = wide ? bytes.u64(optional + 24) : bytes.u32(optional + 28);
        headersSize = bytes.u32(optional + 60);

        // NumberOfRvaAndSizes is at 92 or 108, and 8-byte directory entries follow it. An entry is
        // read only if the count field, the index and the entry all fall within the declared
        // optional header; otherwise the directory stays absent. Short-circuiting keeps the count
        // from being read when it lies outside.
        const uint64_t directoryCount = optional + (wide ? 108 : 92);
        for (unsigned index :
             {kExportDirectory, kImportDirectory, kTlsDirectory, kDelayImportDirectory}) {
            const uint64_t entry = directoryCount + 4 + 8 * index;
            if (directoryCount + 4 <= optional + optionalSize &&
                index < bytes.u32(directoryCount) && entry + 8 <= optional + optionalSize) {
                directories[index] = Directory{bytes.u32(entry), bytes.u32(entry + 4)};
            }
        }
        if (sectionCount > kMostSections) {
            malformed("it claims too many sections");
        }
        const uint64_t sectionTable = optional + optionalSize;
        // Section headers are 40 bytes: VirtualSize at 8, VirtualAddress at 12, SizeOfRawData at
        // 16 and PointerToRawData at 20.
        bytes.require(sectionTable, uint64_t{sectionCount} * 40, "the section table");
        for (uint16_t i = 0; i < sectionCount; ++i) {
            const uint64_t at = sectionTable + 40 * uint64_t{i};
            sections.push_back(Section{bytes.u32(at + 12), bytes.u32(at + 16), bytes.u32(at + 20),
                                       bytes.u32(at + 8)});
            // The loader maps each section's raw data from the file: a truncated copy lacks it.
            if (layout == ImageLayout::kFile &&
                !bytes.fits(sections.back().rawOffset, sections.back().rawSize)) {
                malformed("a section reaches past the end of the file (" +
                          std::to_string(bytes.size()) + " bytes); is it a partial copy?");
            }
        }
        // These are kept for forEachCoffSymbol, which needs the machine to decide whether to strip
        // the underscore.
        machine = bytes.u16(coff);
        symbolTable = bytes.u32(coff + 8);
        symbolCount = bytes.u32(coff + 12);
    }

    // Records of 18 bytes; a name of up to 8 bytes inline, or an offset into the string table
    // that follows the records. Each symbol in a section (numbered from 1) is visited with its
    // name, relative address and type; auxiliary records are skipped.
    template <class Visit>
    void forEachCoffSymbol(const Visit& visit) const {
        if (symbolTable == 0 || symbolCount == 0) {
            return;  // stripped
        }
        // The string table starts with its own 4-byte length, which counts those 4 bytes. When no
        // table follows the records, stringsEnd equals strings, so any long name is rejected.
        constexpr uint64_t kRecord = 18;
        bytes.require(symbolTable, symbolCount * kRecord, "the COFF symbol table");
        const uint64_t strings = symbolTable + symbolCount * kRecord;
        const uint64_t stringsEnd = bytes.fits(strings, 4) ? strings + bytes.u32(strings) : strings;
        const bool underscored = machine == kMachineX86;
        for (uint64_t index = 0; index < symbolCount; ++index) {
            const uint64_t at = symbolTable + index * kRecord;
            const auto section = static_cast<int16_t>(bytes.u16(at + 12));
            const uint16_t type = bytes.u16(at + 14);
            const uint8_t auxiliary = bytes.u8(at + 17);
            // The section number is signed. 0 (undefined), -1 (absolute), -2 (debug) and numbers
            // past the table are skipped, but their auxiliary records are still stepped over.
            if (section >= 1 && static_cast<size_t>(section) <= sections.size()) {
                std::string name;
                // Zero in the first 4 bytes marks a long name, whose string-table offset is in the
                // next 4 bytes.
                if (bytes.u32(at) == 0) {
                    name = bytes.text(add(strings, bytes.u32(at + 4), "a symbol's name"),
                                      stringsEnd, "a symbol's name");
                } else {
                    for (uint64_t i = 0; i < 8 && bytes.u8(at + i) != 0; ++i) {
                        name += static_cast<char>(bytes.u8(at + i));
                    }
                }
                // On x86 every C name carries a leading underscore, so "_DllMain@12" becomes
                // "DllMain@12". Other machines keep names unchanged.
                if (underscored && name.starts_with('_')) {
                    name.erase(0, 1);
                }
                // The relative address is the section's VirtualAddress plus the symbol's Value.
                const uint64_t address =
                    uint64_t{sections[static_cast<size_t>(section) - 1].address} +
                    bytes.u32(at + 8);
                visit(std::move(name), address, type);
            }
            index += auxiliary;
        }
    }

    // Functions carry type 0x20. A static initialiser has no such symbol, but GCC puts it in a
    // section of its own named after it (".text.startup._GLOBAL__sub_I_..."), whose symbol
    // names it.
    std::vector<FunctionSymbol> readCoffSymbols() const {
        constexpr uint16_t kFunctionType = 0x20;
        constexpr std::string_view kStartupSection = ".text.startup.";
        std::vector<FunctionSymbol> found;
        forEachCoffSymbol([&found, kStartupSection](std::string name, uint64_t address,
                                                    uint16_t type) {
            // 0x20 is the complex type "function" in the type field's high byte. A section symbol
            // for ".text.startup._GLOBAL__sub_I_x" yields "_GLOBAL__sub_I_x". The bare prefix
            // yields nothing.
            if (type == kFunctionType) {
                found.push_back(FunctionSymbol{std::move(name), address, 0});
            } else if (name.starts_with(kStartupSection) && name.size() > kStartupSection.size()) {
                found.push_back(FunctionSymbol{name.substr(kStartupSection.size()), address, 0});
            }
        });
        return found;
    }

    // The offset of `size` bytes at a relative address: in a file through the section table,
    // in a loaded image directly.
    uint64_t offsetOf(uint64_t address, uint64_t size, const char* what) const {
        // Below SizeOfHeaders a file maps one to one, as a loaded image does everywhere.
        if (layout == ImageLayout::kLoaded ||
            (address < headersSize && size <= headersSize - address)) {
            bytes.require(address, size, what);
            return address;
        }
        for (const Section& section : sections) {
            // The first section whose raw data holds the whole range wins. For a section at RVA
            // 0x1000 with raw offset 0x400 and raw size 0x200, RVA 0x1010 maps to 0x410. Bytes
            // past the raw size have no file offset.
            if (address >= section.address && address - section.address < section.rawSize &&
                size <= section.rawSize - (address - section.address)) {
                const uint64_t offset = uint64_t{section.rawOffset} + (address - section.address);
                bytes.require(offset, size, what);
                return offset;
            }
        }
        malformed(std::string(what) + " lies outside the file's sections");
    }

    std::string textAt(uint64_t address, const char* what) const {
        // Only the first byte is located through the sections; the text may run on to the end of
        // the file.
        return bytes.text(offsetOf(address, 1, what), bytes.size(), what);
    }

    // Whether `size` bytes at a relative address lie inside one section as loaded.
    bool insideSection(uint64_t address, uint64_t size) const {
        // Uses the larger of the virtual and raw sizes and compares by difference so nothing
        // overflows. For a section at 0x2000 of length 0x100, an 8-byte word at 0x20f8 fits but
        // one at 0x20f9 does not.
        return std::any_of(sections.begin(), sections.end(), [&](const Section& section) {
            const uint64_t length = std::max(section.size, section.rawSize);
            return address >= section.address && size <= length &&
                   address - section.address <= length - size;
        });
    }

    // A virtual address the file holds, relative to the image base it was linked for.
    uint64_t relative(uint64_t address) const {
        // Only the lower bound is checked; an address far above the base still yields a large
        // relative value.
        if (address < imageBase) {
            malformed("a start-up entry lies outside the image");
        }
        return address - imageBase;
    }

    uint64_t wordAt(uint64_t address) const {
        const unsigned size = wide ? 8 : 4;
        // One pointer-sized word at an RVA, located through the sections, so a list that runs out
        // of its section is reported.
        return bytes.word(offsetOf(address, size, "a start-up list"), wide);
    }

    void addEntry(StartupCode& code, const char* list, uint64_t value) const {
        // The cap counts the entries of all lists together. The function name is left empty here.
        if (code.entries.size() >= kMostStartupEntries) {
            malformed("the start-up lists claim too many entries");
        }
        code.entries.push_back(StartupEntry{list, relative(value), {}});
    }

    void addUntilZero(StartupCode& code, const char* list, uint64_t address) const {
        // Reads words until a zero word. Every read is bounds-checked, and addEntry caps the
        // total.
        for (uint64_t value = wordAt(address); value != 0; value = wordAt(address)) {
            addEntry(code, list, value);
            address += wide ? 8 : 4;
        }
    }

    // The words after `first` and before `last`; empty slots hold 0.
    void addBetween(StartupCode& code, const char* list, uint64_t first, uint64_t last) const {
        // The bounding symbols mark slots that are themselves skipped. For example, with 8-byte
        // words, first 0x3000 and last 0x3010 read only 0x3008.
        const unsigned size = wide ? 8 : 4;
        if (last < first || (last - first) / size > kMostStartupEntries) {
            malformed("an initialiser table's bounds are out of order");
        }
        for (uint64_t address = first + size; address < last; address += size) {
            if (const uint64_t value = wordAt(address); value != 0) {
                addEntry(code, list, value);
            }
        }
    }

    void readExports(LibraryFile& file) const {
        forEachExport([&file](std::vector<std::string>& names, uint64_t ordinal, uint32_t,
                              const std::string& forwarder) {
            // An entry exported by ordinal only is listed once, with an empty name. Sorting each
            // entry's names makes the output ordered by ordinal, then by name.
            if (names.empty()) {
                names.emplace_back();
            }
            std::sort(names.begin(), names.end());
            for (std::string& name : names) {
                file.exports.push_back(
                    LibraryExport{std::move(name), static_cast<uint32_t>(ordinal), forwarder});
            }
        });
        const Directory directory = directories[kExportDirectory];
        if (directory.address != 0) {
            // The export directory's Name field is the RVA at 12.
            const uint32_t nameAddress =
                bytes.u32(offsetOf(directory.address, 40, "the export directory") + 12);
            if (nameAddress != 0) {
                file.internalName = textAt(nameAddress, "the library's own name");
            }
        }
    }

    // Each used entry of the export table in ordinal order: its names (none when it is
    // exported by ordinal only), ordinal, relative address and forwarder (empty when the
    // entry lives here).
    template <class Visit>
    void forEachExport(const Visit& visit) const {
        const Directory directory = directories[kExportDirectory];
        if (directory.address == 0) {
            return;
        }
        const uint64_t at = offsetOf(directory.address, 40, "the export directory");
        // The export directory holds Base at 16, NumberOfFunctions at 20, NumberOfNames at 24, and
        // the RVAs of the function, name and name-ordinal arrays at 28, 32 and 36.
        const uint32_t base = bytes.u32(at + 16);
        const uint64_t slotCount = bytes.u32(at + 20);
        const uint64_t nameCount = bytes.u32(at + 24);
        if (slotCount > kMostExportSlots || nameCount > kMostExportNames) {
            malformed("the export directory claims too many entries");
        }
        std::vector<std::vector<std::string>> namesOf(slotCount);
        if (nameCount > 0) {
            const uint64_t names = offsetOf(bytes.u32(at + 32), nameCount * 4, "the export names");
            const uint64_t slots = offsetOf(bytes.u32(at + 36), nameCount * 2, "export ordinals");
            for (uint64_t i = 0; i < nameCount; ++i) {
                // A name's ordinal array value is an index into the function table, not biased by
                // Base. Base is added only to form the ordinal reported.
                const uint16_t slot = bytes.u16(slots + 2 * i);
                if (slot >= slotCount) {
                    malformed("an export name refers to no entry");
                }
                namesOf[slot].push_back(textAt(bytes.u32(names + 4 * i), "an export name"));
            }
        }
        if (slotCount == 0) {
            return;
        }
        const uint64_t entries = offsetOf(bytes.u32(at + 28), slotCount * 4, "the export table");
        for (uint64_t slot = 0; slot < slotCount; ++slot) {
            const uint32_t address = bytes.u32(entries + 4 * slot);
            std::vector<std::string>& names = namesOf[slot];
            // An entry with address 0 that still carries a name is visited.
            if (address == 0 && names.empty()) {
                continue;  // an ordinal left unused
            }
            const uint64_t ordinal = uint64_t{base} + slot;
            // Base can be up to 0xffffffff and the slot up to 0xffff, so the sum may exceed 32
            // bits.
            if (ordinal > UINT32_MAX) {
                malformed("an export ordinal is out of range");
            }
            // An entry that points back into the export directory forwards to another library.
            std::string forwarder;
            // For example, with a directory at 0x5000 of size 0x300, an entry address of 0x5120 is
            // read as forwarder text such as "OTHER.Function".
            if (address >= directory.address && address - directory.address < directory.size) {
                forwarder = textAt(address, "a forwarder");
            }
            visit(names, ordinal, address, forwarder);
        }
    }

    void readImports(LibraryFile& file) {
        const Directory directory = directories[kImportDirectory];
        if (directory.address == 0) {
            return;
        }
        // Import descriptors are 20 bytes: OriginalFirstThunk at 0, TimeDateStamp at 4, Name at 12
        // and FirstThunk at 16. The list ends at an entry whose two thunk fields are both zero.
        // countLibrary bounds the walk even when no terminator comes.
        for (uint64_t address = directory.address;; address += 20) {
            countLibrary();
            const uint64_t at = offsetOf(address, 20, "the import directory");
            const uint32_t nameTable = bytes.u32(at);
            const uint32_t bound = bytes.u32(at + 4);
            const uint32_t name = bytes.u32(at + 12);
            const uint32_t slots = bytes.u32(at + 16);
            if (nameTable == 0 && slots == 0) {
                break;
            }
            if (name == 0) {
                malformed("an import names no library");
            }
            LibraryImport import{textAt(name, "an imported library's name"), {}, false};
            if (nameTable != 0) {
                // The name table gives the names, while FirstThunk gives each function's slot.
                // Values here are RVAs, so the base is 0.
                readFunctions(import, nameTable, slots, 0);
            } else if (layout == ImageLayout::kLoaded || bound != 0) {
                // The only table holds addresses, no names: the loader or a binding tool has
                // written them.
                countUnnamed(import, slots);
            } else {
                // With no separate name table in an unbound file, the import address table still
                // holds the name entries, so it serves as both table and slots.
                readFunctions(import, slots, slots, 0);
            }
            file.imports.push_back(std::move(import));
        }
    }

    void readDelayImports(LibraryFile& file) {
        const Directory directory = directories[kDelayImportDirectory];
        if (directory.address == 0) {
            return;
        }
        // Delay-load descriptors are 32 bytes: Attributes at 0, DllNameRVA at 4,
        // ImportAddressTable at 12 and ImportNameTable at 16. A zero name ends the list.
        for (uint64_t address = directory.address;; address += 32) {
            countLibrary();
            const uint64_t at = offsetOf(address, 32, "the delay-load import directory");
            const uint32_t attributes = bytes.u32(at);
            const uint32_t name = bytes.u32(at + 4);
            if (name == 0) {
                break;
            }
            // The oldest form holds virtual addresses where the current one holds relative ones.
            const uint64_t base = (attributes & 1) != 0 ? 0 : imageBase;
            const auto relative = [base](uint64_t value) {
                if (value < base) {
                    malformed("a delay-load import lies outside the image");
                }
                return value - base;
            };
            LibraryImport import{textAt(relative(name), "a delay-loaded library's name"), {}, true};
            // The name table is read with the address table as slots. `base` is passed so that
            // name pointers in the oldest form are turned into RVAs too.
            readFunctions(import, relative(bytes.u32(at + 16)), relative(bytes.u32(at + 12)), base);
            file.imports.push_back(std::move(import));
        }
    }

    // A name table: one entry per function up to a zero entry, each an ordinal or the address
    // of a hint and a name.
    void readFunctions(LibraryImport& import, uint64_t table, uint64_t slots, uint64_t base) {
        const unsigned entrySize = wide ? 8 : 4;
        // The top bit of a thunk marks import by ordinal, kept from the low 16 bits: 0x80000007 in
        // PE32 is ordinal 7. Otherwise the value is the RVA of a 2-byte hint followed by the name,
        // hence the +2.
        const uint64_t byOrdinal = wide ? uint64_t{1} << 63 : uint64_t{1} << 31;
        for (uint64_t i = 0;; ++i) {
            // The name table and the slots advance in step by index, and reading stops at the
            // first zero entry.
            const uint64_t value = bytes.word(
                offsetOf(table + i * entrySize, entrySize, "an import name table"), wide);
            if (value == 0) {
                return;
            }
            ImportedFunction function;
            function.slot = slotAddress(slots, i);
            if ((value & byOrdinal) != 0) {
                function.ordinal = static_cast<uint16_t>(value);
            } else {
                if (value < base) {
                    malformed("an imported function's name lies outside the image");
                }
                function.name = textAt((value - base) + 2, "an imported function's name");
            }
            import.functions.push_back(std::move(function));
        }
    }

    void countUnnamed(LibraryImport& import, uint64_t slots) {
        const unsigned entrySize = wide ? 8 : 4;
        // A loaded or bound address table holds addresses that cannot be told apart from names.
        // Each nonzero word gives a function with only its slot.
        for (uint64_t i = 0;; ++i) {
            if (bytes.word(offsetOf(slots + i * entrySize, entrySize, "an import address table"),
                           wide) == 0) {
                return;
            }
            ImportedFunction function;
            function.slot = slotAddress(slots, i);
            import.functions.push_back(function);
        }
    }

    void countLibrary() {
        // The counter spans ordinary and delay-load imports, including each list's terminating
        // descriptor.
        if (++importedLibraries > kMostImportedLibraries) {
            malformed("the import tables claim too many libraries");
        }
    }

    uint32_t slotAddress(uint64_t slots, uint64_t index) {
        // Counts functions across all imports. The slot is the address table's RVA plus index
        // times word size, and it must fit ImportedFunction::slot's 32 bits.
        if (++importedFunctions > kMostImportedFunctions) {
            malformed("the import tables claim too many functions");
        }
        const uint64_t address = slots + index * (wide ? 8 : 4);
        if (address > UINT32_MAX) {
            malformed("an import address table lies outside the image");
        }
        return static_cast<uint32_t>(address);
    }

    const Bytes& bytes;
    ImageLayout layout;
    bool wide = false;
    uint16_t machine = 0;
    uint32_t symbolTable = 0, symbolCount = 0;
    uint64_t imageBase = 0;
    uint32_t headersSize = 0;
    // Indexed by directory number up to the delay-import one. Directory's initialisers leave every
    // entry absent until readHeaders sets it.
    Directory directories[kDelayImportDirectory + 1];
    std::vector<Section> sections;
    uint64_t importedFunctions = 0;
    uint64_t importedLibraries = 0;
};

}  // namespace

LibraryFile parsePe(const Bytes& bytes, ImageLayout layout) {
    return PeReader(bytes, layout).read();
}

// Symbols and start-up lists are read only from files, so they always use the section table.
std::vector<FunctionSymbol> parsePeSymbols(const Bytes& bytes) {
    return PeReader(bytes, ImageLayout::kFile).readSymbols();
}

StartupCode parsePeStartup(const Bytes& bytes) {
    return PeReader(bytes, ImageLayout::kFile).readStartup();
}

}  // namespace qnhost::library_image
