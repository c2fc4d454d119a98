/*
 * Finds the function symbol covering an address in an ELF file, keeping each file's bytes in a
 * process-wide cache by path. functionAt checks the ELF magic and class and dispatches to lookUp,
 * which is templated over the 32- or 64-bit record types. lookUp reads all section headers, then
 * scans .symtab tables before .dynsym ones and returns the first table's match with its demangled
 * name and offset. Every record is copied out through readAt, which answers nothing for any record
 * that would run past the file's end.
 */
#include "realtime/elf_symbols.h"

#include <cxxabi.h>
#include <elf.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

namespace qnhost::realtime {

namespace {

struct Elf32 {
    using Header = Elf32_Ehdr;
    using Section = Elf32_Shdr;
    using Symbol = Elf32_Sym;
    static unsigned char type(const Symbol& symbol) { return ELF32_ST_TYPE(symbol.st_info); }
};

struct Elf64 {
    using Header = Elf64_Ehdr;
    using Section = Elf64_Shdr;
    using Symbol = Elf64_Sym;
    static unsigned char type(const Symbol& symbol) { return ELF64_ST_TYPE(symbol.st_info); }
};

// A record of the file at `offset`, or nothing when it does not fit.
template <class Record>
std::optional<Record> readAt(const std::vector<char>& file, uint64_t offset) {
    // Testing offset against the size first keeps the subtraction from wrapping around.
    if (offset > file.size() || file.size() - offset < sizeof(Record)) {
        return std::nullopt;
    }
    Record record;
    // Copying out instead of casting the pointer avoids reading a misaligned record from the char
    // buffer.
    std::memcpy(&record, file.data() + offset, sizeof record);
    return record;
}

std::string demangle(const char* name) {
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, freed here; for a name that is not mangled, such
    // as a plain C name, status is nonzero and the name is returned as it was.
    std::unique_ptr<char, decltype(&std::free)> plain(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return status == 0 && plain != nullptr ? std::string(plain.get()) : std::string(name);
}

template <class Elf>
std::optional<FunctionName> lookUp(const std::vector<char>& file, uint64_t address) {
    const auto header = readAt<typename Elf::Header>(file, 0);
    // A section header size other than this build's record size means the headers cannot be read
    // as these records.
    if (!header || header->e_shentsize != sizeof(typename Elf::Section)) {
        return std::nullopt;
    }
    std::vector<typename Elf::Section> sections;
    for (uint64_t i = 0; i < header->e_shnum; ++i) {
        const auto section = readAt<typename Elf::Section>(
            file, header->e_shoff + i * sizeof(typename Elf::Section));
        if (!section) {
            return std::nullopt;
        }
        sections.push_back(*section);
    }
    // Every full symbol table is tried before any dynamic one, so names of unexported functions
    // win where the file keeps them.
    for (const uint32_t wanted : {SHT_SYMTAB, SHT_DYNSYM}) {
        for (const auto& table : sections) {
            if (table.sh_type != wanted || table.sh_link >= sections.size() ||
                table.sh_entsize != sizeof(typename Elf::Symbol)) {
                continue;
            }
            const auto& names = sections[table.sh_link];
            std::optional<typename Elf::Symbol> found;
            for (uint64_t at = 0; at + sizeof(typename Elf::Symbol) <= table.sh_size;
                 at += sizeof(typename Elf::Symbol)) {
                const auto symbol = readAt<typename Elf::Symbol>(file, table.sh_offset + at);
                if (!symbol) {
                    break;
                }
                const unsigned char type = Elf::type(*symbol);
                // Only defined functions (including GNU indirect ones) that start at or below the
                // address are candidates.
                if ((type != STT_FUNC && type != STT_GNU_IFUNC) || symbol->st_shndx == SHN_UNDEF ||
                    symbol->st_value > address) {
                    continue;
                }
                // For a symbol at 0x1000 of size 0x40, address 0x1020 is inside (offset 0x20) and
                // 0x1040 is not; a sized symbol not holding the address is never chosen, only
                // zero-sized ones serve as the fallback.
                const bool inside = address < symbol->st_value + symbol->st_size;
                // A sized symbol that holds the address wins; else the nearest one below.
                if (inside ||
                    (symbol->st_size == 0 && (!found || symbol->st_value > found->st_value))) {
                    found = symbol;
                    if (inside) {
                        break;
                    }
                }
            }
            // The name's index must lie within both the string table and the file.
            if (!found || found->st_name >= names.sh_size || names.sh_offset > file.size() ||
                file.size() - names.sh_offset <= found->st_name) {
                continue;
            }
            const char* start = file.data() + names.sh_offset + found->st_name;
            const size_t room = file.size() - names.sh_offset - found->st_name;
            // strnlen stops at the file's end, so an unterminated name is cut there instead of
            // read beyond.
            const std::string raw(start, strnlen(start, room));
            return FunctionName{demangle(raw.c_str()), address - found->st_value};
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<FunctionName> functionAt(const std::string& path, uint64_t address) {
    // Stacks name the same few files again and again.
    static std::map<std::string, std::vector<char>> files;
    auto cached = files.find(path);
    if (cached == files.end()) {
        std::ifstream in(path, std::ios::binary);
        cached =
            files.emplace(path, std::vector<char>(std::istreambuf_iterator<char>(in), {})).first;
    }
    const std::vector<char>& file = cached->second;
    if (file.size() < EI_NIDENT || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) {
        return std::nullopt;
    }
    // Any class byte other than 64-bit, valid or not, is read as 32-bit and left to lookUp's
    // header checks.
    return file[EI_CLASS] == ELFCLASS64 ? lookUp<Elf64>(file, address)
                                        : lookUp<Elf32>(file, address);
}

}  // namespace qnhost::realtime
