// ELF shared objects, read the way the dynamic loader reads them: through the program headers
// and the dynamic section, not the section headers, which a loader ignores and a file may lack.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "library_file/library_image.h"

namespace qnhost::library_image {

namespace {

// Field positions in both classes: {32-bit, 64-bit}.
struct ClassLayout {
    // Selects a field's offset by class: pick(28, 32) yields 28 in a 32-bit header and 32 in a
    // 64-bit one.
    bool wide;
    uint64_t pick(uint64_t narrow, uint64_t wideOffset) const { return wide ? wideOffset : narrow; }
};

// The p_type values of PT_LOAD and PT_DYNAMIC; other segment types are passed over.
constexpr uint32_t kLoadSegment = 1;
constexpr uint32_t kDynamicSegment = 2;

// The d_tag values this reader keeps: DT_NEEDED, DT_HASH, DT_STRTAB, DT_SYMTAB, DT_STRSZ,
// DT_SYMENT, DT_SONAME and DT_GNU_HASH.
constexpr uint64_t kNeeded = 1;
constexpr uint64_t kHash = 4;
constexpr uint64_t kStringTable = 5;
constexpr uint64_t kSymbolTable = 6;
constexpr uint64_t kStringTableSize = 10;
constexpr uint64_t kSymbolEntrySize = 11;
constexpr uint64_t kSharedObjectName = 14;
constexpr uint64_t kGnuHash = 0x6ffffef5;

// STB_GLOBAL, STB_WEAK and STB_GNU_UNIQUE bindings, STT_OBJECT, SHN_UNDEF and SHN_ABS section
// indexes, and STV_HIDDEN and STV_INTERNAL visibilities.
constexpr unsigned kBindGlobal = 1;
constexpr unsigned kBindWeak = 2;
constexpr unsigned kBindUnique = 10;
constexpr unsigned kTypeObject = 1;
constexpr uint16_t kUndefinedSection = 0;
constexpr uint16_t kAbsoluteSection = 0xfff1;
constexpr unsigned kVisibilityHidden = 2;
constexpr unsigned kVisibilityInternal = 1;

// Hash tables describe at most this many symbols; more means a damaged table.
constexpr uint64_t kMostSymbols = uint64_t{1} << 24;

// p_offset, p_vaddr and p_filesz of a program header. Without the memory size, only the bytes the
// file itself supplies can be addressed.
struct Segment {
    uint64_t offset, address, fileSize;
};

// read() must run its steps in order: readSegments fills `loads`, which fileOffset needs to turn
// the dynamic section's virtual addresses into file offsets. The string table is resolved at the
// end of readDynamicSection, before any name is read.
class ElfReader {
  public:
    ElfReader(const Bytes& bytes, bool wide) : bytes(bytes), layout{wide} {}

    LibraryFile read() {
        LibraryFile file;
        file.format = layout.wide ? LibraryFormat::kElf64 : LibraryFormat::kElf32;
        file.machine = bytes.u16(18);
        readSegments();
        readDynamicSection();

        // Checked here so the error says the table is missing, rather than that a name lies
        // outside an empty table.
        if (strings.size == 0 && (!needed.empty() || soname)) {
            malformed("the dynamic section names libraries but has no string table");
        }
        // `needed` holds string-table offsets in dynamic-section order, and duplicates are kept.
        // An ELF import lists no functions.
        for (const uint64_t name : needed) {
            file.imports.push_back(LibraryImport{stringAt(name), {}, false});
        }
        if (soname) {
            file.internalName = stringAt(*soname);
        }
        readSymbols(file);
        return file;
    }

  private:
    void readSegments() {
        // e_phoff is at 28 or 32, e_phentsize at 42 or 54, and e_phnum at 44 or 56.
        const uint64_t table = bytes.word(layout.pick(28, 32), layout.wide);
        const uint16_t entrySize = bytes.u16(layout.pick(42, 54));
        const uint16_t count = bytes.u16(layout.pick(44, 56));
        // 0xffff is PN_XNUM, which means the real count is kept in the first section header. This
        // reader does not look there, so the file is rejected.
        if (count == 0xffff) {
            malformed("the program header count is out of range");
        }
        // 32 and 56 are the sizes of Elf32_Phdr and Elf64_Phdr. Larger entries are accepted and
        // stepped over by their own size.
        if (entrySize < layout.pick(32, 56)) {
            malformed("program header entries are too small");
        }
        // Both factors are 16-bit, so the product cannot overflow.
        bytes.require(table, uint64_t{entrySize} * count, "the program header table");
        std::optional<Segment> dynamicSegment;
        for (uint16_t i = 0; i < count; ++i) {
            const uint64_t at = table + uint64_t{entrySize} * i;
            const uint32_t type = bytes.u32(at);
            // p_offset, p_vaddr and p_filesz sit at 4, 8 and 16 in a 32-bit header and at 8, 16
            // and 32 in a 64-bit one.
            const Segment segment{bytes.word(at + layout.pick(4, 8), layout.wide),
                                  bytes.word(at + layout.pick(8, 16), layout.wide),
                                  bytes.word(at + layout.pick(16, 32), layout.wide)};
            if (type == kLoadSegment) {
                // The loader maps a segment's whole extent: bytes it expects past the end of
                // a truncated file would fault at the first touch, inside the loader itself.
                if (!bytes.fits(segment.offset, segment.fileSize)) {
                    malformed("a loaded segment reaches past the end of the file (" +
                              std::to_string(bytes.size()) + " bytes); is it a partial copy?");
                }
                loads.push_back(segment);
            } else if (type == kDynamicSegment && !dynamicSegment) {
                dynamicSegment = segment;
            }
        }
        if (!dynamicSegment) {
            malformed("it has no dynamic section, so it is no shared library");
        }
        dynamic = *dynamicSegment;
        // The dynamic section is read straight from its file offset, so it must lie within the
        // file. It need not lie inside a loaded segment for this.
        bytes.require(dynamic.offset, dynamic.fileSize, "the dynamic section");
    }

    void readDynamicSection() {
        // Each entry is a tag and then a value, both of the class's word size. That makes 8 bytes
        // in all for 32-bit and 16 for 64-bit, with the value at half the entry.
        const uint64_t entrySize = layout.pick(8, 16);
        const uint64_t end = dynamic.offset + dynamic.fileSize;
        // The walk stops at DT_NULL or at the segment's end. A trailing partial entry is never
        // read.
        for (uint64_t at = dynamic.offset; at + entrySize <= end; at += entrySize) {
            const uint64_t tag = bytes.word(at, layout.wide);
            const uint64_t value = bytes.word(at + entrySize / 2, layout.wide);
            if (tag == 0) {
                break;
            }
            // A repeated tag overwrites the earlier value, except DT_NEEDED, which accumulates.
            switch (tag) {
                case kNeeded:
                    needed.push_back(value);
                    break;
                case kHash:
                    hash = value;
                    break;
                case kGnuHash:
                    gnuHash = value;
                    break;
                case kStringTable:
                    stringAddress = value;
                    break;
                case kStringTableSize:
                    strings.size = value;
                    break;
                case kSymbolTable:
                    symbolAddress = value;
                    break;
                case kSymbolEntrySize:
                    symbolEntrySize = value;
                    break;
                case kSharedObjectName:
                    soname = value;
                    break;
                default:
                    break;
            }
        }
        // Resolved only after the loop, because DT_STRSZ may follow DT_STRTAB. Without DT_STRTAB
        // the table stays at offset 0 with size 0, so every stringAt call fails.
        if (stringAddress) {
            strings.offset = fileOffset(*stringAddress, strings.size, "the string table");
        }
    }

    // Where the loader would find `size` bytes at a virtual address: inside one loaded segment.
    uint64_t fileOffset(uint64_t address, uint64_t size, const char* what) const {
        for (const Segment& segment : loads) {
            // The whole range must fall within one segment's file-backed bytes. The test uses
            // differences so nothing overflows. For a segment at 0x1000 with fileSize 0x800,
            // address 0x17f0 fits 0x10 bytes but not 0x11. The first matching segment wins.
            if (address >= segment.address && address - segment.address <= segment.fileSize &&
                size <= segment.fileSize - (address - segment.address)) {
                const uint64_t offset = add(segment.offset, address - segment.address, what);
                bytes.require(offset, size, what);
                return offset;
            }
        }
        malformed(std::string(what) + " lies outside the loaded segments");
    }

    std::string stringAt(uint64_t index) const {
        // `index` is an offset into the string table. The name's text is bounded by the table's
        // end, not by the file's end.
        if (index >= strings.size) {
            malformed("a name lies outside the string table");
        }
        return bytes.text(strings.offset + index, strings.offset + strings.size, "a name");
    }

    // The number of dynamic symbols: the loader knows it only from a hash table.
    uint64_t symbolCount() const {
        // In DT_HASH the words are nbucket and then nchain, and nchain equals the number of
        // dynamic symbols.
        if (hash) {
            const uint64_t at = fileOffset(*hash, 8, "the hash table");
            return bytes.u32(at + 4);
        }
        if (!gnuHash) {
            return 0;
        }
        // The GNU header holds nbuckets, symoffset, bloom size and bloom shift, 16 bytes in all.
        // Bloom words of the class's word size follow, then 4-byte buckets, then 4-byte chain
        // values indexed from symoffset.
        const uint64_t at = fileOffset(*gnuHash, 16, "the GNU hash table");
        const uint64_t buckets = bytes.u32(at);
        const uint64_t first = bytes.u32(at + 4);
        const uint64_t bloomWords = bytes.u32(at + 8);
        const uint64_t bucketsAt = at + 16 + bloomWords * layout.pick(4, 8);
        bytes.require(bucketsAt, buckets * 4, "the GNU hash buckets");
        // `last` becomes the highest symbol index at which any bucket's chain starts. An empty
        // bucket holds 0 and so never raises it.
        uint64_t last = 0;
        for (uint64_t i = 0; i < buckets; ++i) {
            last = std::max<uint64_t>(last, bytes.u32(bucketsAt + 4 * i));
        }
        // If no bucket reaches symoffset, no symbol is hashed, and the count is just the unhashed
        // ones before symoffset. For example, symoffset 1 with empty buckets gives a count of 1:
        // only the null symbol.
        if (last < first) {
            return first;
        }
        // The chain of the last bucket ends at the last symbol: its low bit is set.
        const uint64_t chainsAt = bucketsAt + buckets * 4;
        // Walks the last chain until a value has its low bit set. For example, symoffset 5 with
        // the last chain starting at 9 checks chain[4], then chain[5]. If chain[5] is odd, the
        // count is 11. kMostSymbols bounds the walk.
        for (uint64_t index = last; index < kMostSymbols; ++index) {
            if ((bytes.u32(chainsAt + 4 * (index - first)) & 1) != 0) {
                return index + 1;
            }
        }
        malformed("the GNU hash chains do not end");
    }

    void readSymbols(LibraryFile& file) const {
        const uint64_t count = symbolCount();
        if (count == 0) {
            return;
        }
        // A nonzero count means the hash table describes symbols, so both tables must exist.
        if (!symbolAddress || strings.size == 0) {
            malformed("a hash table without symbol or string table");
        }
        // Bounding the count keeps count * entrySize from overflowing and keeps the loop short.
        if (count > kMostSymbols) {
            malformed("the hash table claims too many symbols");
        }
        const uint64_t entrySize = layout.pick(16, 24);
        // DT_SYMENT is optional. When present, it must match Elf32_Sym (16) or Elf64_Sym (24),
        // because entries are read at those fixed strides.
        if (symbolEntrySize && *symbolEntrySize != entrySize) {
            malformed("symbol entries have the wrong size");
        }
        const uint64_t table = fileOffset(*symbolAddress, count * entrySize, "the symbol table");
        std::vector<std::string> exported;
        // Index 0 is the reserved null symbol, so reading starts at 1.
        for (uint64_t i = 1; i < count; ++i) {
            const uint64_t at = table + i * entrySize;
            const uint32_t name = bytes.u32(at);
            // 32-bit fields are name, value, size, info, other and shndx at 0, 4, 8, 12, 13 and
            // 14. 64-bit fields are name, info, other, shndx, value and size at 0, 4, 5, 6, 8 and
            // 16.
            const uint8_t info = bytes.u8(at + layout.pick(12, 4));
            const uint8_t other = bytes.u8(at + layout.pick(13, 5));
            const uint16_t section = bytes.u16(at + layout.pick(14, 6));
            const uint64_t value = bytes.word(at + layout.pick(4, 8), layout.wide);
            const uint64_t size = bytes.word(at + layout.pick(8, 16), layout.wide);
            const unsigned binding = info >> 4;
            const unsigned visibility = other & 3;
            // Local symbols and nameless ones are skipped. An undefined symbol is recorded
            // whatever its visibility.
            if ((binding != kBindGlobal && binding != kBindWeak && binding != kBindUnique) ||
                name == 0) {
                continue;
            }
            if (section == kUndefinedSection) {
                file.undefinedSymbols.push_back(stringAt(name));
                continue;
            }
            // Version nodes are absolute objects without a size; they name no code or data.
            const bool versionNode = section == kAbsoluteSection && value == 0 && size == 0 &&
                                     (info & 0xf) == kTypeObject;
            // Hidden and internal symbols cannot be bound from another object. Default and
            // protected ones count as exports.
            if (versionNode || visibility == kVisibilityHidden ||
                visibility == kVisibilityInternal) {
                continue;
            }
            exported.push_back(stringAt(name));
        }
        // A name can occur more than once in the dynamic table, for instance under several
        // versions, so both lists are made sorted and unique. ELF exports carry ordinal 0 and no
        // forwarder.
        sortUnique(exported);
        sortUnique(file.undefinedSymbols);
        for (std::string& name : exported) {
            file.exports.push_back(LibraryExport{std::move(name), 0, {}});
        }
    }

    static void sortUnique(std::vector<std::string>& names) {
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
    }

    // `bytes` is borrowed: the reader must not outlive the image it was given.
    const Bytes& bytes;
    ClassLayout layout;
    std::vector<Segment> loads;
    Segment dynamic{};
    std::vector<uint64_t> needed;
    // Each optional stays empty until its tag is seen. Emptiness is what tells readSymbols and
    // symbolCount that a table is absent.
    std::optional<uint64_t> hash, gnuHash, stringAddress, symbolAddress, symbolEntrySize, soname;
    // `offset` is a file offset once it is resolved. `size` comes from DT_STRSZ, or is 0 when that
    // tag is missing.
    struct {
        uint64_t offset = 0, size = 0;
    } strings;
};

// The function symbols of the section headers' symbol tables: what a debugger reads, where
// the loader's view above has only the exported ones.
class ElfSymbolReader {
  public:
    ElfSymbolReader(const Bytes& bytes, bool wide) : bytes(bytes), layout{wide} {}

    // Every SHT_SYMTAB table is merged first. Only if none yields a function does the reader fall
    // back to the SHT_DYNSYM tables. The result is in table order and is not sorted here.
    std::vector<FunctionSymbol> read() const {
        const std::vector<SectionHeader> sections = readSections();
        for (const uint32_t wanted : {kFullSymbolTable, kDynamicSymbolTable}) {
            std::vector<FunctionSymbol> found;
            for (const SectionHeader& table : sections) {
                if (table.type == wanted) {
                    readTable(table, sections, found);
                }
            }
            if (!found.empty()) {
                return found;
            }
        }
        return {};
    }

  private:
    // SHT_SYMTAB, SHT_STRTAB and SHT_DYNSYM section types, STT_FUNC and STT_GNU_IFUNC symbol
    // types. 0xff00 is SHN_LORESERVE, the first index reserved for special meanings.
    static constexpr uint32_t kFullSymbolTable = 2;
    static constexpr uint32_t kStringTable = 3;
    static constexpr uint32_t kDynamicSymbolTable = 11;
    static constexpr unsigned kTypeFunction = 2;
    static constexpr unsigned kTypeIndirectFunction = 10;
    static constexpr uint64_t kMostSections = 0xff00;

    // sh_type, sh_offset, sh_size and sh_link. For a symbol table, sh_link is the index of its
    // string table.
    struct SectionHeader {
        uint32_t type;
        uint64_t offset, size;
        uint32_t link;
    };

    std::vector<SectionHeader> readSections() const {
        // e_shoff is at 32 or 40, e_shentsize at 46 or 58, and e_shnum at 48 or 60.
        const uint64_t table = bytes.word(layout.pick(32, 40), layout.wide);
        const uint16_t entrySize = bytes.u16(layout.pick(46, 58));
        const uint16_t count = bytes.u16(layout.pick(48, 60));
        std::vector<SectionHeader> sections;
        // A table offset or count of 0 is read as "no section headers", which leaves read() to
        // return nothing.
        if (table == 0 || count == 0) {
            return sections;  // stripped of its section headers: nothing to name from
        }
        if (entrySize < layout.pick(40, 64) || count > kMostSections) {
            malformed("the section header table is damaged");
        }
        bytes.require(table, uint64_t{entrySize} * count, "the section header table");
        for (uint16_t i = 0; i < count; ++i) {
            const uint64_t at = table + uint64_t{entrySize} * i;
            // sh_type is at 4; sh_offset, sh_size and sh_link are at 16, 20 and 24 in 32-bit
            // headers and at 24, 32 and 40 in 64-bit ones.
            sections.push_back(SectionHeader{bytes.u32(at + 4),
                                             bytes.word(at + layout.pick(16, 24), layout.wide),
                                             bytes.word(at + layout.pick(20, 32), layout.wide),
                                             bytes.u32(at + layout.pick(24, 40))});
        }
        return sections;
    }

    void readTable(const SectionHeader& table, const std::vector<SectionHeader>& sections,
                   std::vector<FunctionSymbol>& found) const {
        if (table.link >= sections.size() || sections[table.link].type != kStringTable) {
            malformed("a symbol table has no string table");
        }
        const SectionHeader& names = sections[table.link];
        bytes.require(table.offset, table.size, "a symbol table");
        bytes.require(names.offset, names.size, "a symbol string table");
        const uint64_t entrySize = layout.pick(16, 24);
        // The stride is fixed by class, not taken from sh_entsize. A trailing partial entry is
        // ignored.
        for (uint64_t at = table.offset; at + entrySize <= table.offset + table.size;
             at += entrySize) {
            const uint32_t name = bytes.u32(at);
            const uint8_t info = bytes.u8(at + layout.pick(12, 4));
            const uint16_t section = bytes.u16(at + layout.pick(14, 6));
            const unsigned type = info & 0xf;
            // Only defined functions, including indirect ones, are kept. Their address is st_value
            // and their size is st_size, as the file states them.
            if ((type != kTypeFunction && type != kTypeIndirectFunction) ||
                section == kUndefinedSection || name == 0) {
                continue;
            }
            if (name >= names.size) {
                malformed("a symbol's name lies outside its string table");
            }
            found.push_back(FunctionSymbol{
                bytes.text(names.offset + name, names.offset + names.size, "a symbol's name"),
                bytes.word(at + layout.pick(4, 8), layout.wide),
                bytes.word(at + layout.pick(8, 16), layout.wide)});
        }
    }

    const Bytes& bytes;
    ClassLayout layout;
};

// The class of a little-endian ELF file: true for 64-bit.
bool checkedElfClass(const Bytes& bytes) {
    // The EI_CLASS byte is at 4 and the EI_DATA byte at 5 of e_ident. The full header length is
    // checked only once the class gives it: 52 or 64 bytes.
    constexpr unsigned kClass32 = 1, kClass64 = 2, kLittleEndian = 1;
    const uint8_t elfClass = bytes.u8(4);
    if (elfClass != kClass32 && elfClass != kClass64) {
        malformed("its ELF class is unknown");
    }
    if (bytes.u8(5) != kLittleEndian) {
        malformed("it is a big-endian ELF file, which no x86 host loads");
    }
    const bool wide = elfClass == kClass64;
    bytes.require(0, wide ? 64 : 52, "the ELF header");
    return wide;
}

}  // namespace

// The class is checked before either reader touches header fields whose offsets depend on it.
LibraryFile parseElf(const Bytes& bytes) {
    return ElfReader(bytes, checkedElfClass(bytes)).read();
}

std::vector<FunctionSymbol> parseElfSymbols(const Bytes& bytes) {
    return ElfSymbolReader(bytes, checkedElfClass(bytes)).read();
}

}  // namespace qnhost::library_image
