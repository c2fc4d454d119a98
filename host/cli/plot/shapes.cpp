/*
 * Turns a shape name into one voltage per corner pin, keyed by the pin's description index. The
 * corners are treated as evenly spaced from the bottom (position 0) to the top (position 1), so
 * each name fits any number of corners.
 */
#include "plot/shapes.h"

#include <cmath>

#include "session/volts.h"

namespace qnhost {

const std::vector<std::string>& shapeNames() {
    static const std::vector<std::string> names{"default", "identity", "V", "fold"};
    return names;
}

std::map<int32_t, double> shapeCorners(const CornerLayout& layout, const std::string& shape) {
    const size_t count = layout.corners.size();
    std::map<int32_t, double> volts;
    for (size_t i = 0; i < count; ++i) {
        const PinInfo& pin = *layout.corners[i];
        // Corner pins run from the top corner down; j counts from the bottom.
        const size_t j = count - 1 - i;
        // With five corners, the top pin (i 0, j 4) is at 1.0 and the middle pin at 0.5.
        // "identity" gives kVoltsPerUnit times the position, and "V" gives full volts at both ends
        // and 0 in the middle.
        const double position = static_cast<double>(j) / static_cast<double>(count - 1);
        double value = 0.0;
        if (shape == "default") {
            value = PluginSession::defaultVolts(pin);
        } else if (shape == "identity") {
            value = kVoltsPerUnit * position;
        } else if (shape == "V") {
            value = kVoltsPerUnit * std::fabs(2.0 * position - 1.0);
        } else if (shape == "fold") {
            // Starting at the bottom corner, the values alternate: 0, full, 0, full, and so on
            // upward.
            value = j % 2 == 0 ? 0.0 : kVoltsPerUnit;
        } else {
            throw HostError("unknown shape \"" + shape + "\" (known: default, identity, V, fold)");
        }
        volts[pin.index] = value;
    }
    return volts;
}

}  // namespace qnhost
