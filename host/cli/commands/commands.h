// The subcommands of qnhost. Each add*Command registers one subcommand on the application;
// its callback stores the process exit status in `exitCode` and reports bad input by
// throwing HostError, which main turns into one line on stderr.
#pragma once

#include "session/exit_status.h"

namespace CLI {
class App;
}

namespace qnhost {

void addInfoCommand(CLI::App& app, int& exitCode);
void addCurveCommand(CLI::App& app, int& exitCode);
void addProcessCommand(CLI::App& app, int& exitCode);
void addValidateCommand(CLI::App& app, int& exitCode);
void addBenchCommand(CLI::App& app, int& exitCode);
void addDemoCommand(CLI::App& app, int& exitCode);
void addNewCommand(CLI::App& app, int& exitCode);
// The demo with its default options: what qnhost does without a subcommand.
int runDefaultDemo();

}  // namespace qnhost
