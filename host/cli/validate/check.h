// One conformance check of `qnhost validate`: a named function that runs against a loaded
// plug-in, normally in a child process of its own. It passes by returning, and reports
// anything else by throwing CheckFailure or CheckSkipped (or CheckPassed with a note).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "hosted_module.h"
#include "session/plugin_session.h"
#include "validate/check_runner.h"
#include "validate/module_watch.h"

namespace qnhost::validate {

class CheckContext {
  public:
    CheckContext(PluginSession& session, const CheckRequest& request, ModuleWatch& watch,
                 bool isolated)
        : session(session),
          seed(request.seed),
          companions(request.companions),
          watch(watch),
          isolated(isolated),
          strict(request.strict),
          stackKiB(request.stackKiB),
          scratch(request.scratch) {}

    // The same check on another loaded library (a fresh copy of the module, say).
    CheckContext(const CheckContext& other, PluginSession& library)
        : session(library),
          seed(other.seed),
          companions(other.companions),
          watch(other.watch),
          isolated(other.isolated),
          strict(other.strict),
          stackKiB(other.stackKiB),
          scratch(other.scratch) {}

    PluginSession& session;
    uint32_t seed = 1;
    // Other plug-ins named on the same command line, loaded together in one check.
    std::vector<std::string> companions;
    ModuleWatch& watch;
    // In a process of its own, whose end releases whatever the check leaves behind.
    bool isolated;
    // The run includes the strict level (a check of both levels may judge more strictly).
    bool strict = false;
    // The stack the check's module calls run on.
    size_t stackKiB = kDefaultStackKiB;
    // A folder for the files the check makes, which validate removes after it; empty for the
    // system's temporary folder.
    std::string scratch;

    // The pin table, read on first use. A module that cannot be made fails the check that
    // asked, with the reason.
    std::vector<const PinInfo*> inputs() const;
    std::vector<const PinInfo*> outputs() const;

  private:
    void describe() const;
    mutable bool described = false;
    mutable std::optional<std::string> describeError;
};

enum class Level { kDefault, kStrict };

// A policy a module may opt into (`--policy NAME`): no rule of the boundary, so its checks run
// only for modules that say they follow it. "run-sleep": the outputs announce exactly the
// strongest input state, and the module asks to sleep one block after its inputs stop
// streaming (QNRunSleepModule_base and the shapers).
inline constexpr const char* kRunSleepPolicy = "run-sleep";

struct Check {
    const char* name;
    const char* summary;  // the rule it enforces
    void (*run)(const CheckContext&);
    Level level = Level::kDefault;
    bool seeded = false;           // uses the seed, so a failure is reproduced by the same seed
    const char* policy = nullptr;  // the policy it checks, or null for a rule of the boundary
    // A policy under which the check does not apply: the module says its behaviour differs on
    // purpose (its output follows where runs are split, say). Null for none.
    const char* waivedBy = nullptr;
    // Makes files (copies of the library) in a folder validate gives it.
    bool makesFiles = false;
};

class CheckFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
// A failure that shows only a symptom (an output differs): its report adds the causes that
// the watches of every call ruled out.
class SymptomFailure : public CheckFailure {
  public:
    using CheckFailure::CheckFailure;
};
class CheckSkipped : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
// A pass with something to report, such as a measured figure.
class CheckPassed : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& reason);
[[noreturn]] void failSymptom(const std::string& reason);
[[noreturn]] void skip(const std::string& reason);
[[noreturn]] void passWithNote(const std::string& note);
inline void require(bool condition, const std::string& reason) {
    if (!condition) {
        fail(reason);
    }
}

// An opened instance whose inputs hold their defaults; blocks of `capacity` samples.
std::unique_ptr<HostedModule> openInstance(const CheckContext& context, int32_t capacity = 1024);
// Every input block filled with its pin's default, every value input set to its default.
void fillDefaults(HostedModule& module, const CheckContext& context);
void fillDefaults(HostedModule& module, const std::vector<const PinInfo*>& inputs);
// Every input block filled with values from 0 to 1 and every value input set to a value of its
// type's whole range (extremes and zero among them), drawn from the context's seed.
void fillRandomInputs(HostedModule& module, const CheckContext& context);
// Sends the same plug state to every input.
void setAllInputs(HostedModule& module, const CheckContext& context, PlugState state);
// An opened instance with every input streaming and its defaults held: made afresh for each of
// two runs that a check compares, so that both start from the same state.
std::unique_ptr<HostedModule> freshStreamingInstance(const CheckContext& context, int32_t capacity);
// The outputs, or a skip when the module has none.
std::vector<const PinInfo*> requireOutputs(const CheckContext& context);

std::vector<Check> boundaryChecks();
std::vector<Check> pinChecks();
std::vector<Check> processChecks();
std::vector<Check> realtimeChecks();
std::vector<Check> stateChecks();
std::vector<Check> runSleepChecks();
std::vector<Check> runBoundChecks();
std::vector<Check> runSplitChecks();
std::vector<Check> lifecycleChecks();
std::vector<Check> causeChecks();
std::vector<Check> leftoverChecks();
std::vector<Check> randomChecks();
std::vector<Check> strictChecks();
std::vector<Check> denormalChecks();
// All of them, in the order they run: the default level first, then the strict one.
const std::vector<Check>& allChecks();
// The check of that name, or null.
const Check* findCheck(const std::string& name);

}  // namespace qnhost::validate
