#include "audio/wav_file.h"

#include <sndfile.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include "audio/wav_header.h"
#include "file_names.h"
#include "host_error.h"
#include "platform/sound_file.h"
#include "session/input_file.h"

namespace qnhost {

namespace {

// Bytes per sample of the data formats whose size is fixed; 0 for the others.
int bytesPerSample(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return 1;
        case SF_FORMAT_PCM_16:
            return 2;
        case SF_FORMAT_PCM_24:
            return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 4;
        case SF_FORMAT_DOUBLE:
            return 8;
        default:
            return 0;
    }
}

// libsndfile's words for an error, without the line break that ends some of them (the
// system's own message, on Windows).
std::string soundError(const char* text) {
    std::string words = text != nullptr ? text : "";
    while (!words.empty() &&
           (words.back() == '\n' || words.back() == '\r' || words.back() == ' ')) {
        words.pop_back();
    }
    return words;
}

}  // namespace

WavReader::WavReader(const std::string& path) : filePath(path) {
    if (const std::optional<platform::InputFileCheck> problem = platform::checkInputFile(path)) {
        throw HostError(path + platform::describeInputProblem(*problem));
    }
    SF_INFO info{};
    file = platform::openSoundFile(path, SFM_READ, &info);
    if (file == nullptr) {
        throw HostError(path + ": not a readable audio file (" + soundError(sf_strerror(nullptr)) +
                        ")");
    }
    rate = info.samplerate;
    frameCount = info.frames;
    channelCount = info.channels;
    promised = frameCount;
    // libsndfile cuts a regular file's length to the data it holds; what the header promised
    // is read from the file itself. A stream is read once, by libsndfile alone.
    std::error_code error;
    regularFile = std::filesystem::is_regular_file(platform::filePath(path), error);
    const int frameBytes = bytesPerSample(info.format) * channelCount;
    if (regularFile && frameBytes > 0) {
        if (const std::optional<uint64_t> bytes = promisedDataBytesOf(path)) {
            promised = std::max(frameCount, static_cast<int64_t>(*bytes / frameBytes));
        }
    }
}

WavReader::~WavReader() {
    if (file != nullptr) {
        sf_close(file);
    }
}

int64_t WavReader::read(float* samples, int64_t count) {
    const int64_t got = readFrames(samples, count);
    framesRead += got;
    endedEarly = endedEarly || got < count;
    return got;
}

int64_t WavReader::readFrames(float* samples, int64_t count) {
    if (channelCount == 1) {
        return sf_readf_float(file, samples, count);
    }
    if (interleavedFrames < count) {
        interleaved = std::make_unique<float[]>(static_cast<size_t>(count * channelCount));
        interleavedFrames = count;
    }
    const int64_t got = sf_readf_float(file, interleaved.get(), count);
    for (int64_t i = 0; i < got; ++i) {
        samples[i] = interleaved[static_cast<size_t>(i * channelCount)];
    }
    return got;
}

WavFileWriter::WavFileWriter(std::unique_ptr<TemporaryFile> temporary, OutputTarget where,
                             std::unique_ptr<OutputFile> copyTarget, int sampleRate, int64_t frames,
                             int channels)
    : file(std::move(temporary)),
      target(std::move(where)),
      stream(std::move(copyTarget)),
      announced(frames) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = (needsRf64(frames, channels) ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_FLOAT;
    file->release();
    sound = platform::openSoundFile(file->path(), SFM_WRITE, &info);
    if (sound == nullptr) {
        fail(soundError(sf_strerror(nullptr)));
    }
    // No PEAK chunk: it holds the time of writing, and the same run should give the same file.
    sf_command(sound, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // A run that ends early (its input fell short of what its header promised) may need no
    // RF64 after all: then the file is a plain WAV.
    sf_command(sound, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
}

WavFileWriter::~WavFileWriter() {
    if (sound != nullptr) {
        sf_close(sound);
    }
}

void WavFileWriter::fail(const std::string& reason) const {
    throw HostError("cannot write " + target.argument + ": " + reason);
}

void WavFileWriter::write(const float* samples, int64_t count) {
    if (sf_writef_float(sound, samples, count) != count) {
        fail(soundError(sf_strerror(sound)));
    }
    written += count;
}

void WavFileWriter::commit() {
    const int status = sf_close(sound);
    sound = nullptr;
    if (status != 0) {
        fail(soundError(sf_error_number(status)));
    }
    if (written > announced) {
        fail(std::to_string(written) + " samples came, " + std::to_string(announced) +
             " were announced");
    }
    if (const std::optional<std::string> problem = extendFloatFormatChunkOf(file->path())) {
        fail(*problem);
    }
    if (stream) {
        copyTo(*stream);
        stream->commit();
    } else {
        file->replace(target.path, target.argument);
    }
}

void WavFileWriter::copyTo(OutputFile& out) const {
    std::ifstream in(platform::filePath(file->path()), std::ios::binary);
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (in.gcount() > 0) {
            out.write(buffer.data(), static_cast<size_t>(in.gcount()));
        }
    }
    if (!in.eof()) {
        fail("cannot read back its temporary copy");
    }
}

}  // namespace qnhost
