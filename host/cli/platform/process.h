// What qnhost sets up of its own process and asks about it: its command line, its standard
// streams, its executable. process_posix.cpp and process_windows.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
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

// Once, right after prepareProcess: keeps the standard output qnhost was started with for
// qnhost's own output alone, and points the process's standard output (descriptor 1 and stdio's
// stdout; on Windows also the standard handle and the C runtime's descriptor 1) at standard
// error. Whatever a module prints, at load, in any call or at unload, then goes to standard
// error and never lands in qnhost's data on standard output (a WAV, a CSV, a JSON report).
void setAsideStandardOutput();
// qnhost's standard output as it was started with: everything qnhost writes there goes here.
FILE* dataOutput();
// The same as a descriptor (on Windows a handle), for writing it directly.
intptr_t dataOutputHandle();

bool standardErrorIsTerminal();

// The running executable's own file, for starting copies of it and finding what lies beside.
std::filesystem::path executablePath();

// A number no other running process has, for names of temporary files.
unsigned long processId();

// How a command that runs this qnhost again is written for the shell it was started from:
// the words that start it and whether that shell is a POSIX one (Linux; and Linux under Wine,
// where the words are `wine` and qnhost.exe's Linux path) or Windows' cmd.exe.
struct SelfCommand {
    std::vector<std::string> start;
    bool posixShell = true;
};
SelfCommand selfCommand();

// A file name given to qnhost as that shell's command names the same file (a Linux path under
// Wine, the name unchanged elsewhere).
std::string fileNameForSelfCommand(const std::string& name);

// How many threads the process runs and how many files it holds open now, for telling what
// loading a library left behind; nothing where they are not counted (Windows, for now).
std::optional<size_t> threadCount();
std::optional<size_t> openFileCount();

// The handles the process holds, each with what it names: open descriptors (a file's path,
// "socket:[...]", ...) on Linux; kernel handles on Windows, a file's by its path.
struct OpenHandles {
    size_t count = 0;
    std::vector<std::string> names;  // sorted; empty where they are not named
};
OpenHandles openHandles();

// The environment variable that chose the system's temporary folder ("TMPDIR"), or empty
// when none did and the system's default was taken.
std::string temporaryFolderVariable();

}  // namespace qnhost::platform
