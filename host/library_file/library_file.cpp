/*
 * Reads plug-in library files from disk, tells ELF from PE by their leading bytes and hands the
 * bytes to the library_image parsers, putting the file's path in front of any parse error.
 * Function symbols are returned sorted by address, size and name with duplicates removed, which
 * functionContaining relies on for its binary search. Start-up entries of PE files are named after
 * the function that holds their address. loadableHere compares a parsed file's format and machine
 * with the kind of library this build itself is.
 */
#include "library_file/library_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>

#include "file_names.h"
#include "library_file/library_image.h"

namespace qnhost {

namespace {

// No plug-in comes near this; a larger file is refused before it is read into memory.
constexpr uintmax_t kMostFileSize = uintmax_t{1} << 30;

// ELF and PE number the same machines differently, so the table column is picked by format; a code
// in neither column falls back to its number, e.g. 8 gives "machine 8".
std::string machineName(const LibraryFile& file) {
    const bool elf = file.format == LibraryFormat::kElf32 || file.format == LibraryFormat::kElf64;
    struct Machine {
        uint16_t elf, pe;
        const char* name;
    };
    static constexpr Machine kMachines[] = {
        {3, 0x14c, "x86"}, {62, 0x8664, "x86-64"}, {40, 0x1c0, "ARM"}, {183, 0xaa64, "ARM64"}};
    for (const Machine& machine : kMachines) {
        if (file.machine == (elf ? machine.elf : machine.pe)) {
            return machine.name;
        }
    }
    return "machine " + std::to_string(file.machine);
}

// memcmp runs only once bytes.fits(0, 4) holds; the literal is split in two so the hex escape \x7f
// does not swallow the E and F that follow, both being hex digits.
bool isElf(const library_image::Bytes& bytes, std::span<const unsigned char> image) {
    return bytes.fits(0, 4) && std::memcmp(image.data(),
                                           "\x7f"
                                           "ELF",
                                           4) == 0;
}

bool isPe(const library_image::Bytes& bytes, std::span<const unsigned char> image) {
    return bytes.fits(0, 2) && image[0] == 'M' && image[1] == 'Z';
}

}  // namespace

// ELF is tried before PE; only the PE parser takes the layout.
LibraryFile parseLibraryFile(std::span<const unsigned char> image, ImageLayout layout) {
    const library_image::Bytes bytes(image);
    if (isElf(bytes, image)) {
        return library_image::parseElf(bytes);
    }
    if (isPe(bytes, image)) {
        return library_image::parsePe(bytes, layout);
    }
    throw LibraryFileError("it is neither an ELF nor a PE file");
}

namespace {

// The whole file, refused before reading when it is larger than any plug-in.
std::vector<unsigned char> readImageFile(const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path file = platform::filePath(path);
    std::error_code error;
    // The error_code form of file_size reports a missing or unreadable file here instead of
    // throwing filesystem_error, so it can be rethrown with the path.
    const uintmax_t size = fs::file_size(file, error);
    if (error) {
        throw LibraryFileError("cannot read " + path + ": " + error.message());
    }
    // The size is checked before any byte is read, so a file over 1 GiB (2^30 bytes) never reaches
    // memory.
    if (size > kMostFileSize) {
        throw LibraryFileError(path + " is too large to be a plug-in library");
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> image;
    image.reserve(static_cast<size_t>(size));
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A stream that failed to open has failbit without eofbit and is refused here rather than
    // answering an empty image.
    if (!in && !in.eof()) {
        throw LibraryFileError("cannot read " + path);
    }
    return image;
}

// Read errors are thrown outside the try and already name the path; only parse errors are wrapped,
// keeping the parser's message as the second argument.
template <class Parse>
auto parseFile(const std::string& path, const Parse& parse) {
    const std::vector<unsigned char> image = readImageFile(path);
    try {
        return parse(image);
    } catch (const LibraryFileError& damaged) {
        throw LibraryFileError(path + " is not a readable library: " + damaged.what(),
                               damaged.what());
    }
}

}  // namespace

LibraryFile readLibraryFile(const std::string& path) {
    return parseFile(path, [](const auto& image) { return parseLibraryFile(image); });
}

std::vector<FunctionSymbol> parseFunctionSymbols(std::span<const unsigned char> image) {
    const library_image::Bytes bytes(image);
    std::vector<FunctionSymbol> symbols;
    if (isElf(bytes, image)) {
        symbols = library_image::parseElfSymbols(bytes);
    } else if (isPe(bytes, image)) {
        symbols = library_image::parsePeSymbols(bytes);
    } else {
        throw LibraryFileError("it is neither an ELF nor a PE file");
    }
    // Sorting by address first puts equal symbols next to each other for std::unique and gives
    // functionContaining the address order its search needs.
    std::sort(symbols.begin(), symbols.end(), [](const auto& a, const auto& b) {
        return std::tie(a.address, a.size, a.name) < std::tie(b.address, b.size, b.name);
    });
    symbols.erase(std::unique(symbols.begin(), symbols.end()), symbols.end());
    return symbols;
}

std::vector<FunctionSymbol> readFunctionSymbols(const std::string& path) {
    return parseFile(path, [](const auto& image) { return parseFunctionSymbols(image); });
}

StartupCode parseStartupCode(std::span<const unsigned char> image) {
    const library_image::Bytes bytes(image);
    if (!isPe(bytes, image)) {
        throw LibraryFileError("its start-up lists are read from PE files only");
    }
    StartupCode code = library_image::parsePeStartup(bytes);
    const std::vector<FunctionSymbol> symbols = parseFunctionSymbols(image);
    for (StartupEntry& entry : code.entries) {
        if (const FunctionSymbol* symbol = functionContaining(symbols, entry.address)) {
            entry.function = symbol->name;
            // An entry inside a function gets its offset appended, e.g. 0x1010 in a function
            // starting at 0x1000 becomes name+0x10.
            if (symbol->address != entry.address) {
                // 24 bytes hold "+0x", up to 16 hex digits and the terminator.
                char offset[24];
                std::snprintf(offset, sizeof offset, "+0x%llx",
                              static_cast<unsigned long long>(entry.address - symbol->address));
                entry.function += offset;
            }
        }
    }
    return code;
}

StartupCode readStartupCode(const std::string& path) {
    return parseFile(path, [](const auto& image) { return parseStartupCode(image); });
}

// Needs symbols sorted by address. Walks back from the last symbol at or below the address; the
// first sized symbol covering it wins, else the nearest unsized one, else null. E.g. symbols
// 0x1000 (size 0x20) and 0x1010 (size 0), address 0x1018: 0x1010 is remembered, then 0x1000 covers
// it and is returned.
const FunctionSymbol* functionContaining(const std::vector<FunctionSymbol>& sorted,
                                         uint64_t address) {
    auto after =
        std::upper_bound(sorted.begin(), sorted.end(), address,
                         [](uint64_t value, const auto& symbol) { return value < symbol.address; });
    const FunctionSymbol* nearestUnsized = nullptr;
    for (auto at = std::make_reverse_iterator(after); at != sorted.rend(); ++at) {
        // at->address is never above the address here, so the unsigned subtraction cannot wrap.
        if (at->size != 0 && address - at->address < at->size) {
            return &*at;
        }
        if (at->size == 0 && nearestUnsized == nullptr) {
            nearestUnsized = &*at;
        }
    }
    return nearestUnsized;
}

std::string formatName(const LibraryFile& file) {
    switch (file.format) {
        case LibraryFormat::kElf32:
            return "ELF 32-bit " + machineName(file);
        case LibraryFormat::kElf64:
            return "ELF 64-bit " + machineName(file);
        case LibraryFormat::kPe32:
            return "PE32 " + machineName(file);
        case LibraryFormat::kPe32Plus:
            return "PE32+ " + machineName(file);
    }
    // Reached only for a format value outside the four enumerators.
    return machineName(file);
}

// Exports without a name are left out; the rest come back sorted, each name once.
std::vector<std::string> exportedNames(const LibraryFile& file) {
    std::vector<std::string> names;
    for (const LibraryExport& entry : file.exports) {
        if (!entry.name.empty()) {
            names.push_back(entry.name);
        }
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

namespace {

// This build's own kind of library.
LibraryFile thisBuild() {
    LibraryFile own;
    constexpr bool wide = sizeof(void*) == 8;
#if defined(_WIN32)
    own.format = wide ? LibraryFormat::kPe32Plus : LibraryFormat::kPe32;
    constexpr uint16_t kX86 = 0x14c, kX8664 = 0x8664, kArm64 = 0xaa64;
#else
    own.format = wide ? LibraryFormat::kElf64 : LibraryFormat::kElf32;
    constexpr uint16_t kX86 = 3, kX8664 = 62, kArm64 = 183;
#endif
#if defined(__x86_64__) || defined(_M_X64)
    own.machine = kX8664;
#elif defined(__i386__) || defined(_M_IX86)
    own.machine = kX86;
#elif defined(__aarch64__)
    own.machine = kArm64;
#endif
    // Each build uses at most one of the three constants; the casts keep the others from being
    // reported as unused.
    static_cast<void>(kX86), static_cast<void>(kX8664), static_cast<void>(kArm64);
    return own;
}

}  // namespace

// Both must match, so a 32-bit x86 ELF is not loadable in a 64-bit x86-64 build.
bool loadableHere(const LibraryFile& file) {
    const LibraryFile own = thisBuild();
    return file.format == own.format && file.machine == own.machine;
}

std::string formatLoadedHere() {
    return formatName(thisBuild());
}

}  // namespace qnhost
