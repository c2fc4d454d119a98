// The signals the demo sends through the shapers, and the finishing of a shaped signal for
// listening.
#pragma once

#include <cstdint>
#include <vector>

namespace qnhost {

// 0 to 10 volts and back once per second, starting at the bottom (host scale): traces a curve
// in time, for viewing rather than listening.
std::vector<float> slowSine(int64_t frames, int sampleRate);

// A tone for listening through a curve: a 110 Hz sine around the middle of the control range
// whose swing grows from nothing to the whole 0 to 10 volts over three seconds, holds for
// most of a fourth, and fades out over the last 0.1 s. As host-scale control samples.
struct SwellingTone {
    static constexpr double kHertz = 110.0;
    static constexpr double kRiseSeconds = 3.0;
    static constexpr double kHoldSeconds = 0.9;
    static constexpr double kFadeSeconds = 0.1;
};
std::vector<float> swellingTone(int sampleRate);

// Makes a shaped signal fit to play: a 10 Hz high-pass takes out the offset that a curve
// adds (it has to be heard, not seen), then the loudest sample is scaled to 1.0, and the last
// kEndFadeSeconds fade to silence, the last sample 0.
inline constexpr double kEndFadeSeconds = 0.02;
void finishForListening(std::vector<float>& samples, int sampleRate);

}  // namespace qnhost
