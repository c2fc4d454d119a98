/*
 * Checks a session's pins against the breakpoint-shaper shape and builds a layout of pointers into
 * the session's pin list. Corners are spaced evenly on the control axis, from kVoltsPerUnit for
 * the first corner down to 0 for the last.
 */
#include "plot/corner_layout.h"

#include <cmath>

#include "session/volts.h"

namespace qnhost {

double CornerLayout::controlVolts(size_t i) const {
    const size_t last = corners.size() - 1;
    // Needs at least two corners, or `last` is 0; findCornerLayout guarantees this. With
    // kVoltsPerUnit 10 and four corners, last is 3, and corner 1 gives 10·2/3 ≈ 6.67.
    return kVoltsPerUnit * static_cast<double>(last - i) / static_cast<double>(last);
}

std::optional<CornerLayout> findCornerLayout(const PluginSession& session) {
    const std::vector<PinInfo>& pins = session.pins();
    if (pins.size() < 4) {
        return std::nullopt;
    }
    for (const PinInfo& pin : pins) {
        if (pin.datatype != sampleStream || pin.slot < 0) {
            return std::nullopt;
        }
    }
    CornerLayout layout;
    // These pointers stay valid only as long as the session's pin vector does.
    layout.control = &pins.front();
    layout.output = &pins.back();
    if (layout.control->direction != pinInput || layout.output->direction != pinOutput) {
        return std::nullopt;
    }
    for (size_t i = 1; i + 1 < pins.size(); ++i) {
        if (pins[i].direction != pinInput) {
            return std::nullopt;
        }
        layout.corners.push_back(&pins[i]);
    }
    // A name may be rounded ("6.6" for 6.67), but it must stay nearer its own corner than any
    // other, so the names fall from 10 to 0 in order.
    const double tolerance = kVoltsPerUnit / static_cast<double>(layout.corners.size() - 1) / 4;
    for (size_t i = 0; i < layout.corners.size(); ++i) {
        const std::optional<double> named = parseVolts(layout.corners[i]->name);
        if (!named || std::fabs(*named - layout.controlVolts(i)) > tolerance) {
            return std::nullopt;
        }
    }
    return layout;
}

}  // namespace qnhost
