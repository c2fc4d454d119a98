// What qnhost sets up of its own process and asks about it: its command line, its standard
// streams, its executable. process_posix.cpp and process_windows.cpp.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qnhost::platform {

// The command line as UTF-8 words, the program's name first (Windows: read as UTF-16, whatever
// the code page; elsewhere argv as it is).
std::vector<std::string> commandLine(int argc, char** argv);

// Once, first thing: standard output and error pass bytes unchanged (no newline translation),
// a reader that goes away makes writes fail instead of ending the process, and a crash ends
// the process with its code instead of waiting on a dialog or a debugger.
void prepareProcess();

bool standardErrorIsTerminal();

// The running executable's own file, for starting copies of it and finding what lies beside.
std::filesystem::path executablePath();

// A number no other running process has, for names of temporary files.
unsigned long processId();

// How many threads the process runs and how many files it holds open now, for telling what
// loading a library left behind; nothing where they are not counted (Windows, for now).
std::optional<size_t> threadCount();
std::optional<size_t> openFileCount();

}  // namespace qnhost::platform
