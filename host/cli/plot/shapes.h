// Named corner settings that draw well-known curves on any number of evenly spaced corners.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "plot/corner_layout.h"

namespace qnhost {

// "default", "identity", "V" and "fold".
const std::vector<std::string>& shapeNames();

// Volts for each corner pin, by description number ("default": each pin's default text);
// throws HostError for an unknown name.
std::map<int32_t, double> shapeCorners(const CornerLayout& layout, const std::string& shape);

}  // namespace qnhost
