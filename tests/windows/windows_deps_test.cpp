// The libraries qnhost links on Windows, as cross-built for this target: libsndfile writes and
// reads 32-bit float WAV files, and CLI11 parses a command line.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <windows.h>

#include <CLI/CLI.hpp>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A folder of its own under the temporary folder, removed with everything in it.
class ScratchFolder {
  public:
    ScratchFolder()
        : folder(fs::temp_directory_path() / ("qn-wav-" + std::to_string(GetCurrentProcessId()))) {
        fs::create_directories(folder);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    const fs::path& path() const { return folder; }

  private:
    fs::path folder;
};

// sf_open takes a path in the ANSI code page; a wide path reaches every name.
SNDFILE* openWav(const fs::path& path, int mode, SF_INFO* info) {
    return sf_wchar_open(path.c_str(), mode, info);
}

std::vector<unsigned char> fileBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

uint32_t littleEndian32(const std::vector<unsigned char>& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t{bytes[at + 3]} << 24;
}

uint16_t littleEndian16(const std::vector<unsigned char>& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

struct Chunk {
    size_t at = 0;  // start of the chunk's contents
    uint32_t size = 0;
};

// The first chunk with this id in a RIFF file, read from the bytes themselves.
Chunk findChunk(const std::vector<unsigned char>& bytes, const char (&id)[5]) {
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = littleEndian32(bytes, at + 4);
        if (std::memcmp(bytes.data() + at, id, 4) == 0) {
            return {at + 8, size};
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

constexpr int kRate = 48000;
constexpr int kChannels = 2;
// Interleaved frames as the host scale allows them: beyond ±1, signed zeros, the smallest
// subnormal, the largest finite value.
const std::array<float, 12> kSamples = {0.0f,
                                        -0.0f,
                                        1.0f,
                                        -1.0f,
                                        1.5f,
                                        -2.25f,
                                        0.1f,
                                        std::numeric_limits<float>::denorm_min(),
                                        std::numeric_limits<float>::max(),
                                        -std::numeric_limits<float>::max(),
                                        0.333333343f,
                                        -7.0e-6f};
constexpr sf_count_t kFrames = static_cast<sf_count_t>(std::size(kSamples)) / kChannels;

void writeFloatWav(const fs::path& path) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = kChannels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = openWav(path, SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(sf_writef_float(file, kSamples.data(), kFrames), kFrames);
    EXPECT_EQ(sf_close(file), 0);
}

TEST(WindowsWav, FloatSamplesComeBackBitForBit) {
    const ScratchFolder scratch;
    // A name beyond the ANSI code page: the path must reach the file system as written.
    const fs::path path = scratch.path() / fs::path(u8"curve \u00fc\u03a9.wav");
    writeFloatWav(path);
    ASSERT_TRUE(fs::exists(path));

    SF_INFO info{};
    SNDFILE* file = openWav(path, SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.samplerate, kRate);
    EXPECT_EQ(info.channels, kChannels);
    EXPECT_EQ(info.frames, kFrames);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    std::array<float, kSamples.size()> read{};
    EXPECT_EQ(sf_readf_float(file, read.data(), kFrames), kFrames);
    sf_close(file);
    for (size_t i = 0; i < kSamples.size(); ++i) {
        EXPECT_EQ(std::bit_cast<uint32_t>(read[i]), std::bit_cast<uint32_t>(kSamples[i]))
            << "sample " << i;
    }

    // The file itself, read without libsndfile: a RIFF WAVE file of IEEE floats whose data
    // chunk holds the samples as little-endian words.
    const std::vector<unsigned char> bytes = fileBytes(path);
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
    EXPECT_EQ(littleEndian32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(std::memcmp(bytes.data() + 8, "WAVE", 4), 0);
    const Chunk format = findChunk(bytes, "fmt ");
    ASSERT_GE(format.size, 16u);
    constexpr uint16_t kIeeeFloat = 3;
    constexpr uint16_t kExtensible = 0xFFFE;
    const uint16_t tag = littleEndian16(bytes, format.at);
    EXPECT_TRUE(tag == kIeeeFloat || tag == kExtensible) << "format tag " << tag;
    if (tag == kExtensible) {
        ASSERT_GE(format.size, 26u);
        EXPECT_EQ(littleEndian16(bytes, format.at + 24), kIeeeFloat);  // the sub-format
    }
    EXPECT_EQ(littleEndian16(bytes, format.at + 2), kChannels);
    EXPECT_EQ(littleEndian32(bytes, format.at + 4), static_cast<uint32_t>(kRate));
    EXPECT_EQ(littleEndian16(bytes, format.at + 14), 32);
    const Chunk data = findChunk(bytes, "data");
    ASSERT_EQ(data.size, sizeof kSamples);
    ASSERT_LE(data.at + data.size, bytes.size());
    for (size_t i = 0; i < kSamples.size(); ++i) {
        EXPECT_EQ(littleEndian32(bytes, data.at + 4 * i), std::bit_cast<uint32_t>(kSamples[i]))
            << "sample " << i;
    }
}

TEST(WindowsWav, FilesThatAreNoAudioAreRefused) {
    const ScratchFolder scratch;
    const fs::path good = scratch.path() / "good.wav";
    writeFloatWav(good);
    const std::vector<unsigned char> wav = fileBytes(good);

    const fs::path text = scratch.path() / "text.wav";
    std::ofstream(text) << "not audio at all, just some words in a file\n";
    const fs::path truncated = scratch.path() / "truncated.wav";
    std::ofstream(truncated, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), 20);

    for (const fs::path& path : {scratch.path() / "missing.wav", text, truncated}) {
        SF_INFO info{};
        SNDFILE* file = openWav(path, SFM_READ, &info);
        EXPECT_EQ(file, nullptr) << path.string();
        EXPECT_STRNE(sf_strerror(nullptr), "") << path.string();
        if (file != nullptr) {
            sf_close(file);
        }
    }
}

TEST(WindowsCommandLine, SubcommandOptionsAreParsedAndCheckedNumbersRefused) {
    CLI::App app{"qnhost"};
    app.require_subcommand(1);
    CLI::App* process = app.add_subcommand("process");
    int block = 0;
    std::vector<std::string> inputs;
    process->add_option("--block", block)->check(CLI::Range(1, 1 << 20));
    process->add_option("--in", inputs);

    app.parse("process --block 256 --in control=in.wav", false);
    EXPECT_EQ(block, 256);
    EXPECT_EQ(inputs, std::vector<std::string>{"control=in.wav"});

    EXPECT_THROW(app.parse("process --block 0", false), CLI::ParseError);
    EXPECT_THROW(app.parse("process --block many", false), CLI::ParseError);
}

}  // namespace
