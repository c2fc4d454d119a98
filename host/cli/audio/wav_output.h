// 32-bit float WAV output of one or more channels (nothing clipped; 1.0 is 10 volts on the host
// scale) of a length known before the first sample, written by libsndfile, as RF64 once the data
// outgrows the 32-bit sizes of a WAV header. libsndfile seeks back to complete a header, so it
// writes into a temporary file: beside a regular file, which it then replaces; in the temporary
// folder for standard output, FIFOs and devices, to which the complete file is then copied.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/sample_sink.h"

namespace qnhost {

class WavOutput : public SampleSink {
  public:
    // write() takes frames: one sample of each channel in turn.
    // Completes the output with the frames written, which may be fewer than announced (an
    // input that ended early); throws HostError when it cannot, or when more came.
    virtual void commit() = 0;
};

// Bytes of sample data a WAV header can announce, leaving room for the header's own chunks.
constexpr uint64_t kWavDataLimit = 0xFFFFFFFFull - 4096;
constexpr int kBytesPerSample = 4;

inline bool needsRf64(int64_t frames, int channels = 1) {
    return static_cast<uint64_t>(frames) * static_cast<uint64_t>(channels) * kBytesPerSample >
           kWavDataLimit;
}

// How sure the length of a run is: known, or at most what a streamed input's header promised.
enum class RunLength { kKnown, kPromised };

// Opens the output `argument` names; throws HostError (naming `option`) when it cannot be
// opened or, for a known length, when the file (or its temporary copy) would not fit on its
// disk. A promised length is not held against the disk: a pipe's writer often promises far
// more than it sends.
std::unique_ptr<WavOutput> openWavOutput(const std::string& argument, int sampleRate,
                                         int64_t frames, const std::string& option,
                                         int channels = 1, RunLength length = RunLength::kKnown);

}  // namespace qnhost
