/*
 * Plans and runs a transfer-curve sweep. defaultSweep picks the first sampleStream input to sweep
 * and holds the other stream inputs at their default volts. sweepCurve builds an instance and runs
 * the whole sweep as one block, in which SweepIo ramps the swept input and records the input volts
 * and every output's series into a Curve. markCorners then adds a breakpoint shaper's corners, but
 * only when the plan sweeps that shaper's control into its single output.
 */
#include "plot/curve_sweep.h"

#include <algorithm>

#include "session/instance_stream.h"
#include "session/volts.h"

namespace qnhost {

SweepPlan defaultSweep(const PluginSession& session) {
    const std::vector<const PinInfo*> inputs = session.inputs();
    const auto stream = std::find_if(inputs.begin(), inputs.end(), [](const PinInfo* pin) {
        return pin->datatype == sampleStream;
    });
    if (stream == inputs.end() || session.outputs().empty()) {
        throw HostError(session.label() +
                        " has no sampleStream input and output to draw a curve between");
    }
    SweepPlan plan;
    plan.swept = *stream;
    plan.outputs = session.outputs();
    for (const PinInfo* pin : inputs) {
        if (pin != plan.swept && pin->datatype == sampleStream) {
            // Keyed by pin index. Inputs that are not streams are left out here; sweepCurve gives
            // them the module's own value, or 0 V.
            plan.heldVolts[pin->index] = PluginSession::defaultVolts(*pin);
        }
    }
    return plan;
}

namespace {

// The sweep written into the swept input's block, every output read from its block.
class SweepIo final : public StreamIo {
  public:
    SweepIo(const SweepPlan& plan, const InstanceStream& stream, Curve& curve)
        : plan(plan), stream(stream), curve(curve) {}

    float* inputSamples(int32_t /*slot*/, int64_t /*from*/, std::span<float> block) override {
        const auto points = static_cast<int>(block.size());
        // From -10 to 10 V over 5 points, the step is 5, giving -10, -5, 0, 5 and 10 V; max(points
        // - 1, 1) keeps a one-frame block from dividing by zero.
        const double step = (plan.settings.toVolts - plan.settings.fromVolts) /
                            static_cast<double>(std::max(points - 1, 1));
        for (int i = 0; i < points; ++i) {
            block[static_cast<size_t>(i)] = voltsToSample(plan.settings.fromVolts + step * i);
            // Records the volts after the round trip through a sample, so the plot shows what the
            // module actually received.
            curve.inputVolts.push_back(sampleToVolts(block[static_cast<size_t>(i)]));
        }
        return block.data();
    }

    // Appends one series per output each time a block is done; since sweepCurve runs one block of
    // `points` frames, each output gets one series.
    void blockDone(int64_t /*from*/, int32_t count) override {
        for (const PinInfo* pin : plan.outputs) {
            const std::span<const float> output = stream.outputBlock(pin->slot);
            CurveSeries series{pin->name, {}};
            // A value output holds a number of its datatype, which is no sample of volts.
            for (int32_t i = 0; i < count; ++i) {
                const float sample = output[static_cast<size_t>(i)];
                series.volts.push_back(pin->takesValue() ? sample : sampleToVolts(sample));
            }
            curve.outputs.push_back(std::move(series));
        }
    }

  private:
    const SweepPlan& plan;
    const InstanceStream& stream;
    Curve& curve;
};

}  // namespace

Curve sweepCurve(const PluginSession& session, const SweepPlan& plan) {
    // At least two points, so that the ramp has both of its ends.
    const int points = std::max(plan.settings.points, 2);
    HostOptions options;
    options.blockCapacity = std::max(points, 64);
    std::unique_ptr<HostedModule> module = session.makeInstance(options);
    // The block size equals the point count, so the whole sweep fits in one block.
    module->setBlockSize(points);
    module->open();

    // As a host would say it: the swept input moves, the others hold still.
    StreamRun run;
    run.frames = points;
    for (const PinInfo* pin : session.inputs()) {
        if (pin == plan.swept) {
            run.streamed.push_back(pin->slot);
        } else if (module->holdsValue(pin->slot)) {
            // A value the plan gives wins; otherwise the module's current value is held.
            const auto given = plan.heldValues.find(pin->index);
            run.held.push_back(
                {pin->slot, 0.0f,
                 given != plan.heldValues.end() ? given->second : *module->pinValue(pin->slot)});
        } else {
            const auto held = plan.heldVolts.find(pin->index);
            const double volts = held != plan.heldVolts.end() ? held->second : 0.0;
            // A stream input the plan does not hold sits at 0 V.
            run.held.push_back({pin->slot, voltsToSample(volts), std::nullopt});
        }
    }
    // Owns the module from here on; all later calls go through `stream`.
    InstanceStream stream(std::move(module), points);
    Curve curve;
    curve.title = session.texts().name.empty() ? session.label() : session.texts().name;
    curve.inputName = plan.swept->name;
    // Keeps references to plan, stream and curve, all of which outlive the run.
    SweepIo io(plan, stream, curve);
    stream.run(run, io);
    stream.close();  // an exception stopped in plugClose fails the sweep
    return curve;
}

void markCorners(Curve& curve, const CornerLayout& layout, const SweepPlan& plan) {
    // For any other plan, the curve is left as it is.
    if (plan.swept != layout.control || plan.outputs.size() != 1 ||
        plan.outputs.front() != layout.output) {
        return;
    }
    // From the bottom corner up, as they lie along the axis.
    for (size_t i = layout.corners.size(); i-- > 0;) {
        const PinInfo* pin = layout.corners[i];
        const auto held = plan.heldVolts.find(pin->index);
        curve.corners.push_back(
            {pin->name, layout.controlVolts(i), held != plan.heldVolts.end() ? held->second : 0.0});
    }
}

}  // namespace qnhost
