/*
 * Writes a one-channel 32-bit float WAV or RF64 stream straight to an output that cannot seek. The
 * constructor builds the whole header from the announced frame count and sends it before any
 * sample. write() turns samples into little-endian bytes in a buffer that goes out at 64 KiB.
 * commit() requires the announced count to have arrived, sends the rest and commits the output.
 * The calls must come in that order.
 */
#include "audio/wav_stream_writer.h"

#include <array>
#include <bit>
#include <span>
#include <string>

#include "plugin_library.h"

namespace qnhost {

namespace {

constexpr size_t kFlushBytes = 1 << 16;
constexpr uint16_t kIeeeFloat = 3;

// A header, assembled byte by byte in little-endian order.
class Header {
  public:
    // Writes the four characters without the string's terminating null.
    Header& tag(const char (&fourCharacters)[5]) {
        for (int i = 0; i < 4; ++i) {
            bytes[size++] = static_cast<unsigned char>(fourCharacters[i]);
        }
        return *this;
    }
    template <typename Unsigned>
    Header& number(Unsigned value) {
        for (size_t i = 0; i < sizeof(Unsigned); ++i) {
            bytes[size++] = static_cast<unsigned char>(value >> (8 * i));
        }
        return *this;
    }
    // One channel, so the block alignment is one 4-byte sample and the byte rate is four times the
    // rate: 48000 Hz gives 192000.
    Header& format(int sampleRate) {
        const auto rate = static_cast<uint32_t>(sampleRate);
        tag("fmt ").number(uint32_t{16}).number(kIeeeFloat).number(uint16_t{1}).number(rate);
        return number(rate * kBytesPerSample)
            .number(uint16_t{kBytesPerSample})
            .number(uint16_t{32});
    }
    std::span<const unsigned char> data() const { return {bytes.data(), size}; }

  private:
    std::array<unsigned char, 96> bytes{};
    size_t size = 0;
};

}  // namespace

WavStreamWriter::WavStreamWriter(std::unique_ptr<OutputFile> file, int sampleRate, int64_t frames)
    : output(std::move(file)), announced(frames) {
    const uint64_t data = static_cast<uint64_t>(frames) * kBytesPerSample;
    Header out;
    if (!needsRf64(frames)) {
        // RIFF size: "WAVE", fmt (8 + 16), fact (8 + 4), the data chunk's header and data.
        out.tag("RIFF").number(static_cast<uint32_t>(4 + 24 + 12 + 8 + data)).tag("WAVE");
        out.format(sampleRate);
        out.tag("fact").number(uint32_t{4}).number(static_cast<uint32_t>(frames));
        out.tag("data").number(static_cast<uint32_t>(data));
    } else {
        // The 32-bit sizes say "see ds64", which holds the real ones.
        out.tag("RF64").number(0xFFFFFFFFu).tag("WAVE");
        // ds64's body is 28 bytes: RIFF size, data size and sample count (8 each), then a 4-byte
        // table count of zero. The RIFF size counts "WAVE", ds64 (8 + 28), fmt (24) and the data
        // chunk's header; there is no fact chunk here.
        out.tag("ds64").number(uint32_t{28}).number(uint64_t{4 + 36 + 24 + 8 + data});
        out.number(data).number(static_cast<uint64_t>(frames)).number(uint32_t{0});
        out.format(sampleRate);
        out.tag("data").number(0xFFFFFFFFu);
    }
    output->write(out.data().data(), out.data().size());
    // The buffer is emptied only after a write takes it to 64 KiB or beyond, so it briefly holds
    // more than the threshold.
    pending.reserve(kFlushBytes + 4096);
}

void WavStreamWriter::write(const float* samples, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        // Shifting the bits rather than copying memory gives little-endian bytes on any host:
        // 1.0f, bits 0x3F800000, becomes 00 00 80 3F.
        const auto bits = std::bit_cast<uint32_t>(samples[i]);
        for (int shift = 0; shift < 32; shift += 8) {
            pending.push_back(static_cast<unsigned char>(bits >> shift));
        }
    }
    written += count;
    if (pending.size() >= kFlushBytes) {
        flush();
    }
}

void WavStreamWriter::flush() {
    output->write(pending.data(), pending.size());
    pending.clear();
}

void WavStreamWriter::commit() {
    // The header already sent promised `announced` samples, so any other count throws before the
    // last buffered bytes go out and before the output is committed.
    if (written != announced) {
        throw HostError("cannot write " + output->target().argument + ": " +
                        std::to_string(written) + " samples came, " + std::to_string(announced) +
                        " were announced");
    }
    flush();
    output->commit();
}

}  // namespace qnhost
