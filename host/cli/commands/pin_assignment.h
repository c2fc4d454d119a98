// Pin arguments of the subcommands (--corner, --in, --sweep): the pin found by the rules of
// pin_resolver.h, and a line that tells the user what each argument named. The lines are kept
// until every argument has been checked, so that an error stays the one line on stderr.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "host_error.h"
#include "session/plugin_session.h"

namespace qnhost {

struct PinAssignment {
    const PinInfo* pin = nullptr;
    std::string value;  // the text after '='
};

class PinNotes {
  public:
    // Throws HostError, naming `option`, when the argument names no pin.
    const PinInfo& find(const PluginSession& session, const std::string& argument,
                        const std::string& option) {
        try {
            auto [pin, line] = session.findPinSaying(argument);
            lines.push_back(option + " " + line);
            return *pin;
        } catch (const HostError& error) {
            throw HostError(option + ": " + error.what());
        }
    }
    // PIN=VALUE, split at the first '='; throws HostError for a missing '=' or an unknown pin.
    PinAssignment findAssignment(const PluginSession& session, const std::string& argument,
                                 const std::string& option) {
        const size_t equals = argument.find('=');
        if (equals == std::string::npos || equals == 0) {
            throw HostError(option + " \"" + argument + "\" should read PIN=VALUE");
        }
        return {&find(session, argument.substr(0, equals), option), argument.substr(equals + 1)};
    }
    void print() const {
        for (const std::string& line : lines) {
            std::fprintf(stderr, "qnhost: %s\n", line.c_str());
        }
    }

  private:
    std::vector<std::string> lines;
};

}  // namespace qnhost
