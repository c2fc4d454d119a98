/*
 * Builds host-scale control signals by computing volts and converting each value with
 * voltsToSample. finishForListening then turns a shaped signal into audio in place: a high-pass
 * filter, normalisation to a peak of 1.0, and an end fade.
 */
#include "audio/demo_signals.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "session/volts.h"

namespace qnhost {

std::vector<float> slowSine(int64_t frames, int sampleRate) {
    std::vector<float> samples(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i) {
        // One cycle per second; 5 - 5cos gives 0 V at the first sample and 10 V half a second
        // later.
        const double phase = 2.0 * std::numbers::pi * static_cast<double>(i) / sampleRate;
        samples[static_cast<size_t>(i)] = voltsToSample(5.0 - 5.0 * std::cos(phase));
    }
    return samples;
}

std::vector<float> swellingTone(int sampleRate) {
    using Tone = SwellingTone;
    const double seconds = Tone::kRiseSeconds + Tone::kHoldSeconds + Tone::kFadeSeconds;
    const auto frames = static_cast<size_t>(std::lround(seconds * sampleRate));
    std::vector<float> samples(frames);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        // The lesser of the rise and fade ramps, clamped to 0..1. The total is 4.0 s, so t = 1.5
        // gives 0.5, and t = 3.95 gives (4.0 - 3.95) / 0.1 = 0.5.
        const double swing = std::clamp(
            std::min(t / Tone::kRiseSeconds, (seconds - t) / Tone::kFadeSeconds), 0.0, 1.0);
        const double sine = std::sin(2.0 * std::numbers::pi * Tone::kHertz * t);
        samples[i] = voltsToSample(5.0 + 5.0 * swing * sine);
    }
    return samples;
}

void finishForListening(std::vector<float>& samples, int sampleRate) {
    if (samples.empty()) {
        return;
    }
    // One-pole DC blocker, y = x - previous x + pole * previous y; at 44100 Hz the pole is about
    // 0.99858.
    const double pole = 1.0 - 2.0 * std::numbers::pi * 10.0 / sampleRate;
    // Starting from the first sample makes the first output 0, with no step from the signal's
    // offset.
    double previousIn = samples.front();
    double previousOut = 0.0;
    double loudest = 0.0;
    std::vector<double> filtered(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        previousOut = samples[i] - previousIn + pole * previousOut;
        previousIn = samples[i];
        filtered[i] = previousOut;
        loudest = std::max(loudest, std::fabs(previousOut));
    }
    // A silent filtered signal gets gain 0 rather than a division by zero.
    const double gain = loudest > 0.0 ? 1.0 / loudest : 0.0;
    // The filter is still settling when the tone stops: a last half-cosine fade to silence
    // keeps its end from clicking.
    const size_t fade = std::min(samples.size(), static_cast<size_t>(kEndFadeSeconds * sampleRate));
    for (size_t i = 0; i < samples.size(); ++i) {
        // The last sample has left = 0, so its ending factor is 0; at 44100 Hz the fade covers 882
        // samples.
        const size_t left = samples.size() - 1 - i;
        const double ending =
            left < fade ? 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(left) /
                                               static_cast<double>(fade))
                        : 1.0;
        samples[i] = static_cast<float>(filtered[i] * gain * ending);
    }
}

}  // namespace qnhost
