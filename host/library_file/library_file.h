// What a shared library declares in its file: the names it exports, the libraries it needs and
// what it takes from them. Reads ELF (32- and 64-bit, little-endian) and PE (PE32 and PE32+)
// on every platform, so a DLL can be inspected on Linux and a shared object on Windows. The
// file is never trusted: a damaged or truncated one is a LibraryFileError, never a crash.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "host_error.h"

namespace qnhost {

class LibraryFileError : public HostError {
  public:
    using HostError::HostError;
    // `message` names the file; `reason` says only what is wrong with it.
    LibraryFileError(const std::string& message, std::string reason)
        : HostError(message), why(std::move(reason)) {}
    // What is wrong, without the file's name; the whole message where none was given apart.
    std::string reason() const { return why.empty() ? std::string(what()) : why; }

  private:
    std::string why;
};

enum class LibraryFormat { kElf32, kElf64, kPe32, kPe32Plus };

struct LibraryExport {
    std::string name;       // empty for a PE entry exported by ordinal only
    uint32_t ordinal = 0;   // PE only
    std::string forwarder;  // PE only: "OTHER.Function" or "OTHER.#7" when the entry lives there
    friend bool operator==(const LibraryExport&, const LibraryExport&) = default;
};

struct ImportedFunction {
    std::string name;      // empty when imported by ordinal
    uint32_t ordinal = 0;  // set when imported by ordinal
    uint32_t slot = 0;     // relative address of its import address table entry
    friend bool operator==(const ImportedFunction&, const ImportedFunction&) = default;
};

struct LibraryImport {
    std::string library;  // as the file names it
    // PE only, in table order. An entry with neither name nor ordinal is one whose name table
    // is missing in a loaded image, where the loader has overwritten the names.
    std::vector<ImportedFunction> functions;
    bool delayLoaded = false;  // PE delay-load import, bound on first call
    friend bool operator==(const LibraryImport&, const LibraryImport&) = default;
};

struct LibraryFile {
    LibraryFormat format = LibraryFormat::kElf64;
    uint16_t machine = 0;      // ELF e_machine or the PE machine field
    std::string internalName;  // PE export directory name, ELF DT_SONAME; empty when none
    // ELF: sorted by name. PE: by ordinal, an entry once per name it carries.
    std::vector<LibraryExport> exports;
    // ELF: the DT_NEEDED libraries (they say nothing of which symbol comes from where).
    // PE: ordinary imports in table order, then delay-load ones.
    std::vector<LibraryImport> imports;
    std::vector<std::string> undefinedSymbols;  // ELF: what it expects from others, sorted
    friend bool operator==(const LibraryFile&, const LibraryFile&) = default;
};

// A function the file names in a symbol table, for naming the addresses of a stack.
struct FunctionSymbol {
    std::string name;      // as the file holds it (mangled; without the leading underscore
                           // that 32-bit x86 COFF adds to every name)
    uint64_t address = 0;  // ELF: its virtual address; PE: relative to the image base
    uint64_t size = 0;     // 0 where the file does not say (PE always)
    friend bool operator==(const FunctionSymbol&, const FunctionSymbol&) = default;
};

// Where the image comes from: a file on disk, or a PE image the loader has mapped, where
// relative addresses are offsets from its base.
enum class ImageLayout { kFile, kLoaded };

// Throws LibraryFileError naming the path when it cannot be read or is no such library.
LibraryFile readLibraryFile(const std::string& path);
// The same from bytes in memory; the error message says what is wrong but names no file.
LibraryFile parseLibraryFile(std::span<const unsigned char> image,
                             ImageLayout layout = ImageLayout::kFile);

// The functions a file names, sorted by address: ELF from its full symbol table (.symtab), or
// from the dynamic one where the file was stripped; PE from its COFF symbol table and its
// exports. Throws LibraryFileError as above.
std::vector<FunctionSymbol> readFunctionSymbols(const std::string& path);
std::vector<FunctionSymbol> parseFunctionSymbols(std::span<const unsigned char> image);

// The function that holds `address`: a sized symbol that contains it, else the nearest
// unsized one below it; null when there is none.
const FunctionSymbol* functionContaining(const std::vector<FunctionSymbol>& sorted,
                                         uint64_t address);

// Code the loader runs in a library before anyone calls it, as the library's start-up lists
// name it: one entry of one list.
struct StartupEntry {
    std::string list;      // "TLS callbacks", "constructors (__CTOR_LIST__)", ...
    uint64_t address = 0;  // relative to the image base
    std::string function;  // the function there ("name" or "name+0x10"); empty where unnamed
    friend bool operator==(const StartupEntry&, const StartupEntry&) = default;
};

struct StartupCode {
    std::vector<StartupEntry> entries;
    // The C runtime's tables and the constructor list are found through the COFF symbol
    // table: without one, only the TLS callbacks are known.
    bool tablesFound = false;
    // mingw-w64's start-up keeps the DLL's atexit functions (libgcc's start-up registers one)
    // in a list on the heap, whose address is the first word of the variable atexit_table:
    // the variable's relative address, where the symbol table names it inside a section.
    std::optional<uint64_t> atexitTable;
};

// PE files only: the TLS callbacks, the C runtime's initialiser tables (__xi_a to __xi_z, then
// __xc_a to __xc_z) and the constructor list (__CTOR_LIST__), in that order, each entry named
// from the COFF symbol table or the exports. Throws LibraryFileError as above, and for an ELF
// file, whose lists it does not read.
StartupCode readStartupCode(const std::string& path);
StartupCode parseStartupCode(std::span<const unsigned char> image);

// "ELF 64-bit x86-64", "PE32 x86", "PE32+ x86-64", ...
std::string formatName(const LibraryFile& file);
// Every name exported, sorted, each once.
std::vector<std::string> exportedNames(const LibraryFile& file);

// Whether this build can load such a library: its format and machine are this build's own.
bool loadableHere(const LibraryFile& file);
// The kind this build loads, as formatName() names it: "ELF 64-bit x86-64", "PE32 x86", ...
std::string formatLoadedHere();

}  // namespace qnhost
