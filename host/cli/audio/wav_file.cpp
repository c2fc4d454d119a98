#include "audio/wav_file.h"

#include <sndfile.h>

#include <filesystem>

#include "plugin_library.h"

namespace qnhost {

WavReader::WavReader(const std::string& path) : filePath(path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        throw HostError(path + ": no such file");
    }
    SF_INFO info{};
    file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        throw HostError(path + ": not a readable audio file (" + sf_strerror(nullptr) + ")");
    }
    rate = info.samplerate;
    frameCount = info.frames;
    channelCount = info.channels;
}

WavReader::~WavReader() {
    if (file != nullptr) {
        sf_close(file);
    }
}

int64_t WavReader::read(float* samples, int64_t count) {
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

WavFileWriter::WavFileWriter(std::unique_ptr<OutputFile> file_, int sampleRate, int64_t frames)
    : output(std::move(file_)), announced(frames) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = (needsRf64(frames) ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_FLOAT;
    file = sf_open_fd(output->descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr) {
        throw HostError("cannot write " + output->target().argument + ": " + sf_strerror(nullptr));
    }
}

WavFileWriter::~WavFileWriter() {
    if (file != nullptr) {
        sf_close(file);
    }
}

void WavFileWriter::write(const float* samples, int64_t count) {
    if (sf_writef_float(file, samples, count) != count) {
        throw HostError("cannot write " + output->target().argument + ": " + sf_strerror(file));
    }
    written += count;
}

void WavFileWriter::commit() {
    const int status = sf_close(file);
    file = nullptr;
    if (status != 0) {
        throw HostError("cannot write " + output->target().argument + ": " +
                        sf_error_number(status));
    }
    if (written != announced) {
        throw HostError("cannot write " + output->target().argument + ": " +
                        std::to_string(written) + " samples came, " + std::to_string(announced) +
                        " were announced");
    }
    output->commit();
}

}  // namespace qnhost
