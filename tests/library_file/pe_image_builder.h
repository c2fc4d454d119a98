// Builds small PE images (PE32 or PE32+) with the export, import and delay-load import tables
// a test asks for, in one section whose file offset equals its relative address, so that the
// same bytes are also a valid loaded image.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace qntest {

// A test's request. PeImageBuilder::build turns it into bytes.
struct PeLayout {
    struct Export {
        std::string name;  // empty: by ordinal only
        uint32_t ordinal;
        std::string forwarder;  // empty: code in the image
    };
    struct Function {
        std::string name;  // empty: by ordinal
        uint16_t ordinal = 0;
    };
    struct Import {
        std::string library;
        std::vector<Function> functions;
        bool delayLoaded = false;
        // When set, the descriptor's attribute word is 0 and every address it holds has the image
        // base added.
        bool delayWithAddresses = false;  // the oldest delay-load form: virtual addresses
    };
    bool wide = false;
    std::string internalName;
    // The first entry's ordinal becomes the base, and the last one's fixes the length of the
    // address table. Ordinals that are skipped leave zero slots.
    std::vector<Export> exports;  // by rising ordinal
    std::vector<Import> imports;
};

struct PeImage {
    std::vector<unsigned char> bytes;
    // Per import, in the order given, the relative address of its address table.
    std::vector<uint32_t> slotTables;
};

class PeImageBuilder {
  public:
    // The headers fill everything below this. The single section starts here, both as a file
    // offset and as a relative address.
    static constexpr uint32_t kSection = 0x1000;

    // The tables are appended first, and the headers are written last by finish. The headers need
    // the final sizes and the padding.
    static PeImage build(const PeLayout& layout) {
        PeImageBuilder builder(layout.wide);
        builder.image.resize(kSection);
        uint32_t exportStart = 0, exportSize = 0;
        // An export directory is written whenever either exports or a name is wanted. Otherwise
        // its data directory stays zero.
        if (!layout.exports.empty() || !layout.internalName.empty()) {
            exportStart = builder.here();
            builder.putExports(layout);
            exportSize = builder.here() - exportStart;
        }
        PeImage result;
        // Plain imports are placed before delay-loaded ones. result.slotTables therefore lists
        // every plain import's table first.
        const Table imports = builder.putImports(layout, false, result);
        const Table delayed = builder.putImports(layout, true, result);
        builder.finish(Table{exportStart, exportSize}, imports, delayed);
        result.bytes = std::move(builder.image);
        return result;
    }

  private:
    struct Table {
        uint32_t address = 0, size = 0;
    };

    explicit PeImageBuilder(bool wide) : wide(wide) {}

    // File offset equals relative address, so the current end of the image is also the address of
    // the next byte reserved.
    uint32_t here() const { return static_cast<uint32_t>(image.size()); }
    uint64_t imageBase() const { return wide ? 0x180000000ull : 0x10000000ull; }

    // Writes little-endian. The bytes must already exist, because put never grows the image.
    void put(uint64_t at, uint64_t value, unsigned size) {
        for (unsigned i = 0; i < size; ++i) {
            image[at + i] = static_cast<unsigned char>(value >> (8 * i));
        }
    }
    // The new bytes come from resize and are therefore zero. Tables and terminators can rely on
    // this.
    uint32_t reserve(size_t size) {
        const uint32_t at = here();
        image.resize(image.size() + size);
        return at;
    }
    // The extra reserved byte stays zero and terminates the string.
    uint32_t putText(const std::string& text) {
        const uint32_t at = reserve(text.size() + 1);
        std::memcpy(image.data() + at, text.data(), text.size());
        return at;
    }

    void putExports(const PeLayout& layout) {
        const uint32_t directory = reserve(40);
        // With no exports, the directory still carries the name, with base 1 and empty tables.
        const uint32_t base = layout.exports.empty() ? 1 : layout.exports.front().ordinal;
        const uint32_t slots =
            layout.exports.empty() ? 0 : layout.exports.back().ordinal - base + 1;
        std::vector<PeLayout::Export> named;
        for (const PeLayout::Export& entry : layout.exports) {
            if (!entry.name.empty()) {
                named.push_back(entry);
            }
        }
        // The name pointer table must be in ascending name order, because loaders search it by
        // bisection.
        std::sort(named.begin(), named.end(),
                  [](const auto& a, const auto& b) { return a.name < b.name; });
        const uint32_t functions = reserve(4 * slots);
        const uint32_t names = reserve(4 * named.size());
        const uint32_t ordinals = reserve(2 * named.size());
        // Forwarder strings are added after this point, so they fall inside the export directory's
        // extent. Only that range marks an address as a forwarder rather than code.
        const uint32_t code = reserve(16);  // where every export that is code points
        put(directory + 12, putText(layout.internalName), 4);
        put(directory + 16, base, 4);
        put(directory + 20, slots, 4);
        put(directory + 24, named.size(), 4);
        put(directory + 28, functions, 4);
        put(directory + 32, names, 4);
        put(directory + 36, ordinals, 4);
        for (const PeLayout::Export& entry : layout.exports) {
            const uint32_t address = entry.forwarder.empty() ? code : putText(entry.forwarder);
            put(functions + 4 * (entry.ordinal - base), address, 4);
        }
        for (size_t i = 0; i < named.size(); ++i) {
            put(names + 4 * i, putText(named[i].name), 4);
            // The ordinal table holds indices relative to the base. For example, with base 5,
            // ordinal 7 is stored as 2.
            put(ordinals + 2 * i, named[i].ordinal - base, 2);
        }
    }

    // The descriptors of the imports of one kind, then their tables; none when there are none.
    Table putImports(const PeLayout& layout, bool delayLoaded, PeImage& result) {
        std::vector<const PeLayout::Import*> chosen;
        for (const PeLayout::Import& import : layout.imports) {
            if (import.delayLoaded == delayLoaded) {
                chosen.push_back(&import);
            }
        }
        if (chosen.empty()) {
            return {};
        }
        const unsigned descriptorSize = delayLoaded ? 32 : 20;
        // One more zeroed descriptor than imports ends the table.
        const uint32_t tableSize = static_cast<uint32_t>(descriptorSize * (chosen.size() + 1));
        const uint32_t descriptors = reserve(tableSize);
        const unsigned entry = wide ? 8 : 4;
        for (size_t i = 0; i < chosen.size(); ++i) {
            const PeLayout::Import& import = *chosen[i];
            const uint64_t base = import.delayWithAddresses ? imageBase() : 0;
            // The extra entry leaves a zero terminator at the end of both the name table and the
            // address table.
            const size_t count = import.functions.size() + 1;
            const uint32_t nameTable = reserve(entry * count);
            const uint32_t slots = reserve(entry * count);
            for (size_t f = 0; f < import.functions.size(); ++f) {
                const PeLayout::Function& function = import.functions[f];
                uint64_t value;
                if (function.name.empty()) {
                    // The top bit marks import by ordinal, and the low bits carry the ordinal.
                    value = (wide ? 1ull << 63 : 1ull << 31) | function.ordinal;
                } else {
                    // A hint/name entry is a 2-byte hint, left zero, followed by the name. The
                    // table entry points at the hint.
                    const uint32_t hint = reserve(2);
                    putText(function.name);
                    value = base + hint;
                }
                put(nameTable + entry * f, value, entry);
                // Both tables get identical contents, which is how an image looks before binding.
                put(slots + entry * f, value, entry);
            }
            const uint32_t name = putText(import.library);
            const uint32_t at = descriptors + descriptorSize * static_cast<uint32_t>(i);
            if (delayLoaded) {
                // The delay descriptor fields are attributes at 0, name at 4, address table at 12
                // and name table at 16.
                put(at, import.delayWithAddresses ? 0 : 1, 4);
                put(at + 4, base + name, 4);
                put(at + 12, base + slots, 4);
                put(at + 16, base + nameTable, 4);
            } else {
                // The plain descriptor fields are name table at 0, library name at 12 and address
                // table at 16.
                put(at, nameTable, 4);
                put(at + 12, name, 4);
                put(at + 16, slots, 4);
            }
            result.slotTables.push_back(slots);
        }
        return {descriptors, tableSize};
    }

    void finish(Table exports, Table imports, Table delayed) {
        // Rounds up to the 0x200 file alignment. For example, an image ending at 0x1234 grows to
        // 0x1400.
        image.resize((image.size() + 0x1ff) & ~size_t{0x1ff});
        const uint32_t sectionSize = here() - kSection;
        std::memcpy(image.data(), "MZ", 2);
        put(0x3c, 0x80, 4);
        std::memcpy(image.data() + 0x80, "PE\0\0", 4);
        const uint32_t coff = 0x84;
        const uint32_t optionalSize = wide ? 240 : 224;
        // The machine is x86-64 or i386. The COFF header declares one section.
        put(coff, wide ? 0x8664 : 0x14c, 2);
        put(coff + 2, 1, 2);
        put(coff + 16, optionalSize, 2);
        put(coff + 18, wide ? 0x2022 : 0x2102, 2);  // a DLL, executable
        const uint32_t optional = coff + 20;
        put(optional, wide ? 0x20b : 0x10b, 2);
        if (wide) {
            // PE32 keeps its base of data at offset 24, so its image base comes four bytes later.
            put(optional + 24, imageBase(), 8);
        } else {
            put(optional + 28, imageBase(), 4);
        }
        put(optional + 32, 0x1000, 4);  // section alignment
        put(optional + 36, 0x200, 4);   // file alignment
        put(optional + 40, 6, 2);       // operating system and subsystem version 6.0
        put(optional + 48, 6, 2);
        // The image size is the headers plus the section rounded up to 0x1000. For example, a
        // 0x600-byte section gives 0x2000.
        put(optional + 56, kSection + ((sectionSize + 0xfff) & ~0xfffu), 4);
        put(optional + 60, kSection, 4);  // size of the headers
        put(optional + 68, 3, 2);         // console subsystem
        // The directory count, 16, goes in the word just before the directories.
        const uint32_t directories = optional + (wide ? 112 : 96);
        put(directories - 4, 16, 4);
        // Data directory slots 0, 1 and 13 are export, import and delay-load import. The rest stay
        // zero.
        for (const auto& [index, table] : {std::pair{0, exports}, {1, imports}, {13, delayed}}) {
            put(directories + 8 * index, table.address, 4);
            put(directories + 8 * index + 4, table.size, 4);
        }
        const uint32_t section = optional + optionalSize;
        std::memcpy(image.data() + section, ".qn", 3);
        // The virtual size and the raw size both equal the padded section size. File and memory
        // layouts therefore match byte for byte.
        put(section + 8, sectionSize, 4);
        put(section + 12, kSection, 4);
        put(section + 16, sectionSize, 4);
        put(section + 20, kSection, 4);
        put(section + 36, 0xC0000040, 4);  // initialised data, readable, writable
    }

    bool wide;
    std::vector<unsigned char> image;
};

}  // namespace qntest
