/*
 * Rewrites the chunks that libsndfile puts before the sample data of a float WAV or RF64 image,
 * and reads the data size such a header promises. extendFloatFormatChunk walks the chunks from
 * offset 12 up to "data". It turns any PEAK chunk into zeroed padding, then rebuilds the format
 * chunk in its 18-byte form. The room comes from the padding beside it, so the bytes before the
 * data keep their total length. The file versions read the start of the file and, for the rewrite,
 * write the changed bytes back at offset 0.
 */
#include "audio/wav_header.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include "file_names.h"

namespace qnhost {

namespace {

constexpr uint16_t kFloatFormat = 3;
constexpr uint16_t kExtensibleFormat = 0xfffe;
constexpr uint32_t kExtendedFormatSize = 18;
constexpr size_t kHeaderBytes = 256;  // libsndfile's chunks before the data fit in far less

// Little-endian: bytes 01 00 00 00 give 1. The caller keeps at + 4 within the span.
uint32_t u32(std::span<const unsigned char> bytes, size_t at) {
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
}
uint16_t u16(std::span<const unsigned char> bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
// Appends low byte first, as every RIFF number is stored.
void put32(std::vector<unsigned char>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<unsigned char>(value >> shift));
    }
}
void putTag(std::vector<unsigned char>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}
// Compares four bytes at `at`; the caller makes sure they lie within the span.
bool tagIs(std::span<const unsigned char> bytes, size_t at, const char* tag) {
    return std::memcmp(bytes.data() + at, tag, 4) == 0;
}

// The 18-byte float chunk from the first 16 bytes of a format chunk (channels, rate, byte
// rate, alignment, bits per sample), with an empty extension.
void putExtendedFormat(std::vector<unsigned char>& out, std::span<const unsigned char> old) {
    putTag(out, "fmt ");
    put32(out, kExtendedFormatSize);
    out.push_back(kFloatFormat & 0xff);
    out.push_back(kFloatFormat >> 8);
    // Bytes 2 to 15 of the old body (channels through bits per sample) keep their layout in both
    // the 16- and 40-byte forms; only the format code before them is replaced. With the tag and
    // size, the new chunk is 26 bytes.
    out.insert(out.end(), old.begin() + 2, old.begin() + 16);
    out.insert(out.end(), {0, 0});
}

}  // namespace

bool extendFloatFormatChunk(std::span<unsigned char> header) {
    if (header.size() < 12 || !(tagIs(header, 0, "RIFF") || tagIs(header, 0, "RF64")) ||
        !tagIs(header, 8, "WAVE")) {
        return false;
    }
    // The chunks before the data, as {offset, size}.
    std::vector<std::pair<size_t, uint32_t>> chunks;
    // Chunk bodies of odd size are followed by one pad byte: a fmt chunk at 12 with size 16 puts
    // the next chunk at 36. Sizes larger than the whole image end the walk with false, which keeps
    // `at` from running far past it.
    for (size_t at = 12; at + 8 <= header.size() && !tagIs(header, at, "data");) {
        const uint32_t size = u32(header, at + 4);
        if (size > header.size()) {
            return false;
        }
        chunks.emplace_back(at, size);
        at += 8 + size + (size & 1);
    }
    for (const auto& [at, size] : chunks) {
        // Only a PEAK chunk lying wholly in the image is blanked; its length stays, so nothing
        // after it moves.
        if (tagIs(header, at, "PEAK") && at + 8 + size <= header.size()) {
            std::memcpy(header.data() + at, "PAD ", 4);
            std::fill_n(header.begin() + static_cast<std::ptrdiff_t>(at + 8), size, 0);
        }
    }
    const auto format = std::find_if(chunks.begin(), chunks.end(), [&](const auto& chunk) {
        return tagIs(header, chunk.first, "fmt ");
    });
    if (format == chunks.end() || format->first + 8 + format->second > header.size()) {
        return false;
    }
    const std::span<const unsigned char> body = header.subspan(format->first + 8, format->second);
    std::vector<unsigned char> rewritten;
    size_t end = 0;
    // In the extensible form the subformat GUID starts at body offset 24, and its first two bytes
    // hold the float code.
    if (format->second == 40 && u16(body, 0) == kExtensibleFormat &&
        u16(body, 24) == kFloatFormat) {
        // 48 bytes: the 26 of the new chunk and 22 of padding.
        putExtendedFormat(rewritten, body);
        putTag(rewritten, "JUNK");
        put32(rewritten, 14);
        rewritten.resize(rewritten.size() + 14, 0);
        // The old chunk spans 8 + 40 = 48 bytes; its replacement is 26 for fmt plus 8 + 14 for
        // JUNK, also 48.
        end = format->first + 48;
    } else if (format->second == 16 && u16(body, 0) == kFloatFormat) {
        // Two bytes more for the format chunk, two fewer in the padding chunk that follows it
        // (after the fact chunk, if any); the chunks between move by two.
        const auto padding = std::find_if(format + 1, chunks.end(), [&](const auto& chunk) {
            return (tagIs(header, chunk.first, "PAD ") || tagIs(header, chunk.first, "JUNK")) &&
                   chunk.second >= 2 && chunk.second % 2 == 0;
        });
        if (padding == chunks.end()) {
            return false;
        }
        putExtendedFormat(rewritten, body);
        // Where the old 16-byte format chunk ends; anything from here to the padding (such as
        // fact) is copied two bytes later. Example: fmt at 12, fact at 36 (12 bytes), PAD at 48 of
        // size N: rewritten is 26 + 12 + 8 + N − 2 = 44 + N, as is end − 12.
        const size_t between = format->first + 8 + 16;
        rewritten.insert(rewritten.end(), header.begin() + static_cast<std::ptrdiff_t>(between),
                         header.begin() + static_cast<std::ptrdiff_t>(padding->first));
        putTag(rewritten, "PAD ");
        put32(rewritten, padding->second - 2);
        rewritten.resize(rewritten.size() + padding->second - 2, 0);
        end = padding->first + 8 + padding->second;
    } else {
        return false;
    }
    // The rewritten bytes must cover exactly the span they replace, or the data chunk would move;
    // otherwise the rebuilt bytes are not copied in.
    if (rewritten.size() != end - format->first) {
        return false;
    }
    std::copy(rewritten.begin(), rewritten.end(),
              header.begin() + static_cast<std::ptrdiff_t>(format->first));
    return true;
}

std::optional<uint64_t> promisedDataBytes(std::span<const unsigned char> header) {
    if (header.size() < 12 || !(tagIs(header, 0, "RIFF") || tagIs(header, 0, "RF64")) ||
        !tagIs(header, 8, "WAVE")) {
        return std::nullopt;
    }
    std::optional<uint64_t> wide;  // RF64's ds64: riff size, then data size, 64 bits each
    for (size_t at = 12; at + 8 <= header.size();) {
        const uint32_t size = u32(header, at + 4);
        // The ds64 body starts at at + 8 with the RIFF size; the data size is the next 8 bytes, at
        // at + 16, and the check keeps both halves within the image.
        if (tagIs(header, at, "ds64") && at + 8 + 16 <= header.size()) {
            wide = uint64_t{u32(header, at + 16)} | uint64_t{u32(header, at + 20)} << 32;
        }
        if (tagIs(header, at, "data")) {
            // 0xFFFFFFFF in the data chunk means "see ds64"; without a ds64 chunk, that value
            // itself is returned.
            return size == 0xFFFFFFFFu && wide ? *wide : uint64_t{size};
        }
        if (size > header.size()) {
            return std::nullopt;  // a chunk before the data that the header does not hold
        }
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

std::optional<uint64_t> promisedDataBytesOf(const std::string& path) {
    std::ifstream file(platform::filePath(path), std::ios::binary);
    std::array<unsigned char, 4096> header{};
    file.read(reinterpret_cast<char*>(header.data()), header.size());
    // A missing or short file reads fewer bytes; with fewer than 12, promisedDataBytes answers
    // nothing.
    return promisedDataBytes(std::span(header.data(), static_cast<size_t>(file.gcount())));
}

std::optional<std::string> extendFloatFormatChunkOf(const std::string& path) {
    std::fstream file(platform::filePath(path), std::ios::in | std::ios::out | std::ios::binary);
    std::array<unsigned char, kHeaderBytes> header{};
    file.read(reinterpret_cast<char*>(header.data()), header.size());
    const auto got = static_cast<size_t>(file.gcount());
    if (got == 0) {
        return "cannot read back its header";
    }
    // A file shorter than the buffer leaves eof and fail set after the read, which would make the
    // seek and write below fail.
    file.clear();
    if (!extendFloatFormatChunk(std::span(header.data(), got))) {
        return std::nullopt;  // another layout: left as libsndfile wrote it
    }
    file.seekp(0);
    // Only the bytes read are written back, so the file's length does not change.
    file.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(got));
    file.flush();
    if (!file) {
        return "cannot rewrite its header";
    }
    return std::nullopt;
}

}  // namespace qnhost
