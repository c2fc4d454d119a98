// The strict level: what a module meets from an imperfect host, beyond what the boundary
// promises. It must not crash or hang, write outside the run it is given, or give output that
// is not finite from inputs that always were.
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "validate/check.h"
#include "validate/guarded_blocks.h"

namespace qnhost::validate {

namespace {

constexpr int32_t kCapacity = 1024;

// An instance whose variables point at guarded blocks, not yet opened.
struct GuardedInstance {
    std::unique_ptr<HostedModule> module;
    std::unique_ptr<GuardedBlocks> blocks;
};

GuardedInstance makeGuarded(const CheckContext& context) {
    context.inputs();  // a module without a pin table fails here, with the reason
    GuardedInstance instance;
    instance.module = context.session.makeInstance(HostOptions{kCapacity, std::nullopt, false});
    instance.module->describePins();
    instance.blocks = std::make_unique<GuardedBlocks>(*instance.module, kCapacity);
    instance.blocks->bind();
    return instance;
}

void openGuarded(GuardedInstance& instance) {
    instance.module->open();
    instance.blocks->bind();  // open bound the host's own blocks
}

// Random finite input in the range most modules take.
std::function<float()> finiteSource(uint32_t seed) {
    auto random = std::make_shared<std::mt19937>(seed);
    return [random] { return std::uniform_real_distribution<float>(-1.0f, 2.0f)(*random); };
}

// A few runs of different lengths and places; fails with what the first bad one did.
void requireCleanRuns(GuardedInstance& instance, const std::string& when) {
    for (const auto& [offset, count] :
         {std::pair{0, 1}, {5, 0}, {100, 64}, {3, 700}, {0, kCapacity}, {kCapacity - 1, 1}}) {
        const std::string problem = instance.blocks->run(*instance.module, offset, count);
        require(problem.empty(), when + ": " + problem);
    }
}

std::vector<int32_t> missingSlots(int32_t count) {
    return {-1, -2, count, count + 1, count + 1000, INT_MIN, INT_MAX};
}

void checkStatusPins(const CheckContext& context) {
    GuardedInstance instance = makeGuarded(context);
    instance.blocks->fillInputs(finiteSource(context.seed));
    const auto count = static_cast<int32_t>(context.inputs().size() + context.outputs().size());
    const PlugState states[] = {streaming, idle, oneShot, 7, -1};
    // Before plugOpen every slot is one the instance does not have yet.
    for (int32_t slot = 0; slot < count; ++slot) {
        for (const PlugState state : states) {
            instance.module->sendPinStatus(slot, state);
        }
    }
    requireCleanRuns(instance, "process after status events before plugOpen");
    openGuarded(instance);
    for (const int32_t slot : missingSlots(instance.module->pinCount())) {
        for (const PlugState state : states) {
            instance.module->sendPinStatus(slot, state);
        }
        requireCleanRuns(instance, "after status events for pin slot " + std::to_string(slot));
    }
    setAllInputs(*instance.module, context, streaming);
    requireCleanRuns(instance, "with inputs streaming after that");
}

void checkOpenTwice(const CheckContext& context) {
    GuardedInstance instance = makeGuarded(context);
    instance.blocks->fillInputs(finiteSource(context.seed));
    openGuarded(instance);
    setAllInputs(*instance.module, context, streaming);
    instance.module->dispatch(plugOpen);
    requireCleanRuns(instance, "after a second plugOpen");
    setAllInputs(*instance.module, context, idle);
    instance.module->dispatch(plugOpen);
    setAllInputs(*instance.module, context, streaming);
    requireCleanRuns(instance, "after a third plugOpen and new status events");
}

void checkProcessBeforeOpen(const CheckContext& context) {
    GuardedInstance instance = makeGuarded(context);
    instance.blocks->fillInputs(finiteSource(context.seed));
    requireCleanRuns(instance, "process before plugOpen");
    openGuarded(instance);
    requireCleanRuns(instance, "process after the late plugOpen");
}

// A setting a host should not give (`apply` gives it), given before plugOpen and again after,
// with the inputs idle and streaming in turn.
void requireSettingSurvived(const CheckContext& context, const std::string& which,
                            const std::function<void(HostedModule&)>& apply) {
    GuardedInstance instance = makeGuarded(context);
    instance.blocks->fillInputs(finiteSource(context.seed));
    apply(*instance.module);
    openGuarded(instance);
    requireCleanRuns(instance, which + " set before plugOpen");
    setAllInputs(*instance.module, context, idle);
    requireCleanRuns(instance, which + ", inputs idle");
    apply(*instance.module);
    setAllInputs(*instance.module, context, streaming);
    requireCleanRuns(instance, which + " set again, inputs streaming");
    setAllInputs(*instance.module, context, idle);
    requireCleanRuns(instance, which + ", inputs idle again");
}

void checkBlockSizes(const CheckContext& context) {
    for (const int32_t size : {0, 1}) {
        requireSettingSurvived(context, "block size " + std::to_string(size),
                               [size](HostedModule& module) { module.setBlockSize(size); });
    }
}

void checkSampleRates(const CheckContext& context) {
    for (const float rate : {0.0f, 1.0f, 768000.0f}) {
        requireSettingSurvived(context, "sample rate " + std::to_string(static_cast<int>(rate)),
                               [rate](HostedModule& module) { module.setSampleRate(rate); });
    }
}

struct SpecialValue {
    const char* name;
    float value;
};

void checkSpecialValues(const CheckContext& context) {
    const SpecialValue values[] = {
        {"NaN", std::numeric_limits<float>::quiet_NaN()},
        {"+inf", std::numeric_limits<float>::infinity()},
        {"-inf", -std::numeric_limits<float>::infinity()},
        {"the smallest subnormal", std::numeric_limits<float>::denorm_min()},
        {"the largest subnormal", std::nextafter(std::numeric_limits<float>::min(), 0.0f)},
        {"a negative subnormal", -std::numeric_limits<float>::min() / 3.0f},
    };
    const std::vector<const PinInfo*> inputs = context.inputs();
    // Each value on one input at a time (slot -1: on all of them), half the samples of it.
    std::vector<int32_t> targets{-1};
    for (const PinInfo* pin : inputs) {
        targets.push_back(pin->slot);
    }
    for (const SpecialValue& special : values) {
        for (const int32_t target : targets) {
            GuardedInstance instance = makeGuarded(context);
            openGuarded(instance);
            // Inputs are filled in slot order; count samples to know which pin is which.
            const std::function<float()> finite = finiteSource(context.seed);
            size_t sample = 0;
            std::vector<int32_t> slotOfInput;
            for (const PinInfo* pin : inputs) {
                slotOfInput.push_back(pin->slot);
            }
            instance.blocks->fillInputs([&] {
                const size_t input = sample / static_cast<size_t>(kCapacity);
                const bool chosen =
                    target < 0 || (input < slotOfInput.size() && slotOfInput[input] == target);
                const bool odd = (sample++ % 2) == 1;
                return chosen && odd ? special.value : finite();
            });
            const std::string which =
                std::string(special.name) + " on " +
                (target < 0 ? std::string("every input") : "input slot " + std::to_string(target));
            setAllInputs(*instance.module, context, streaming);
            requireCleanRuns(instance, which + ", inputs streaming");
            setAllInputs(*instance.module, context, idle);
            requireCleanRuns(instance, which + ", inputs idle");
        }
    }
}

}  // namespace

std::vector<Check> strictChecks() {
    return {
        {"strict-status-pins",
         "status events before plugOpen and for pin slots outside 0 to count-1 are survived",
         checkStatusPins, Level::kStrict, true},
        {"strict-open-twice", "a second and third plugOpen are survived", checkOpenTwice,
         Level::kStrict, true},
        {"strict-process-before-open", "process calls before plugOpen are survived",
         checkProcessBeforeOpen, Level::kStrict, true},
        {"strict-block-sizes", "block sizes 0 and 1 are survived", checkBlockSizes, Level::kStrict,
         true},
        {"strict-sample-rates", "sample rates 0, 1 and 768000 are survived", checkSampleRates,
         Level::kStrict, true},
        {"strict-special-values",
         "NaN, infinities and subnormals on any input are survived; subnormals give finite "
         "output",
         checkSpecialValues, Level::kStrict, true},
    };
}

}  // namespace qnhost::validate
