// Turns the return addresses of a stack taken inside a watched call into the module's part of
// it, each frame named where its library has symbols.
#pragma once

#include <string>
#include <vector>

namespace qnhost::realtime {

// The frames between qnhost's interposer (or allocator hook) and qnhost's own call into the
// module, innermost first, as "name+0xOFFSET (library)".
std::vector<std::string> describeModuleStack(void* const* frames, int depth);

// The innermost frame outside qnhost's own code (the return address into whoever called the
// watched function), or null.
const void* firstFrameOutside(void* const* frames, int depth);

// Whether the module reached the watched function only through a sanitizer runtime's entry
// (an instrumented module's check calls its handler, which may make a system call of its
// own): the sanitizer's work, not the module's.
bool reachedThroughSanitizerRuntime(void* const* frames, int depth);

}  // namespace qnhost::realtime
