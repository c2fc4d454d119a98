// The volts a plot of a curve shows on each axis: the input axis is the sweep the user asked
// for (corners outside it are not shown); the output axis holds every point and corner and
// keeps the 0 to 10 volt range in view.
#pragma once

#include <algorithm>
#include <cmath>

#include "plot/curve_sweep.h"

namespace qnhost {

struct PlotRange {
    double xMin, xMax, yMin, yMax;
};

inline PlotRange plotRange(const Curve& curve) {
    PlotRange range{HUGE_VAL, -HUGE_VAL, 0.0, 10.0};
    for (const double volts : curve.inputVolts) {
        range.xMin = std::min(range.xMin, volts);
        range.xMax = std::max(range.xMax, volts);
    }
    for (const CurveSeries& series : curve.outputs) {
        for (const double volts : series.volts) {
            if (std::isfinite(volts)) {
                range.yMin = std::min(range.yMin, volts);
                range.yMax = std::max(range.yMax, volts);
            }
        }
    }
    for (const CurveCorner& corner : curve.corners) {
        range.yMin = std::min(range.yMin, corner.volts);
        range.yMax = std::max(range.yMax, corner.volts);
    }
    if (!(range.xMin < range.xMax)) {  // no sweep, or one value: a volt either side
        const double middle = std::isfinite(range.xMin) ? range.xMin : 5.0;
        range.xMin = middle - 1.0;
        range.xMax = middle + 1.0;
    }
    range.yMin = std::floor(range.yMin) - 0.5;
    range.yMax = std::ceil(range.yMax) + 0.5;
    return range;
}

}  // namespace qnhost
