// A WAV (or RF64) stream for outputs that cannot seek back: standard output, FIFOs, devices.
// The length is known before the first sample, so the header goes out first with its final
// sizes, and the samples follow as they come.
#pragma once

#include <memory>
#include <vector>

#include "audio/wav_output.h"
#include "output/output_file.h"

namespace qnhost {

class WavStreamWriter : public WavOutput {
  public:
    WavStreamWriter(std::unique_ptr<OutputFile> output, int sampleRate, int64_t frames);

    void write(const float* samples, int64_t count) override;
    void commit() override;

  private:
    void flush();

    std::unique_ptr<OutputFile> output;
    std::vector<unsigned char> pending;
    int64_t announced = 0;
    int64_t written = 0;
};

}  // namespace qnhost
