#include "audio/audio_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "session/instance_stream.h"
#include "session/volts.h"

namespace qnhost {

namespace {

void mapToVolts(const InputSource& input, float* block, int64_t count) {
    const double scale = input.gainVolts / kVoltsPerUnit;
    const double shift = input.offsetVolts / kVoltsPerUnit;
    for (int64_t i = 0; i < count; ++i) {
        block[i] = static_cast<float>(static_cast<double>(block[i]) * scale + shift);
    }
}

// The run's inputs read from files or memory into the host's blocks; its outputs written to
// the sinks, interleaved where a sink takes several.
class SourcesAndSinks final : public StreamIo {
  public:
    SourcesAndSinks(std::vector<InputSource>& inputs, std::span<const OutputRoute> routes,
                    const InstanceStream& stream, const RunSettings& settings)
        : routes(routes), stream(stream), settings(settings) {
        for (InputSource& input : inputs) {
            const auto slot = static_cast<size_t>(input.pin->slot);
            bySlot.resize(std::max(bySlot.size(), slot + 1), nullptr);
            bySlot[slot] = &input;
        }
        // One frame buffer per route of several channels.
        for (const OutputRoute& route : routes) {
            frames.emplace_back(route.pins.size() > 1
                                    ? route.pins.size() * static_cast<size_t>(settings.blockSize)
                                    : 0);
        }
    }

    float* inputSamples(int32_t slot, int64_t from, std::span<float> block) override {
        InputSource& input = *bySlot[static_cast<size_t>(slot)];
        const auto count = static_cast<int64_t>(block.size());
        if (input.file != nullptr) {
            const int64_t got = input.file->read(block.data(), count);
            mapToVolts(input, block.data(), got);
            std::fill(block.begin() + got, block.end(), 0.0f);
        } else {
            std::copy_n(input.generated.begin() + from, count, block.begin());
        }
        return block.data();
    }

    void blockDone(int64_t from, int32_t count) override {
        for (size_t r = 0; r < routes.size(); ++r) {
            const OutputRoute& route = routes[r];
            if (route.pins.size() == 1) {
                route.sink->write(stream.outputBlock(route.pins.front()->slot).data(), count);
                continue;
            }
            const size_t channels = route.pins.size();
            for (size_t c = 0; c < channels; ++c) {
                const std::span<const float> block = stream.outputBlock(route.pins[c]->slot);
                for (int32_t i = 0; i < count; ++i) {
                    frames[r][static_cast<size_t>(i) * channels + c] =
                        block[static_cast<size_t>(i)];
                }
            }
            route.sink->write(frames[r].data(), count);
        }
        ++blocks;
        if (settings.showProgress) {
            const int percent = static_cast<int>((from + count) * 100 / settings.frames);
            if (percent != lastPercent) {
                std::fprintf(stderr, "\r%3d%%", percent);
                lastPercent = percent;
            }
        }
    }

    int64_t blocksDone() const noexcept { return blocks; }

  private:
    std::vector<InputSource*> bySlot;
    std::span<const OutputRoute> routes;
    const InstanceStream& stream;
    const RunSettings& settings;
    std::vector<std::vector<float>> frames;
    int64_t blocks = 0;
    int lastPercent = -1;
};

}  // namespace

RunReport streamThrough(const PluginSession& session, std::vector<InputSource>& inputs,
                        const RunSettings& settings, std::span<const OutputRoute> outputs) {
    if (session.outputs().empty()) {
        throw HostError(session.label() + " has no output pin");
    }
    InstanceStream stream(session.openInstance(settings.sampleRate, settings.blockSize),
                          settings.blockSize);
    StreamRun run;
    run.frames = settings.frames;
    for (const InputSource& input : inputs) {
        if (input.streams()) {
            run.streamed.push_back(input.pin->slot);
        } else {
            run.held.push_back({input.pin->slot,
                                input.value ? 0.0f : voltsToSample(input.constantVolts),
                                input.value});
        }
    }
    SourcesAndSinks io(inputs, outputs, stream, settings);

    RunReport report;
    const auto started = std::chrono::steady_clock::now();
    report.processCalls = stream.run(run, io);
    if (settings.showProgress) {
        std::fputs("\r    \r", stderr);
    }
    report.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    report.samples = settings.frames;
    report.blocks = io.blocksDone();
    report.sleepRequests = stream.module().sleepRequests();
    return report;
}

namespace {

// "1 block", "2 blocks".
std::string counted(long long count, const char* thing) {
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

}  // namespace

std::string describeRun(const RunReport& report, int sampleRate) {
    char timing[64];
    const double audioSeconds = static_cast<double>(report.samples) / sampleRate;
    std::snprintf(timing, sizeof timing, "%.1f ms (%.0fx real time)", report.seconds * 1000.0,
                  report.seconds > 0 ? audioSeconds / report.seconds : 0.0);
    return counted(report.samples, "sample") + " in " + counted(report.blocks, "block") + ", " +
           counted(report.processCalls, "process call") + ", " +
           counted(report.sleepRequests, "sleep request") + ", " + timing;
}

}  // namespace qnhost
