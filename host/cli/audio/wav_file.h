// Audio files through libsndfile. Sample values are the host scale (10 volts is 1.0).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/wav_output.h"
#include "output/output_file.h"

typedef struct sf_private_tag SNDFILE;

namespace qnhost {

class WavReader {
  public:
    // Throws HostError for a missing file or one that libsndfile cannot read.
    explicit WavReader(const std::string& path);
    ~WavReader();
    WavReader(const WavReader&) = delete;
    WavReader& operator=(const WavReader&) = delete;

    const std::string& path() const noexcept { return filePath; }
    int sampleRate() const noexcept { return rate; }
    // The frames to expect: a regular file's header's length, cut to the data the file holds;
    // read from a pipe or a device, the header's length as it stands.
    int64_t frames() const noexcept { return frameCount; }
    int channels() const noexcept { return channelCount; }
    // Reads up to `count` frames of the first channel; answers how many it read, fewer than
    // `count` once the data ends.
    int64_t read(float* samples, int64_t count);

    // Whether the data ended before the header's length: a file cut short, or a stream whose
    // writer could not know its length when it wrote the header (as happens in a pipe).
    bool fellShort() const noexcept { return endedEarly || promised > frameCount; }
    // The header's length, and the frames that arrived when the data fell short.
    int64_t promisedFrames() const noexcept { return promised; }
    int64_t arrivedFrames() const noexcept { return endedEarly ? framesRead : frameCount; }
    // Read from a pipe or a device, whose length is only what the header promises.
    bool streamed() const noexcept { return !regularFile; }

  private:
    int64_t readFrames(float* samples, int64_t count);

    std::string filePath;
    SNDFILE* file = nullptr;
    int rate = 0;
    int64_t frameCount = 0;
    int channelCount = 0;
    int64_t promised = 0;
    bool regularFile = true;
    int64_t framesRead = 0;
    bool endedEarly = false;
    std::unique_ptr<float[]> interleaved;
    int64_t interleavedFrames = 0;
};

// The output file written by libsndfile under a temporary name; commit() puts it in the place
// of the target, or copies it to `stream` when one is given (standard output, FIFOs, devices).
class WavFileWriter : public WavOutput {
  public:
    WavFileWriter(std::unique_ptr<TemporaryFile> file, OutputTarget target,
                  std::unique_ptr<OutputFile> stream, int sampleRate, int64_t frames,
                  int channels = 1);
    ~WavFileWriter() override;

    void write(const float* samples, int64_t count) override;
    void commit() override;

  private:
    [[noreturn]] void fail(const std::string& reason) const;
    void copyTo(OutputFile& out) const;

    std::unique_ptr<TemporaryFile> file;
    OutputTarget target;
    std::unique_ptr<OutputFile> stream;
    SNDFILE* sound = nullptr;
    int64_t announced = 0;
    int64_t written = 0;
};

}  // namespace qnhost
