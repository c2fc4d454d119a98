// What `process --in PIN=VALUE` feeds a pin: VALUE is a number of volts, held constant, or
// FILE[:GAIN[:OFFSET]], an audio file whose samples become volts = sample * GAIN + OFFSET.
// GAIN defaults to 10 and OFFSET to 0, so a file's 1.0 is 10 volts, as on the host scale: a
// bipolar file (-1 to 1) arrives as -10 to 10 volts unless it is mapped, for example with
// FILE:5:5 onto 0 to 10 volts.
#pragma once

#include <optional>
#include <string>

namespace qnhost {

struct InputMapping {
    std::optional<double> constantVolts;  // set for a number
    std::string file;                     // set otherwise
    double gainVolts = 10.0;
    double offsetVolts = 0.0;
};

// Throws HostError naming `what` when VALUE is neither a number nor an existing file (with or
// without gain and offset), or a gain or offset is no number of volts.
InputMapping parseInputMapping(const std::string& value, const std::string& what);

}  // namespace qnhost
