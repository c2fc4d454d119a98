/*
 * Reads volts from user text: parseVolts leaves the parsing wholly to readDecimal, and
 * requireVolts turns its two refusals, no number and a magnitude beyond kMostVolts in either
 * direction, into HostErrors naming `what`.
 */
#include "session/volts.h"

#include <cmath>

#include "decimal_numbers.h"
#include "host_error.h"

namespace qnhost {

std::optional<double> parseVolts(const std::string& text) {
    return readDecimal(text);
}

double requireVolts(const std::string& text, const std::string& what) {
    const std::optional<double> value = parseVolts(text);
    if (!value) {
        throw HostError(what + ": \"" + text + "\" is not a number of volts");
    }
    if (std::fabs(*value) > kMostVolts) {
        throw HostError(what + ": " + text + " volts is out of range (at most 1e6 either way)");
    }
    return *value;
}

}  // namespace qnhost
