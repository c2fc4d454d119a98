/*
 * Streams one run through a new instance of the session's plug-in. streamThrough splits the inputs
 * into streamed slots and held values for a StreamRun, then hands the InstanceStream a
 * SourcesAndSinks as its StreamIo. Through that object, file inputs are staged and mapped to volts
 * in blockLength, fetched per slot in inputSamples, and the output pins' blocks are written to
 * their sinks in blockDone, which also counts blocks and samples for the RunReport. describeRun
 * turns that report into one line.
 */
#include "audio/audio_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "decimal_numbers.h"
#include "session/instance_stream.h"
#include "session/volts.h"

namespace qnhost {

namespace {

// Works in place: volts = sample * gain + offset, divided by kVoltsPerUnit to reach host scale.
// Only the first `count` samples change, so after a short read the rest of the block keeps what it
// held.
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
        // bySlot is indexed by pin slot and grown to the highest slot seen; slots with no source
        // stay null. It holds pointers into `inputs`, so that vector must stay unchanged while
        // this object lives.
        for (InputSource& input : inputs) {
            const auto slot = static_cast<size_t>(input.pin->slot);
            bySlot.resize(std::max(bySlot.size(), slot + 1), nullptr);
            bySlot[slot] = &input;
        }
        fileBlocks.resize(bySlot.size());
        // One frame buffer per route of several channels.
        for (const OutputRoute& route : routes) {
            // A one-pin route writes the output block directly and gets an empty buffer; two pins
            // at block size 512 get 1024 floats for interleaved frames.
            frames.emplace_back(route.pins.size() > 1
                                    ? route.pins.size() * static_cast<size_t>(settings.blockSize)
                                    : 0);
        }
    }

    // Reads the files' samples of the block ahead, so that data that ends before its header
    // said ends the run where it ended: never padded.
    int32_t blockLength(int64_t /*from*/, int32_t count) override {
        // The block is the shortest read of all file inputs: count 512 with one file giving 300
        // makes a 300-sample block, and the run ends there. With no file input, count passes
        // through unchanged.
        int64_t available = count;
        for (size_t i = 0; i < bySlot.size(); ++i) {
            InputSource* input = bySlot[i];
            if (input == nullptr || input->file == nullptr) {
                continue;
            }
            std::vector<float>& staged = fileBlocks[i];
            // Sized to the whole block so that inputSamples can hand out a full block even when
            // fewer samples came.
            staged.resize(static_cast<size_t>(settings.blockSize));
            const int64_t got = input->file->read(staged.data(), count);
            mapToVolts(*input, staged.data(), got);
            available = std::min(available, got);
        }
        return static_cast<int32_t>(available);
    }

    float* inputSamples(int32_t slot, int64_t from, std::span<float> block) override {
        InputSource& input = *bySlot[static_cast<size_t>(slot)];
        if (input.file != nullptr) {
            // `from` is not used here: blockLength already staged this block's samples for the
            // slot.
            return fileBlocks[static_cast<size_t>(slot)].data();
        }
        // generated must hold at least from + block.size() samples.
        std::copy_n(input.generated.begin() + from, block.size(), block.begin());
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
                    // Sample i of channel c goes to i * channels + c, so each frame holds one
                    // sample per pin in route order.
                    frames[r][static_cast<size_t>(i) * channels + c] =
                        block[static_cast<size_t>(i)];
                }
            }
            route.sink->write(frames[r].data(), count);
        }
        ++blocks;
        // The end of the last block, which is the number of samples processed so far.
        samples = from + count;
        if (settings.showProgress) {
            // Recomputed from the end of each block but printed only when the whole percent
            // changes; the "\r" keeps it on one line.
            const int percent = static_cast<int>((from + count) * 100 / settings.frames);
            if (percent != lastPercent) {
                std::fprintf(stderr, "\r%3d%%", percent);
                lastPercent = percent;
            }
        }
    }

    int64_t blocksDone() const noexcept { return blocks; }
    int64_t samplesDone() const noexcept { return samples; }

  private:
    std::vector<InputSource*> bySlot;
    std::span<const OutputRoute> routes;
    const InstanceStream& stream;
    const RunSettings& settings;
    std::vector<std::vector<float>> frames;
    std::vector<std::vector<float>> fileBlocks;  // by slot: a file input's samples of the block
    int64_t blocks = 0;
    int64_t samples = 0;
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
            // A value pin is held at sample 0.0 and gets its value; every other held pin gets its
            // constant volts converted to host scale.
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
        // Blanks the percentage line left by blockDone.
        std::fputs("\r    \r", stderr);
    }
    report.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    report.samples = io.samplesDone();
    report.blocks = io.blocksDone();
    report.sleepRequests = stream.module().sleepRequests();
    // Before the output is kept: an exception the module's framework stopped in plugClose fails
    // the run like one in process.
    stream.close();
    return report;
}

namespace {

// "1 block", "2 blocks".
std::string counted(long long count, const char* thing) {
    // "sample" with count 0 gives "0 samples".
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

}  // namespace

std::string describeRun(const RunReport& report, int sampleRate) {
    // 44100 samples at 44100 Hz in 0.01 s are 1 s of audio, shown as 10 ms and 100x real time; a
    // zero duration shows 0x rather than dividing by zero.
    const double audioSeconds = static_cast<double>(report.samples) / sampleRate;
    const std::string timing =
        fixedDecimal(report.seconds * 1000.0, 1) + " ms (" +
        fixedDecimal(report.seconds > 0 ? audioSeconds / report.seconds : 0.0, 0) + "x real time)";
    return counted(report.samples, "sample") + " in " + counted(report.blocks, "block") + ", " +
           counted(report.processCalls, "process call") + ", " +
           counted(report.sleepRequests, "sleep request") + ", " + timing;
}

}  // namespace qnhost
