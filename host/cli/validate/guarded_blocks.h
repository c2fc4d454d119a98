// Sample blocks of a check's own for every stream pin of an instance, each between guard
// zones, so that a write outside a run shows wherever it lands: before or after the block,
// outside the run within an output, or in an input.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "guarded_block.h"
#include "hosted_module.h"

namespace qnhost::validate {

class GuardedBlocks {
  public:
    // Blocks of `capacity` samples for the pins the module's descriptions give (read them
    // first, with describePins or open).
    GuardedBlocks(const HostedModule& module, int32_t capacity);

    // Points the variable of every stream pin at its block. After plugOpen, which binds the
    // host's own blocks.
    void bind();
    int32_t capacity() const noexcept { return size; }

    // Every input sample from `next`, which is called once per sample.
    void fillInputs(const std::function<float()>& next);
    // False once any input held a value that is not finite.
    bool inputsAlwaysFinite() const noexcept { return alwaysFinite; }
    // From now on output that is not finite is no fault: a value input held an extreme value.
    void stopJudgingFiniteness() noexcept { alwaysFinite = false; }

    // One run with every output preset to the canary. Answers what went wrong, or nothing:
    // a write outside the run or into an input or a guard, and, when the inputs were always
    // finite, an output sample that is not.
    std::string run(HostedModule& module, int32_t offset, int32_t count);

  private:
    struct Pin {
        void* variable;  // the module's variable, or null
        bool output;
        std::string name;
        GuardedBlock block;
        std::vector<float> expected;  // what an input block holds
    };
    std::string checkGuards(const Pin& pin, const std::string& run) const;

    int32_t size;
    std::vector<Pin> pins;
    bool alwaysFinite = true;
};

}  // namespace qnhost::validate
