// Instances over their whole life: closing, many cycles, and library-wide state kept apart
// between plug-ins loaded together.
#include <bit>
#include <filesystem>

#include "file_names.h"
#include "platform/process.h"
#include "realtime/module_heap.h"
#include "validate/check.h"
#include "validate/sample_text.h"
#include "validate/temporary_folder.h"

namespace qnhost::validate {

namespace {

namespace fs = std::filesystem;

void checkClose(const CheckContext& context) {
    std::unique_ptr<HostedModule> fresh = context.session.makeInstance();
    const intptr_t unopened = fresh->close();
    require(unopened == 1, "plugClose of an instance never opened answers " +
                               std::to_string(unopened) + ", expected 1");
    std::unique_ptr<HostedModule> opened = openInstance(context);
    opened->run(0, 64, SleepRule::kIgnored);
    const intptr_t answer = opened->close();
    require(answer == 1, "plugClose answers " + std::to_string(answer) + ", expected 1");
}

void checkCycles(const CheckContext& context) {
    for (int cycle = 0; cycle < 1000; ++cycle) {
        std::unique_ptr<HostedModule> module = openInstance(context, 64);
        setAllInputs(*module, context, cycle % 2 == 0 ? idle : streaming);
        module->run(0, 64, SleepRule::kIgnored);
        const intptr_t answer = module->close();
        require(answer == 1,
                "cycle " + std::to_string(cycle) + ": plugClose answers " + std::to_string(answer));
    }
}

void checkSeparateState(const CheckContext& context) {
    // A second copy of the same library under another name, plus the other plug-ins named on
    // the command line, all loaded with global binding as some hosts do.
    // The copy keeps the original's extension, which a loader may want.
    const TemporaryFolder folder(context);
    const fs::path original = platform::filePath(context.session.path());
    const fs::path copy = folder.path() / ("copy" + original.extension().string());
    std::error_code error;
    fs::copy_file(original, copy, error);
    require(!error,
            "cannot copy the library to " + platform::fileNameText(copy) + ": " + error.message());
    std::vector<std::unique_ptr<PluginSession>> sessions;
    sessions.push_back(
        PluginSession::open(context.session.path(), PluginLibrary::Binding::kGlobal));
    sessions.push_back(
        PluginSession::open(platform::fileNameText(copy), PluginLibrary::Binding::kGlobal));
    for (const std::string& other : context.companions) {
        sessions.push_back(PluginSession::open(other, PluginLibrary::Binding::kGlobal, false));
    }

    std::vector<std::unique_ptr<HostedModule>> modules;
    // Memory a module reads before writing holds the same in both copies, so that it does not
    // pass for state they keep apart badly (repeatable-output names it).
    bool filled = true;
    for (size_t i = 0; i < sessions.size();) {
        const realtime::HeapFill fill(0, sessions[i]->plugin());
        filled = filled && (i >= 2 || fill.filling());
        try {
            modules.push_back(sessions[i]->makeInstance());
        } catch (const HostError&) {
            if (i < 2) {
                throw;
            }
            sessions.erase(sessions.begin() + static_cast<std::ptrdiff_t>(i));
            continue;  // a companion's own faults are its own checks' business
        }
        modules.back()->open();
        ++i;
    }
    // Nor are companions closed in a child, even when the check fails: one that hangs in
    // plugClose would fail this check. The child's end takes them.
    struct LeaveCompanionsOpen {
        std::vector<std::unique_ptr<HostedModule>>& modules;
        bool leave;
        ~LeaveCompanionsOpen() {
            for (size_t i = 2; leave && i < modules.size(); ++i) {
                static_cast<void>(modules[i].release());
            }
        }
    } leaveCompanionsOpen{modules, context.isolated};
    // Each library keeps its own process-info record, describing its own instance.
    std::vector<const ProcessInfo*> infos;
    for (const auto& module : modules) {
        infos.push_back(reinterpret_cast<const ProcessInfo*>(module->dispatch(plugGetProcessInfo)));
    }
    for (size_t i = 0; i < infos.size(); ++i) {
        for (size_t j = i + 1; j < infos.size(); ++j) {
            require(infos[i] == nullptr || infos[i] != infos[j],
                    sessions[i]->path() + " and " + sessions[j]->path() +
                        " share one process-info record");
        }
    }
    for (size_t i = 0; i < infos.size(); ++i) {
        if (infos[i] == nullptr) {
            continue;
        }
        const CallDescriptor* own = infos[i]->processFunction;
        for (size_t j = 0; j < modules.size(); ++j) {
            if (j != i) {
                modules[j]->dispatch(plugGetProcessInfo);
            }
        }
        require(infos[i]->processFunction == own,
                sessions[i]->path() +
                    ": its process-info record changed when another library "
                    "was asked");
    }
    // Both copies compute the same.
    const std::vector<const PinInfo*> outputs = context.outputs();
    if (!outputs.empty()) {
        std::vector<float> results[2];
        for (int which = 0; which < 2; ++which) {
            HostedModule& module = *modules[static_cast<size_t>(which)];
            fillDefaults(module, sessions[static_cast<size_t>(which)]->inputs());
            module.process(0, 256);
            const auto block = module.block(outputs.front()->slot);
            results[which].assign(block.begin(), block.begin() + 256);
        }
        // By their bits: a NaN both copies compute is no difference.
        for (size_t i = 0; i < results[0].size(); ++i) {
            if (std::bit_cast<uint32_t>(results[0][i]) != std::bit_cast<uint32_t>(results[1][i])) {
                failSymptom("two loaded copies compute different outputs: sample " +
                            std::to_string(i) + " of output \"" + outputs.front()->name + "\" is " +
                            shortestDecimal(results[0][i]) + " in one and " +
                            shortestDecimal(results[1][i]) +
                            " in the other, with every input at its default" +
                            (filled ? std::string()
                                    : "; not ruled out: memory read before it was written, "
                                      "which qnhost cannot fill here"));
            }
        }
    }
}

}  // namespace

std::vector<Check> lifecycleChecks() {
    return {
        {"close", "plugClose answers 1", checkClose},
        {"cycles", "1000 create/open/close cycles", checkCycles},
        {"separate-state", "plug-ins loaded together keep separate library-wide state",
         checkSeparateState, Level::kDefault, false, nullptr, nullptr, true},
    };
}

}  // namespace qnhost::validate
