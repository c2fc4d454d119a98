/*
 * Provides the shared helpers of the checks. fail, skip and the like throw the exception types
 * that tell a check's outcomes apart. CheckContext reads the plug-in's pin table once, on first
 * use. The other helpers make opened instances and fill their inputs with defaults or seeded
 * values. allChecks builds, once, the ordered list that findCheck searches.
 */
#include <algorithm>
#include <random>

#include "session/volts.h"
#include "validate/check.h"
#include "validate/value_pins.h"

namespace qnhost::validate {

void fail(const std::string& reason) {
    throw CheckFailure(reason);
}

void failSymptom(const std::string& reason) {
    throw SymptomFailure(reason);
}

void skip(const std::string& reason) {
    throw CheckSkipped(reason);
}

void passWithNote(const std::string& note) {
    throw CheckPassed(note);
}

void CheckContext::describe() const {
    if (described) {
        return;
    }
    // Marked before the read, so a pin table that fails to read is tried only once. The kept error
    // fails every later inputs() or outputs() call.
    described = true;
    try {
        session.describePins();
    } catch (const HostError& error) {
        describeError = error.what();
    }
}

std::vector<const PinInfo*> CheckContext::inputs() const {
    describe();
    // fail throws, so the pin list is returned only after a successful read.
    if (describeError) {
        fail("cannot read the pin table: " + *describeError);
    }
    return session.inputs();
}

std::vector<const PinInfo*> CheckContext::outputs() const {
    describe();
    if (describeError) {
        fail("cannot read the pin table: " + *describeError);
    }
    return session.outputs();
}

void fillDefaults(HostedModule& module, const CheckContext& context) {
    fillDefaults(module, context.inputs());
}

void fillDefaults(HostedModule& module, const std::vector<const PinInfo*>& inputs) {
    for (const PinInfo* pin : inputs) {
        // Only sample-stream pins have blocks to fill; value inputs are reset separately by
        // resetValuePins.
        if (pin->datatype != sampleStream) {
            continue;
        }
        const auto block = module.block(pin->slot);
        // Every sample of the block gets the pin's default, converted from volts to a sample
        // value.
        std::fill(block.begin(), block.end(), voltsToSample(PluginSession::defaultVolts(*pin)));
    }
    resetValuePins(module, inputs);
}

void fillRandomInputs(HostedModule& module, const CheckContext& context) {
    // The same seed gives the same inputs. Stream samples are drawn first, pin by pin, then the
    // value pins continue the same sequence, so the order of the pins matters for reproducing a
    // run.
    std::mt19937 random(context.seed);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (const PinInfo* pin : context.inputs()) {
        if (pin->datatype != sampleStream) {
            continue;
        }
        for (float& sample : module.block(pin->slot)) {
            sample = value(random);
        }
    }
    driveValuePins(module, context.inputs(), random, ValueRange::kWhole);
}

void setAllInputs(HostedModule& module, const CheckContext& context, PlugState state) {
    for (const PinInfo* pin : context.inputs()) {
        module.sendPinStatus(pin->slot, state);
    }
}

std::vector<const PinInfo*> requireOutputs(const CheckContext& context) {
    std::vector<const PinInfo*> outputs = context.outputs();
    if (outputs.empty()) {
        skip("the module has no output pin");
    }
    return outputs;
}

std::unique_ptr<HostedModule> openInstance(const CheckContext& context, int32_t capacity) {
    // Asking for the inputs first makes a missing pin table fail the check with its reason before
    // any instance is made.
    context.inputs();  // a module without a pin table fails here, with the reason
    HostOptions options;
    options.blockCapacity = capacity;
    std::unique_ptr<HostedModule> module = context.session.makeInstance(options);
    module->open();
    fillDefaults(*module, context);
    return module;
}

std::unique_ptr<HostedModule> freshStreamingInstance(const CheckContext& context,
                                                     int32_t capacity) {
    std::unique_ptr<HostedModule> module = openInstance(context, capacity);
    setAllInputs(*module, context, streaming);
    return module;
}

const std::vector<Check>& allChecks() {
    // Built once, on first use. All default-level checks come first, then all strict ones. Within
    // a level, the order is the parts as listed, then each part's own order. A strict check from
    // boundaryChecks therefore follows every default check from denormalChecks.
    static const std::vector<Check> checks = [] {
        std::vector<Check> all;
        for (const Level level : {Level::kDefault, Level::kStrict}) {
            for (auto part :
                 {boundaryChecks, pinChecks, processChecks, runBoundChecks, runSplitChecks,
                  realtimeChecks, stateChecks, runSleepChecks, lifecycleChecks, causeChecks,
                  leftoverChecks, randomChecks, strictChecks, denormalChecks}) {
                for (const Check& check : part()) {
                    if (check.level == level) {
                        all.push_back(check);
                    }
                }
            }
        }
        return all;
    }();
    return checks;
}

const Check* findCheck(const std::string& name) {
    const std::vector<Check>& checks = allChecks();
    const auto found = std::find_if(checks.begin(), checks.end(),
                                    [&name](const Check& check) { return check.name == name; });
    // A linear search by exact name. The pointer refers into the static list and stays valid for
    // the rest of the program.
    return found != checks.end() ? &*found : nullptr;
}

}  // namespace qnhost::validate
