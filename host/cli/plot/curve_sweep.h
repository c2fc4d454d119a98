// Transfer curves measured through a plug-in's real process entry: one sampleStream input swept
// across a range in one run (queued events delivered at their time), every other input held at
// a constant or a value, every output recorded.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "plot/corner_layout.h"
#include "session/plugin_session.h"

namespace qnhost {

// What one output gave at each swept point.
struct CurveSeries {
    std::string outputName;
    std::vector<double> volts;  // for a value output, the numbers its variable held
};

// A corner input of a shaper: where on the swept axis it applies and the volts it holds.
struct CurveCorner {
    std::string pinName;
    double inputVolts;
    double volts;
};

struct Curve {
    std::string title;
    std::string inputName;             // the swept pin
    std::vector<double> inputVolts;    // the swept points
    std::vector<CurveSeries> outputs;  // every output, in pin order
    std::vector<CurveCorner> corners;  // only for a shaper's control sweep
};

struct SweepSettings {
    int points = 221;
    double fromVolts = -0.5;
    double toVolts = 10.5;
};

struct SweepPlan {
    const PinInfo* swept = nullptr;
    std::vector<const PinInfo*> outputs;
    std::map<int32_t, double> heldVolts;     // every other sampleStream input, by description
    std::map<int32_t, PinValue> heldValues;  // value pins given a value, by description
    SweepSettings settings;
};

// The first sampleStream input swept and every output recorded, every other input at its
// default; throws HostError for a plug-in without such an input or without an output.
SweepPlan defaultSweep(const PluginSession& session);

Curve sweepCurve(const PluginSession& session, const SweepPlan& plan);

// Adds a marker per corner when the plan sweeps a shaper's control into its output.
void markCorners(Curve& curve, const CornerLayout& layout, const SweepPlan& plan);

}  // namespace qnhost
