#include "plot/curve_sweep.h"

#include <algorithm>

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
            plan.heldVolts[pin->index] = PluginSession::defaultVolts(*pin);
        }
    }
    return plan;
}

Curve sweepCurve(const PluginSession& session, const SweepPlan& plan) {
    const int points = std::max(plan.settings.points, 2);
    HostOptions options;
    options.blockCapacity = std::max(points, 64);
    std::unique_ptr<HostedModule> module = session.makeInstance(options);
    module->setBlockSize(points);
    module->open();

    for (const auto& [index, value] : plan.heldValues) {
        module->setPinValue(session.pins()[static_cast<size_t>(index)].slot, value);
    }

    Curve curve;
    curve.title = session.texts().name.empty() ? session.label() : session.texts().name;
    curve.inputName = plan.swept->name;
    const auto swept = module->block(plan.swept->slot);
    const double step =
        (plan.settings.toVolts - plan.settings.fromVolts) / static_cast<double>(points - 1);
    for (int i = 0; i < points; ++i) {
        swept[static_cast<size_t>(i)] = voltsToSample(plan.settings.fromVolts + step * i);
    }
    for (const PinInfo* pin : session.inputs()) {
        if (pin != plan.swept && pin->datatype == sampleStream) {
            const auto held = plan.heldVolts.find(pin->index);
            const double volts = held != plan.heldVolts.end() ? held->second : 0.0;
            const auto block = module->block(pin->slot);
            std::fill(block.begin(), block.end(), voltsToSample(volts));
        }
    }
    // As a host would say it: the swept input moves, the others hold still.
    for (const PinInfo* pin : session.inputs()) {
        module->sendPinStatus(pin->slot, pin == plan.swept ? streaming : idle);
    }
    module->run(0, points);

    for (int i = 0; i < points; ++i) {
        curve.inputVolts.push_back(sampleToVolts(swept[static_cast<size_t>(i)]));
    }
    for (const PinInfo* pin : plan.outputs) {
        const auto output = module->block(pin->slot);
        CurveSeries series{pin->name, {}};
        for (int i = 0; i < points; ++i) {
            series.volts.push_back(sampleToVolts(output[static_cast<size_t>(i)]));
        }
        curve.outputs.push_back(std::move(series));
    }
    return curve;
}

void markCorners(Curve& curve, const CornerLayout& layout, const SweepPlan& plan) {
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
