// Turns the return addresses of a stack taken inside a watched call into the module's part of
// it, each frame named where its library has symbols.
#pragma once

#include <string>
#include <vector>

namespace qnhost::realtime {

// The frames between qnhost's interposer (or allocator hook) and qnhost's own call into the
// module, innermost first, as "name+0xOFFSET (library)".
std::vector<std::string> describeModuleStack(void* const* frames, int depth);

}  // namespace qnhost::realtime
