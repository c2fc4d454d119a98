// Causes that an output comparison alone would only show as a symptom: instances of one
// library that share state.
#include <bit>
#include <cstdio>
#include <random>

#include "decimal_numbers.h"
#include "validate/check.h"

namespace qnhost::validate {

namespace {

constexpr int32_t kBlock = 64;
constexpr int kBlocks = 12;

// One instance fed its own stream of input blocks, every input streaming; keeps what its
// outputs gave, block after block.
class FedInstance {
  public:
    FedInstance(const CheckContext& context, uint32_t stream)
        : context(context), module(openInstance(context, kBlock)), random(stream) {
        setAllInputs(*module, context, streaming);
    }

    void runBlock() {
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        for (const PinInfo* pin : context.inputs()) {
            for (float& sample : module->block(pin->slot)) {
                sample = value(random);
            }
        }
        module->process(0, kBlock);
        module->advanceSampleClock(kBlock);
        for (const PinInfo* pin : context.outputs()) {
            const auto block = module->block(pin->slot);
            outputs.insert(outputs.end(), block.begin(), block.end());
        }
    }

    const std::vector<float>& produced() const noexcept { return outputs; }
    void close() { module->close(); }

  private:
    const CheckContext& context;
    std::unique_ptr<HostedModule> module;
    std::mt19937 random;
    std::vector<float> outputs;  // per block, each output's block in pin order
};

std::string number(float value) {
    return floatDecimal(value);
}

void checkSeparateInstances(const CheckContext& context) {
    const std::vector<const PinInfo*> outputs = requireOutputs(context);
    const uint32_t streamA = context.seed;
    const uint32_t streamB = context.seed + 0x9e3779b9u;

    // What one instance gives alone, from nothing but its own calls.
    FedInstance alone(context, streamA);
    for (int block = 0; block < kBlocks; ++block) {
        alone.runBlock();
    }
    alone.close();

    // The same stream again, with a second instance fed another one between its calls.
    FedInstance first(context, streamA);
    FedInstance second(context, streamB);
    for (int block = 0; block < kBlocks; ++block) {
        first.runBlock();
        second.runBlock();
    }
    const std::vector<float>& expected = alone.produced();
    const std::vector<float>& got = first.produced();
    for (size_t i = 0; i < expected.size() && i < got.size(); ++i) {
        if (std::bit_cast<uint32_t>(got[i]) == std::bit_cast<uint32_t>(expected[i])) {
            continue;
        }
        const size_t perBlock = outputs.size() * static_cast<size_t>(kBlock);
        const size_t block = i / perBlock;
        const size_t pin = (i % perBlock) / static_cast<size_t>(kBlock);
        const size_t sample = i % static_cast<size_t>(kBlock);
        failSymptom(
            "instances share state: fed the same input as an instance that ran alone "
            "(and was closed), a new instance gave " +
            number(got[i]) + " instead of " + number(expected[i]) + " at output \"" +
            outputs[pin]->name + "\" sample " + std::to_string(sample) + " of block " +
            std::to_string(block) + " (runs of " + std::to_string(kBlock) +
            " samples), with a second instance fed other input run between its "
            "calls; instances of one library share nothing");
    }
}

}  // namespace

std::vector<Check> causeChecks() {
    return {
        {"separate-instances",
         "two instances fed different inputs, run in turns, each give what one gives alone",
         checkSeparateInstances, Level::kDefault, true},
    };
}

}  // namespace qnhost::validate
