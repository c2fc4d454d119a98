/*
 * Identifies a library file by its magic bytes and summarises it. readLibraryFile refuses files
 * over 1 GiB, reads the rest into memory and passes the bytes to parseLibraryFile, which sends ELF
 * and PE images to the library_image parsers. formatName and exportedNames turn the parsed
 * LibraryFile into text.
 */
#include "plugin/library_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "plugin/library_image.h"

namespace qnhost {

namespace {

// No plug-in comes near this; a larger file is refused before it is read into memory.
constexpr uintmax_t kMaxFileSize = uintmax_t{1} << 30;

// ELF and PE number the same processor differently, so the table holds both codes and the file's
// format picks which one to match. An unlisted code prints as its number.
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

}  // namespace

LibraryFile parseLibraryFile(std::span<const unsigned char> image, ImageLayout layout) {
    const library_image::Bytes bytes(image);
    // The literal is split so that the hex escape cannot swallow the following 'E', which is
    // itself a hex digit.
    if (bytes.fits(0, 4) && std::memcmp(image.data(),
                                        "\x7f"
                                        "ELF",
                                        4) == 0) {
        return library_image::parseElf(bytes);
    }
    if (bytes.fits(0, 2) && image[0] == 'M' && image[1] == 'Z') {
        // The "MZ" check only selects the PE parser; parsePe is what judges the rest of the image.
        return library_image::parsePe(bytes, layout);
    }
    throw LibraryFileError("it is neither an ELF nor a PE file");
}

LibraryFile readLibraryFile(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    // The size is checked before any reading, so an oversized file is never loaded.
    const uintmax_t size = fs::file_size(path, error);
    if (error) {
        throw LibraryFileError("cannot read " + path + ": " + error.message());
    }
    if (size > kMaxFileSize) {
        throw LibraryFileError(path + " is too large to be a plug-in library");
    }
    std::ifstream file(path, std::ios::binary);
    std::vector<unsigned char> image;
    image.reserve(static_cast<size_t>(size));
    image.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // Reading to the end sets both eofbit and failbit, so only a failure without end of file
    // counts as a read error.
    if (!file && !file.eof()) {
        throw LibraryFileError("cannot read " + path);
    }
    try {
        return parseLibraryFile(image);
    } catch (const LibraryFileError& damaged) {
        // The parser's message is prefixed with the path.
        throw LibraryFileError(path + " is not a readable library: " + damaged.what());
    }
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

std::vector<std::string> exportedNames(const LibraryFile& file) {
    std::vector<std::string> names;
    for (const LibraryExport& entry : file.exports) {
        // Exports without a name are left out; the rest are sorted and made unique.
        if (!entry.name.empty()) {
            names.push_back(entry.name);
        }
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

}  // namespace qnhost
