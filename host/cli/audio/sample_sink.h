// Where a run's output samples go: a WAV output, or memory.
#pragma once

#include <cstdint>
#include <vector>

namespace qnhost {

class SampleSink {
  public:
    virtual ~SampleSink() = default;
    virtual void write(const float* samples, int64_t count) = 0;
};

class MemorySink : public SampleSink {
  public:
    void write(const float* samples, int64_t count) override {
        kept.insert(kept.end(), samples, samples + count);
    }
    std::vector<float>& samples() noexcept { return kept; }

  private:
    std::vector<float> kept;
};

}  // namespace qnhost
