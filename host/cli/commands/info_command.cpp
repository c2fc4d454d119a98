// qnhost info: what a plug-in says about itself, its pin table and what its library file
// declares. A library of another platform (a DLL on Linux) cannot be loaded, so only its file
// is described, and that is a complete answer for it: the exit status stays 0.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "info/info_printer.h"
#include "platform/process.h"
#include "session/module_guard.h"
#include "session/plugin_session.h"

namespace qnhost {

void addInfoCommand(CLI::App& app, int& exitCode) {
    CLI::App* command = app.add_subcommand(
        "info", "Module properties, pin table and exported symbols of plug-in libraries");
    auto plugins = std::make_shared<std::vector<std::string>>();
    command->add_option("plugins", *plugins, "Plug-in library files")->required();
    command->callback([plugins, &exitCode] {
        const ModuleGuard guard;
        for (const std::string& path : *plugins) {
            if (const std::optional<ForeignLibrary> foreign = foreignLibrary(path)) {
                const std::string reason = foreign->reason +
                                           "; its texts and pins need a qnhost built for " +
                                           formatName(foreign->file);
                std::fputs(describeUnloadedLibrary(path, foreign->file, reason).c_str(),
                           platform::dataOutput());
                continue;
            }
            const std::unique_ptr<PluginSession> session = PluginSession::open(path);
            std::fputs(describePlugin(*session).c_str(), platform::dataOutput());
        }
        exitCode = 0;
    });
}

}  // namespace qnhost
