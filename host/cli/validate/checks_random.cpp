// A seeded random storm of host calls over instances made, opened, driven and closed again;
// in its strict form with host mistakes mixed in: status events for pins that do not exist
// or before plugOpen, plugOpen twice, process before open, odd block sizes and sample rates,
// NaN, infinities and subnormals in the inputs, and every run checked for writes outside it
// and for output that is not finite while the inputs always were.
#include <climits>
#include <cmath>
#include <limits>
#include <random>

#include "validate/check.h"
#include "validate/guarded_blocks.h"
#include "validate/value_pins.h"

namespace qnhost::validate {

namespace {

constexpr int32_t kCapacity = 2048;
constexpr int kSteps = 4000;

class RandomSequence {
  public:
    RandomSequence(const CheckContext& context, bool strict)
        : context(context), strict(strict), random(context.seed) {}

    void run() {
        for (step = 0; step < kSteps; ++step) {
            if (module == nullptr) {
                makeInstance();
            }
            // The default form draws exactly as it always did, so that a seed keeps its meaning.
            switch (pick(0, strict ? 12 : 9)) {
                case 0:
                    open();
                    break;
                case 1:
                    anyOpcode();
                    break;
                case 2:
                    module->setBlockSize(pick(0, 1) == 0 ? pick(0, 64) : pick(0, 8192));
                    break;
                case 3:
                    module->setSampleRate(static_cast<float>(pick(1, 192000)));
                    break;
                case 4:
                case 5:
                    if (opened && module->pinCount() > 0) {
                        module->sendPinStatus(pick(0, module->pinCount() - 1), pick(-1, 4));
                    }
                    break;
                case 6:
                    otherEvent();
                    break;
                case 7:
                case 8:
                    processRun();
                    break;
                case 9:
                    if (pick(0, 3) == 0) {
                        require(module->close() == 1, "plugClose does not answer 1");
                        module.reset();
                    }
                    break;
                default:
                    mistake();
            }
        }
    }

  private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

    std::string at() const { return "step " + std::to_string(step) + ": "; }

    void makeInstance() {
        module = context.session.makeInstance(HostOptions{kCapacity, std::nullopt, false});
        opened = false;
        if (strict) {
            // The module's variables point at guarded blocks from the start, so that a
            // process call before open is checked too.
            module->describePins();
            guarded = std::make_unique<GuardedBlocks>(*module, kCapacity);
            guarded->bind();
            // Half the instances see NaN and infinities; the others only finite values, which
            // must give finite output.
            poisoned = pick(0, 1) == 0;
        }
    }

    void open() {
        if (!opened) {
            module->open();
            opened = true;
            if (guarded) {
                guarded->bind();  // open bound the host's own blocks
            }
        } else if (strict) {
            module->dispatch(plugOpen);  // a host that opens twice
        }
    }

    void anyOpcode() {
        // Any opcode but open and close, with arguments a careless host might send.
        int32_t opcode = pick(-3, 20);
        if (opcode == plugOpen || opcode == plugClose) {
            opcode = plugCommand8;
        }
        alignas(16) unsigned char scratch[256] = {};
        module->dispatch(opcode, pick(-5, 40), pick(-100000, 100000), scratch,
                         static_cast<float>(pick(-96000, 192000)));
    }

    void otherEvent() {
        if (!opened) {
            return;
        }
        // Other event types; eventCall is left out, since a host never makes one up.
        EventRecord event{};
        event.timeStamp = module->getSampleClock();
        event.type = pick(0, 1) == 0 ? eventType2 : pick(3, 20);
        event.value = pick(-10, 10);
        event.shortValue = pick(-70000, 70000);
        module->sendEvent(event);
    }

    float inputSample() {
        const int roll = pick(0, 99);
        if (roll >= 12) {
            return static_cast<float>(pick(-20000, 20000)) / 10000.0f;
        }
        constexpr float kSpecial[] = {std::numeric_limits<float>::denorm_min(),
                                      -std::numeric_limits<float>::denorm_min(),
                                      std::numeric_limits<float>::min() * 0.5f,
                                      0.0f,
                                      -0.0f,
                                      std::numeric_limits<float>::quiet_NaN(),
                                      std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity()};
        return kSpecial[pick(0, poisoned ? 7 : 4)];
    }

    void processRun() {
        if (!strict) {
            if (opened) {
                for (int32_t slot = 0; slot < module->pinCount(); ++slot) {
                    for (float& sample : module->block(slot)) {
                        sample = static_cast<float>(pick(-20000, 20000)) / 10000.0f;
                    }
                }
                driveValuePins(*module, context.inputs(), random, ValueRange::kWhole);
            }
            const int32_t count = pick(0, 600);
            module->run(pick(0, kCapacity - count), count, SleepRule::kIgnored);
            return;
        }
        guarded->fillInputs([this] { return inputSample(); });
        if (opened && driveValuePins(*module, context.inputs(), random,
                                     poisoned ? ValueRange::kSpecial : ValueRange::kWhole)) {
            // Beyond the ordinary values, output that is not finite may be honest.
            guarded->stopJudgingFiniteness();
        }
        const int32_t count = pick(0, 600);
        const std::string problem = guarded->run(*module, pick(0, kCapacity - count), count);
        require(problem.empty(), at() + problem + (opened ? "" : " (before plugOpen)"));
    }

    void mistake() {
        switch (pick(0, 3)) {
            case 0: {
                // A status event for a pin slot the instance does not have, or before open.
                const int32_t count = module->pinCount();
                const int32_t slots[] = {-1,          -2,      count,   count + 1,
                                         count + 100, INT_MIN, INT_MAX, pick(0, 8)};
                module->sendPinStatus(slots[pick(0, 7)], pick(-1, 4));
                break;
            }
            case 1:
                module->setBlockSize(pick(0, 1));
                break;
            case 2: {
                constexpr float kRates[] = {0.0f, 1.0f, 768000.0f};
                module->setSampleRate(kRates[pick(0, 2)]);
                break;
            }
            default:
                if (opened) {
                    module->dispatch(plugOpen);
                }
        }
    }

    const CheckContext& context;
    const bool strict;
    std::mt19937 random;
    int step = 0;
    std::unique_ptr<HostedModule> module;
    std::unique_ptr<GuardedBlocks> guarded;
    bool opened = false;
    bool poisoned = false;
};

void checkRandomSequence(const CheckContext& context) {
    RandomSequence(context, false).run();
}

void checkStrictRandomSequence(const CheckContext& context) {
    context.inputs();  // a module without a pin table fails here, with the reason
    RandomSequence(context, true).run();
}

}  // namespace

std::vector<Check> randomChecks() {
    return {
        {"random-sequence", "a seeded random sequence of host calls does not crash",
         checkRandomSequence, Level::kDefault, true},
        {"strict-random-sequence",
         "the same with host mistakes and NaN, infinite and subnormal inputs mixed in; no run "
         "writes outside itself, finite inputs give finite output",
         checkStrictRandomSequence, Level::kStrict, true},
    };
}

}  // namespace qnhost::validate
