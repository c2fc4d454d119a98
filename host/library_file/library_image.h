// Bounds-checked little-endian reads from a library image, shared by the ELF and PE readers:
// every read outside the image throws LibraryFileError, whatever offsets the file holds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "library_file/library_file.h"

namespace qnhost::library_image {

[[noreturn]] inline void malformed(const std::string& what) {
    throw LibraryFileError(what);
}

class Bytes {
  public:
    explicit Bytes(std::span<const unsigned char> image) noexcept
        : image(image), textLeft(4 * uint64_t{image.size()} + 65536) {}

    uint64_t size() const noexcept { return image.size(); }
    bool fits(uint64_t offset, uint64_t length) const noexcept {
        return offset <= image.size() && length <= image.size() - offset;
    }
    void require(uint64_t offset, uint64_t length, const char* what) const {
        if (!fits(offset, length)) {
            malformed(std::string(what) + " lies outside the file");
        }
    }

    uint8_t u8(uint64_t offset) const { return static_cast<uint8_t>(read(offset, 1)); }
    uint16_t u16(uint64_t offset) const { return static_cast<uint16_t>(read(offset, 2)); }
    uint32_t u32(uint64_t offset) const { return static_cast<uint32_t>(read(offset, 4)); }
    uint64_t u64(uint64_t offset) const { return read(offset, 8); }
    // A 4- or 8-byte word, as the format's class says.
    uint64_t word(uint64_t offset, bool wide) const { return wide ? u64(offset) : u32(offset); }

    // The NUL-terminated text at offset; the NUL must come before `end` and the image's end.
    // Names are read once each in a sound file, so all of them together are bounded by a
    // multiple of its size: a damaged one that points many entries at one long text fails
    // instead of growing without end.
    std::string text(uint64_t offset, uint64_t end, const char* what) const {
        end = std::min<uint64_t>(end, image.size());
        for (uint64_t at = offset; at < end; ++at) {
            if (image[at] == 0) {
                if (at - offset > textLeft) {
                    malformed("its names add up to more than the file holds");
                }
                textLeft -= at - offset;
                return std::string(reinterpret_cast<const char*>(image.data() + offset),
                                   at - offset);
            }
        }
        malformed(std::string(what) + " is not terminated inside the file");
    }

  private:
    uint64_t read(uint64_t offset, unsigned length) const {
        require(offset, length, "a table entry");
        uint64_t value = 0;
        for (unsigned i = 0; i < length; ++i) {
            value |= uint64_t{image[offset + i]} << (8 * i);
        }
        return value;
    }

    std::span<const unsigned char> image;
    mutable uint64_t textLeft;
};

// The sum of two file values, or an error where it would wrap.
inline uint64_t add(uint64_t a, uint64_t b, const char* what) {
    if (b > UINT64_MAX - a) {
        malformed(std::string(what) + " lies outside the file");
    }
    return a + b;
}

LibraryFile parseElf(const Bytes& bytes);
LibraryFile parsePe(const Bytes& bytes, ImageLayout layout);
// Unsorted; names as the file holds them.
std::vector<FunctionSymbol> parseElfSymbols(const Bytes& bytes);
std::vector<FunctionSymbol> parsePeSymbols(const Bytes& bytes);
// Entries in list order, their functions not yet named.
StartupCode parsePeStartup(const Bytes& bytes);

}  // namespace qnhost::library_image
