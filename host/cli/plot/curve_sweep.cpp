#include "plot/curve_sweep.h"

#include <algorithm>

#include "pins/volts.h"

namespace qnhost {

SweepPlan defaultSweep(const PluginSession& session) {
    const std::vector<const PinInfo*> inputs = session.inputs();
    const std::vector<const PinInfo*> outputs = session.outputs();
    if (inputs.empty() || outputs.empty()) {
        throw HostError(session.label() + " has no input and output to draw a curve between");
    }
    SweepPlan plan;
    plan.swept = inputs.front();
    plan.output = outputs.front();
    for (const PinInfo* pin : inputs) {
        if (pin != plan.swept) {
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

    Curve curve;
    curve.title = session.texts().name.empty() ? session.label() : session.texts().name;
    curve.inputName = plan.swept->name;
    curve.outputName = plan.output->name;
    const auto swept = module->block(plan.swept->slot);
    const double step =
        (plan.settings.toVolts - plan.settings.fromVolts) / static_cast<double>(points - 1);
    for (int i = 0; i < points; ++i) {
        swept[static_cast<size_t>(i)] = voltsToSample(plan.settings.fromVolts + step * i);
    }
    for (const PinInfo* pin : session.inputs()) {
        if (pin != plan.swept) {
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
    module->process(0, points);

    const auto output = module->block(plan.output->slot);
    for (int i = 0; i < points; ++i) {
        curve.points.push_back({sampleToVolts(swept[static_cast<size_t>(i)]),
                                sampleToVolts(output[static_cast<size_t>(i)])});
    }
    return curve;
}

void markCorners(Curve& curve, const CornerLayout& layout, const SweepPlan& plan) {
    if (plan.swept != layout.control || plan.output != layout.output) {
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
