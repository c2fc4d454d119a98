// A fixed sequence of process runs over one block, played on a fresh instance each time with
// the same input samples and the same host calls, so that two plays can differ only where a
// check makes them differ (a stateful module carries the same state into both). Checks that
// compare two runs compare two plays, never one instance run twice.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "validate/check.h"

namespace qnhost::validate {

struct RunSpan {
    int32_t offset;
    int32_t count;
    std::string text() const;  // "the run of 300 samples at 449"
};

// Where two plays first differ.
struct Difference {
    size_t run;
    size_t output;   // position among the stream outputs
    int32_t sample;  // within the run
    float first;
    float second;
};

class RunSequence {
  public:
    // Blocks of `capacity` samples; every run lies inside them.
    RunSequence(const CheckContext& context, std::vector<RunSpan> runs, int32_t capacity);

    // Called around each run of a play, after the blocks were filled; may change the blocks or
    // the pins' variables.
    using Hook = std::function<void(HostedModule&, size_t run)>;
    // [run][output][sample]: each stream output's samples of each run.
    using Played = std::vector<std::vector<std::vector<float>>>;

    // A fresh instance, opened with every input streaming; before each run every stream input
    // block holds the run's own values and every stream output block a fixed value, then
    // `before` runs, the run, `after`; the clock follows the runs.
    Played play(const Hook& before = {}, const Hook& after = {}) const;
    // The first sample, in run order, whose bits differ.
    static std::optional<Difference> compare(const Played& a, const Played& b);

    const std::vector<RunSpan>& runs() const noexcept { return spans; }
    const std::vector<const PinInfo*>& streamInputs() const noexcept { return inputs; }
    const std::vector<const PinInfo*>& streamOutputs() const noexcept { return outputs; }
    // Skips unless two plays without changes agree: a module that does not compute the same
    // from the same cannot be judged by comparing plays, so the check is skipped.
    void requireRepeatable() const;
    // The same against a play made earlier: later plays must give what it gave, which also
    // catches instances that carry state over to the next one.
    void requireRepeatable(const Played& earlier) const;

  private:
    const CheckContext& context;
    std::vector<RunSpan> spans;
    int32_t capacity;
    std::vector<const PinInfo*> inputs;
    std::vector<const PinInfo*> outputs;
};

// The value every stream output block holds outside what a play's runs write.
inline constexpr float kOutputFill = 0.25f;

}  // namespace qnhost::validate
