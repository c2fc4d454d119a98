// Streams sample sources through one instance in host-sized blocks, as the hosts' shared
// routine does (session/instance_stream.h): the inputs read from audio files, memory or held
// at constant volts or values, the outputs written to sinks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "audio/sample_sink.h"
#include "audio/wav_file.h"
#include "pin_value.h"
#include "session/plugin_session.h"

namespace qnhost {

struct InputSource {
    const PinInfo* pin = nullptr;
    double constantVolts = 0.0;       // used when neither of the two below is set
    std::unique_ptr<WavReader> file;  // streaming from a file, its samples mapped to volts:
    double gainVolts = 10.0;          //   volts = sample * gainVolts + offsetVolts
    double offsetVolts = 0.0;         //   (by default sample 1.0 is 10 volts, as on the host)
    std::vector<float> generated;     // streaming from memory, host scale
    std::optional<PinValue> value;    // for a value pin: written into its variable instead
    bool streams() const noexcept { return file != nullptr || !generated.empty(); }
};

// Where a run's outputs go: the blocks of `pins`, in that order, as the channels of one sink,
// which is given frames of one sample per channel.
struct OutputRoute {
    std::vector<const PinInfo*> pins;
    SampleSink* sink = nullptr;
};

struct RunSettings {
    int32_t blockSize = 512;
    int sampleRate = 44100;
    int64_t frames = 0;
    bool showProgress = false;  // a percentage on stderr
};

struct RunReport {
    int64_t samples = 0;
    int64_t blocks = 0;
    int64_t processCalls = 0;
    int32_t sleepRequests = 0;
    double seconds = 0.0;
};

// Every input of the plug-in must have a source.
RunReport streamThrough(const PluginSession& session, std::vector<InputSource>& inputs,
                        const RunSettings& settings, std::span<const OutputRoute> outputs);

// One line: samples, blocks, process calls, sleep requests and time.
std::string describeRun(const RunReport& report, int sampleRate);

}  // namespace qnhost
