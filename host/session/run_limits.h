// How long and how wide a run through a session may be: the same for qnhost process and the qn
// Python package, so that a run one of them takes the other takes too.
#pragma once

#include <cstdint>

namespace qnhost {

// Samples per process call.
constexpr int32_t kMostBlockSize = 1 << 20;
// Samples per second.
constexpr int32_t kMostSampleRate = 1000000;
// The longest run: 2^40 samples, 290 days at 44100 Hz and 4 TiB of output.
constexpr int64_t kMostRunFrames = int64_t{1} << 40;

}  // namespace qnhost
