// Whether a module's pins are those of a breakpoint shaper, so that plots can mark its corners
// and the curve presets apply: every description is a sample stream with a slot; description 0
// is an input (the control); then at least two inputs whose names are volts, falling from 10
// to 0 and each within a quarter of the corner spacing of evenly spaced corners ("6.6" stands
// for 6.67); the last description is the one output. Other modules have no corners, however their
// pins are named.
#pragma once

#include <optional>
#include <vector>

#include "session/plugin_session.h"

namespace qnhost {

struct CornerLayout {
    const PinInfo* control = nullptr;
    std::vector<const PinInfo*> corners;  // from the top corner (10 volts) down
    const PinInfo* output = nullptr;

    // Where corner `i` (counted as in `corners`) applies on the control axis, in volts.
    double controlVolts(size_t i) const;
};

std::optional<CornerLayout> findCornerLayout(const PluginSession& session);

}  // namespace qnhost
