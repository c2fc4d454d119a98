#include "audio/audio_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "decimal_numbers.h"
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

}  // namespace

RunReport streamThrough(const PluginSession& session, std::vector<InputSource>& inputs,
                        const RunSettings& settings, std::span<const OutputRoute> outputs) {
    if (session.outputs().empty()) {
        throw HostError(session.label() + " has no output pin");
    }
    std::unique_ptr<HostedModule> module =
        session.openInstance(settings.sampleRate, settings.blockSize);

    for (InputSource& input : inputs) {
        if (input.value) {
            module->setPinValue(input.pin->slot, *input.value);
        } else if (!input.streams()) {
            const auto block = module->block(input.pin->slot);
            std::fill(block.begin(), block.end(), voltsToSample(input.constantVolts));
        }
    }
    for (InputSource& input : inputs) {
        module->sendPinStatus(input.pin->slot, input.streams() ? streaming : idle);
    }

    RunReport report;
    const auto started = std::chrono::steady_clock::now();
    // One frame buffer per route of several channels.
    std::vector<std::vector<float>> frames;
    for (const OutputRoute& route : outputs) {
        frames.emplace_back(route.pins.size() > 1
                                ? route.pins.size() * static_cast<size_t>(settings.blockSize)
                                : 0);
    }
    int lastPercent = -1;
    int64_t done = 0;
    while (done < settings.frames) {
        auto count =
            static_cast<int32_t>(std::min<int64_t>(settings.blockSize, settings.frames - done));
        for (InputSource& input : inputs) {
            float* block = module->block(input.pin->slot).data();
            if (input.file != nullptr) {
                const int64_t got = input.file->read(block, count);
                mapToVolts(input, block, got);
                // Data that ends before its header said ends the run: never padded.
                count = static_cast<int32_t>(std::min<int64_t>(count, got));
            } else if (!input.generated.empty()) {
                std::copy_n(input.generated.begin() + done, count, block);
            }
        }
        if (count == 0) {
            break;
        }
        report.processCalls += module->run(0, count);
        for (size_t r = 0; r < outputs.size(); ++r) {
            const OutputRoute& route = outputs[r];
            if (route.pins.size() == 1) {
                route.sink->write(module->block(route.pins.front()->slot).data(), count);
                continue;
            }
            const size_t channels = route.pins.size();
            for (size_t c = 0; c < channels; ++c) {
                const float* block = module->block(route.pins[c]->slot).data();
                for (int32_t i = 0; i < count; ++i) {
                    frames[r][static_cast<size_t>(i) * channels + c] = block[i];
                }
            }
            route.sink->write(frames[r].data(), count);
        }
        done += count;
        ++report.blocks;
        if (settings.showProgress) {
            const int percent = static_cast<int>(done * 100 / settings.frames);
            if (percent != lastPercent) {
                std::fprintf(stderr, "\r%3d%%", percent);
                lastPercent = percent;
            }
        }
    }
    if (settings.showProgress) {
        std::fputs("\r    \r", stderr);
    }
    report.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    report.samples = done;
    report.sleepRequests = module->sleepRequests();
    return report;
}

namespace {

// "1 block", "2 blocks".
std::string counted(long long count, const char* thing) {
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

}  // namespace

std::string describeRun(const RunReport& report, int sampleRate) {
    const double audioSeconds = static_cast<double>(report.samples) / sampleRate;
    const std::string timing =
        fixedDecimal(report.seconds * 1000.0, 1) + " ms (" +
        fixedDecimal(report.seconds > 0 ? audioSeconds / report.seconds : 0.0, 0) + "x real time)";
    return counted(report.samples, "sample") + " in " + counted(report.blocks, "block") + ", " +
           counted(report.processCalls, "process call") + ", " +
           counted(report.sleepRequests, "sleep request") + ", " + timing;
}

}  // namespace qnhost
