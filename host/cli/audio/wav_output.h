// Mono 32-bit float WAV output (nothing clipped; 1.0 is 10 volts on the host scale) of a
// length known before the first sample: a regular file is written through libsndfile, as RF64
// once the data outgrows the 32-bit sizes of a WAV header; standard output, FIFOs and devices
// get the header first, sizes included, and then the samples as they come.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/sample_sink.h"

namespace qnhost {

class WavOutput : public SampleSink {
  public:
    // Completes the output; throws HostError when it cannot, or when fewer or more samples
    // came than announced.
    virtual void commit() = 0;
};

// Bytes of sample data a WAV header can announce, leaving room for the header's own chunks.
constexpr uint64_t kWavDataLimit = 0xFFFFFFFFull - 4096;
constexpr int kBytesPerSample = 4;

inline bool needsRf64(int64_t frames) {
    return static_cast<uint64_t>(frames) * kBytesPerSample > kWavDataLimit;
}

// Opens the output `argument` names; throws HostError (naming `option`) when it cannot be
// opened or the file would not fit on its disk.
std::unique_ptr<WavOutput> openWavOutput(const std::string& argument, int sampleRate,
                                         int64_t frames, const std::string& option);

}  // namespace qnhost
