// qnhost's exit statuses besides 0 and validate's 1. The session ends qnhost with one of them when
// a module crashes or hangs, so it sits here, below the commands that return it too.
#pragma once

namespace qnhost {

// Bad input: a missing file, an unknown pin, a plug-in that crashed or hung.
constexpr int kExitBadInput = 2;

}  // namespace qnhost
