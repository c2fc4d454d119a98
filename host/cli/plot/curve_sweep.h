// A transfer curve measured through a plug-in's real process entry: one input swept across a
// range in one run, every other input held at a constant, one output recorded.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "pins/corner_layout.h"
#include "session/plugin_session.h"

namespace qnhost {

struct CurvePoint {
    double inputVolts;
    double outputVolts;
};

// A corner input of a shaper: where on the swept axis it applies and the volts it holds.
struct CurveCorner {
    std::string pinName;
    double inputVolts;
    double volts;
};

struct Curve {
    std::string title;
    std::string inputName;   // the swept pin
    std::string outputName;  // the recorded pin
    std::vector<CurvePoint> points;
    std::vector<CurveCorner> corners;  // only for a shaper's control sweep
};

struct SweepSettings {
    int points = 221;
    double fromVolts = -0.5;
    double toVolts = 10.5;
};

struct SweepPlan {
    const PinInfo* swept = nullptr;
    const PinInfo* output = nullptr;
    std::map<int32_t, double> heldVolts;  // every other input, by description number
    SweepSettings settings;
};

// The first input swept and the first output recorded, every other input at its default;
// throws HostError for a plug-in without an input and an output.
SweepPlan defaultSweep(const PluginSession& session);

Curve sweepCurve(const PluginSession& session, const SweepPlan& plan);

// Adds a marker per corner when the plan sweeps a shaper's control into its output.
void markCorners(Curve& curve, const CornerLayout& layout, const SweepPlan& plan);

}  // namespace qnhost
