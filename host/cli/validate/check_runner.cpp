#include "validate/check_runner.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <typeinfo>
#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "decimal_numbers.h"
#include "module_fault.h"
#include "platform/child_process.h"
#include "platform/crash_frames.h"
#include "platform/process.h"
#include "platform/stack_thread.h"
#include "realtime/function_names.h"
#include "validate/check.h"
#include "validate/check_protocol.h"
#include "validate/child_output.h"
#include "validate/crash_frame_text.h"
#include "validate/uncaught_exception.h"

namespace qnhost::validate {

namespace {

// The exception being handled: its type and, for a std::exception, its message.
UncaughtException currentException() {
    UncaughtException exception;
#if defined(__GLIBCXX__)
    if (const std::type_info* info = abi::__cxa_current_exception_type()) {
        int status = 0;
        char* name = abi::__cxa_demangle(info->name(), nullptr, nullptr, &status);
        exception.type = name != nullptr ? name : info->name();
        std::free(name);
    }
#endif
    try {
        throw;
    } catch (const std::exception& error) {
        exception.message = error.what();
    } catch (...) {
        // No std::exception: a type alone.
    }
    return exception;
}

// Inside a catch block: the verdict on what reached the check, which names the module's entry
// when the exception came out of one.
Message caught(const ModuleWatch& watch, const std::string& text) {
    if (const std::optional<std::string>& entry = watch.callFaults().exceptionLeftThrough()) {
        return {MessageKind::kFailed, exceptionLeftModule(currentException(), *entry)};
    }
    return {MessageKind::kFailed, text};
}

// Runs the request against a freshly loaded library, which stays loaded in `session`: a
// child ends without unloading it, so that whatever unloading does is not blamed on a check.
Message runCheck(const CheckRequest& request, ModuleWatch& watch,
                 std::unique_ptr<PluginSession>& session, bool isolated) {
    try {
        watch.step("loading the library");
        session = PluginSession::open(request.plugin, PluginLibrary::Binding::kLocal, false);
        if (request.check == kDescribe) {
            return {MessageKind::kDescribed, session->label()};
        }
        const Check* check = findCheck(request.check);
        if (check == nullptr) {
            return {MessageKind::kFailed, "there is no check named " + request.check};
        }
        const CheckContext context(*session, request, watch, isolated);
        check->run(context);
        return {MessageKind::kPassed, ""};
    } catch (const CheckPassed& note) {
        return {MessageKind::kPassed, note.what()};
    } catch (const CheckSkipped& skipped) {
        return {MessageKind::kSkipped, skipped.what()};
    } catch (const ModuleFault& fault) {
        // An exception the module's framework stopped and reported (module_fault.h).
        return {MessageKind::kFailed,
                fault.what() + std::string("; a module's calls throw nothing")};
    } catch (const SymptomFailure& failure) {
        return {MessageKind::kFailed,
                failure.what() + std::string("\n") + watch.callFaults().ruledOut()};
    } catch (const std::exception& error) {
        return caught(watch, error.what());
    } catch (...) {
        return caught(watch, "an unknown exception left the check");
    }
}

void tellStackLowest();

// A fault of a call (call_faults.h) is the cause: it comes first, and what the check found
// after it follows as its consequence. The check runs on a thread with a host's small stack.
Message perform(const CheckRequest& request, ModuleWatch& watch,
                std::unique_ptr<PluginSession>& session, bool isolated) {
    Message verdict{MessageKind::kFailed, ""};
    if (!platform::runOnStack(request.stackKiB, [&] {
            tellStackLowest();
            verdict = runCheck(request, watch, session, isolated);
        })) {
        return {MessageKind::kFailed, "cannot start a thread with a stack of " +
                                          std::to_string(request.stackKiB) + " KiB"};
    }
    const std::optional<std::string>& fault = watch.callFaults().firstFault();
    if (!fault || verdict.kind == MessageKind::kDescribed) {
        return verdict;
    }
    std::string text = *fault;
    if (verdict.kind == MessageKind::kFailed) {
        text += "\nthe check then found: " + verdict.text;
    }
    return {MessageKind::kFailed, text};
}

CheckResult fromMessage(const Message& verdict) {
    switch (verdict.kind) {
        case MessageKind::kPassed:
        case MessageKind::kDescribed:
            return {Outcome::kPassed, verdict.text};
        case MessageKind::kSkipped:
            return {Outcome::kSkipped, verdict.text};
        default:
            return {Outcome::kFailed, verdict.text};
    }
}

// The child's side of a crash: every frame goes to the parent over the channel, encoded in
// fixed buffers, since the crash handler may not allocate.
const platform::ReportChannel* crashChannel = nullptr;

void sendCrashFrame(const char* library, uint64_t address) {
    static char text[4096 + kCrashFrameAddressRoom];
    static char message[sizeof text + 16];
    const size_t length = writeCrashFrame(text, library, address);
    const size_t size = encodeMessageInto(message, sizeof message, MessageKind::kCrashFrame,
                                          std::string_view(text, length));
    if (crashChannel != nullptr && size > 0) {
        crashChannel->write(std::string_view(message, size));
    }
}

// Where the check thread's stack ends, for the parent to tell an overflow in a sanitizer's
// report (a sanitizer takes the crash where qnhost's own handler would).
void tellStackLowest() {
    const void* lowest = platform::watchedStackLowest();
    if (crashChannel != nullptr && lowest != nullptr) {
        char text[32];
        const auto written =
            std::to_chars(text, text + sizeof text, reinterpret_cast<uintptr_t>(lowest), 16);
        crashChannel->write(
            encodeMessage(MessageKind::kStackLowest, std::string_view(text, written.ptr - text)));
    }
}

void onStackOverflow() {
    static char message[16];
    const size_t size = encodeMessageInto(message, sizeof message, MessageKind::kStackOverflow, {});
    if (crashChannel != nullptr && size > 0) {
        crashChannel->write(std::string_view(message, size));
    }
}

// What a crash that ran out of stack says besides its signal or exception.
std::string stackOverflowText(size_t stackKiB) {
    return ": a stack overflow: the call used more than the " + std::to_string(stackKiB) +
           " KiB of stack that validate makes module calls on (--stack-size sets it); a host's "
           "audio thread may have no more, so large buffers belong on the heap, allocated at "
           "open";
}

// A check never calls exit (a child ends with _Exit once its verdict is sent), so exit
// handlers run only when the module ends the process: this one tells the parent so, with the
// frames of the thread that called exit.
void onExit() {
    static char message[16];
    const size_t size = encodeMessageInto(message, sizeof message, MessageKind::kExit, {});
    if (crashChannel != nullptr && size > 0) {
        crashChannel->write(std::string_view(message, size));
        platform::reportCurrentFrames(sendCrashFrame);
    }
}

// The parent's side: the module's frames, each named as far as its library's symbols allow.
std::string describeFrames(const std::vector<std::string>& frames, const char* heading) {
    std::string text;
    size_t shown = 0;
    for (const CrashFrame& frame : moduleFrames(frames, 8)) {
        const std::string described =
            frame.library == "?"
                ? realtime::describeFrame("", "?", frame.address)
                : realtime::describeFrame(frame.library,
                                          std::filesystem::path(frame.library).filename().string(),
                                          frame.address - 1);
        text += "\n  #" + std::to_string(shown++) + " " + described;
    }
    if (text.empty()) {
        return text;
    }
    std::string described("\n");
    described.append(heading).append(text);
    return described;
}

std::string seconds(double value) {
    return significantDecimal(value) + " s";
}

}  // namespace

const char* outcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::kPassed:
            return "passed";
        case Outcome::kFailed:
            return "failed";
        case Outcome::kCrashed:
            return "crashed";
        case Outcome::kSkipped:
            return "skipped";
        case Outcome::kNotRun:
            return "not run";
    }
    return "?";
}

CheckResult runInChild(const CheckRequest& request, double timeoutSeconds) {
    std::vector<std::string> arguments{kChildCommand,
                                       "--check",
                                       request.check,
                                       "--seed",
                                       std::to_string(request.seed),
                                       "--plugin=" + request.plugin};
    for (const std::string& companion : request.companions) {
        arguments.push_back("--companion=" + companion);
    }
    if (request.strict) {
        arguments.emplace_back("--strict");
    }
    arguments.push_back("--stack-size=" + std::to_string(request.stackKiB));
    if (!request.scratch.empty()) {
        arguments.push_back("--scratch=" + request.scratch);
    }
    MessageReader reader;
    std::vector<std::string> crashFrames;
    bool exitCalled = false;
    bool overflowed = false;
    std::optional<uint64_t> stackLowest;
    std::optional<Message> verdict;
    const auto started = std::chrono::steady_clock::now();
    const platform::ChildEnd end = platform::runChild(
        platform::executablePath(), arguments, kChannelOption, timeoutSeconds,
        [&](std::string_view bytes) {
            reader.feed(bytes);
            for (Message& message : reader.take()) {
                if (message.kind == MessageKind::kCrashFrame) {
                    crashFrames.push_back(std::move(message.text));
                } else if (message.kind == MessageKind::kExit) {
                    exitCalled = true;
                } else if (message.kind == MessageKind::kStackOverflow) {
                    overflowed = true;
                } else if (message.kind == MessageKind::kStackLowest) {
                    uint64_t lowest = 0;
                    const std::string& text = message.text;
                    if (std::from_chars(text.data(), text.data() + text.size(), lowest, 16).ec ==
                        std::errc()) {
                        stackLowest = lowest;
                    }
                } else {
                    verdict = std::move(message);
                }
            }
        });
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The child notes each step it goes through (ModuleWatch), in memory shared with this
    // process.
    const std::string& step = end.note;
    const std::string where = step.empty() ? std::string() : " in " + step;

    CheckResult result;
    if (end.kind == platform::ChildEnd::Kind::kNotStarted) {
        result = {Outcome::kFailed, "cannot run the check: " + end.description};
    } else if (end.kind == platform::ChildEnd::Kind::kTimedOut) {
        result = {Outcome::kFailed, "timed out after " + seconds(timeoutSeconds) + where};
        result.timedOut = true;
    } else if (verdict) {
        result = fromMessage(*verdict);
    } else if (const std::optional<std::string> violation = realtimeSanitizerReport(end.output)) {
        result = {Outcome::kFailed, "real-time violation" + where + ", found by " + *violation};
    } else if (exitCalled) {
        result = {Outcome::kFailed, "the module ended the process: it called exit (" +
                                        end.description + ")" + where +
                                        "; a module never ends its host's process" +
                                        describeFrames(crashFrames, "the exiting thread's stack:")};
#if defined(_WIN32)
    } else if (const std::optional<UncaughtException> thrown = uncaughtException(end.output);
               thrown && !step.empty()) {
        // A module's exception cannot be caught once it leaves a DLL: it ended the child.
        result = {Outcome::kFailed, describeEscape(*thrown, step)};
#else
    } else if (end.kind == platform::ChildEnd::Kind::kExited && !sanitizerReported(end.output)) {
        // No signal, no exit handler and no sanitizer's report: an exit that skips the
        // handlers.
        result = {Outcome::kFailed,
                  "the module ended the process without exit's handlers (" + end.description + ")" +
                      where +
                      ", as _exit and quick_exit do; a module never ends its host's process"};
#endif
    } else {
        // The check always reports before it ends, so the plug-in ended the process.
        const std::string sanitizer = crashReport(end.output);
        // The system names an overflow itself on Windows; a sanitizer's report names it too.
        const std::optional<uint64_t> pointer = sanitizerStackPointer(end.output);
        const bool named = end.description.find("stack overflow") != std::string::npos ||
                           sanitizer.find("stack-overflow") != std::string::npos ||
                           (pointer && stackLowest && *pointer < *stackLowest);
        result = {Outcome::kCrashed,
                  end.description + where +
                      (overflowed || named ? stackOverflowText(request.stackKiB) : "") + sanitizer +
                      describeFrames(crashFrames, "the crashing thread's stack:")};
    }
    result.seconds = took;
    return result;
}

CheckResult runHere(const CheckRequest& request) {
    const auto started = std::chrono::steady_clock::now();
    ModuleWatch watch(nullptr);
    std::unique_ptr<PluginSession> session;
    CheckResult result = fromMessage(perform(request, watch, session, false));
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}

void serveChildRequest(const CheckRequest& request, const std::string& channelToken) {
    const std::optional<platform::ReportChannel> channel =
        platform::ReportChannel::open(channelToken);
    if (!channel) {
        std::fprintf(stderr, "qnhost: %s is no report channel\n", channelToken.c_str());
        std::_Exit(2);
    }
    crashChannel = &*channel;
    platform::reportCrashFrames(sendCrashFrame, onStackOverflow);
    std::atexit(onExit);
    ModuleWatch watch([&channel](const std::string& step) { channel->note(step); });
    std::unique_ptr<PluginSession> session;
    const Message verdict = perform(request, watch, session, true);
    channel->write(encodeMessage(verdict.kind, verdict.text));
    std::fflush(stdout);
    std::fflush(stderr);
    // No destructors, exit handlers or unloading: the verdict is in, and they could only
    // cloud it.
    std::_Exit(0);
}

}  // namespace qnhost::validate
