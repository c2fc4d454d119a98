// A module run in Python's process that ends the process (exit) inside a call would end the
// interpreter silently, with the module's exit status: a script that asked for numbers would
// seem to have succeeded. The watch names the call on standard error and ends the process with
// status 1 instead, as an uncaught exception ends Python. (A module that skips exit's handlers,
// with _exit, cannot be told from Python's own end; isolated mode tells both.)
#pragma once

namespace qnpy {

// Watches every call into a module from now on; once is enough, more calls change nothing.
void watchModuleExits();

}  // namespace qnpy
