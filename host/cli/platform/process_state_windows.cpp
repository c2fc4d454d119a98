/*
 * Reads and puts back, on Windows, the process-wide state a module call may change: the C
 * runtime's locale, the environment block, the C runtime's handlers of seven signals, the
 * unhandled-exception filter, the error mode, the working folder and the C runtime modes of
 * streams 0 to 2. read gathers all of it every time. Several of those values can be read only as
 * the previous value returned by a setter, so read sets a value and then puts the old one back.
 * The environment's text is rebuilt only when the block's digest moves. changesIn turns two
 * readings into phrases, and restore writes a reading back.
 */
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <map>
#include <memory>

#include "platform/process_state.h"
#include "windows_text.h"

namespace qnhost::platform {

namespace {

// The signals the C runtime knows (SIGBREAK is 21 in its headers).
constexpr std::array<int, 7> kSignals{SIGINT, SIGILL, SIGFPE, SIGSEGV, SIGTERM, 21, SIGABRT};
// Names by index, parallel to kSignals and to Parts::handlers.
constexpr std::array<const char*, 7> kSignalNames{"SIGINT",  "SIGILL",   "SIGFPE", "SIGSEGV",
                                                  "SIGTERM", "SIGBREAK", "SIGABRT"};
constexpr std::array<const char*, 3> kStreamNames{"standard input", "standard output",
                                                  "standard error"};

using Variables = std::map<std::wstring, std::wstring>;
using SignalHandler = void (*)(int);

// A digest of the environment block, read eight bytes at a time: cheap enough for every call.
uint64_t environmentDigest() {
    wchar_t* block = GetEnvironmentStringsW();
    if (block == nullptr) {
        // A block that cannot be read gives a digest of 0.
        return 0;
    }
    const wchar_t* end = block;
    // Steps over the NUL-ended entries until the empty one that ends the block, so end stops
    // before that final NUL.
    while (*end != L'\0') {
        end += wcslen(end) + 1;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(block);
    const size_t size = static_cast<size_t>(end - block) * sizeof(wchar_t);
    uint64_t digest = 1469598103934665603ull;  // FNV-1a over words
    for (size_t at = 0; at < size; at += sizeof(uint64_t)) {
        uint64_t word = 0;
        // The last word may be short. For example, a 10-byte block hashes bytes 0 to 7 as one
        // word, then 2 bytes zero-padded to a word.
        std::memcpy(&word, bytes + at, std::min(sizeof word, size - at));
        digest = (digest ^ word) * 1099511628211ull;
    }
    FreeEnvironmentStringsW(block);
    // The size is mixed in last, so blocks that differ only by trailing zero bytes in their last
    // word still differ.
    return (digest ^ size) * 1099511628211ull;
}

// The environment block as NAME -> value.
Variables environmentNow() {
    Variables variables;
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* entry = block; entry != nullptr && *entry != L'\0';) {
        const std::wstring text(entry);
        // Names of the drive folders start with '='; the first '=' after that ends the name.
        const size_t equals = text.find(L'=', 1);
        if (equals != std::wstring::npos) {
            // For example, "=C:=C:\work" gives the name "=C:" and the value "C:\work"; entries
            // without a later '=' are skipped.
            variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
        // Steps past the entry and its NUL to the next one.
        entry += text.size() + 1;
    }
    if (block != nullptr) {
        FreeEnvironmentStringsW(block);
    }
    return variables;
}

struct KeptEnvironment {
    uint64_t digest = 0;
    std::shared_ptr<const Variables> variables;
};
KeptEnvironment& kept() {
    static KeptEnvironment environment;
    return environment;
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// The C runtime's mode of a stream (_O_BINARY, _O_TEXT, ...), read by setting it and back.
int streamMode(int stream) {
    // _setmode returns the mode it replaced, so setting binary and then setting that mode again
    // reads it; the result is -1 for a stream that is not open.
    const int mode = _setmode(stream, _O_BINARY);
    if (mode != -1) {
        _setmode(stream, mode);
    }
    return mode;
}

std::string modeText(int mode) {
    if (mode == -1) {
        return "closed";
    }
    if ((mode & _O_BINARY) != 0) {
        return "binary";
    }
    return (mode & _O_TEXT) != 0 ? "text" : "mode " + std::to_string(mode);
}

// The C runtime's handler of a signal, read by setting the default and back.
SignalHandler signalHandler(int signal) {
    // std::signal returns the handler it replaced. It returns SIG_ERR for a signal the runtime
    // refuses, in which case nothing changed and nothing is set back.
    const SignalHandler handler = std::signal(signal, SIG_DFL);
    if (handler != SIG_ERR) {
        std::signal(signal, handler);
    }
    return handler;
}

LPTOP_LEVEL_EXCEPTION_FILTER exceptionFilter() {
    // The call returns the filter it replaced, so setting null and then setting that filter again
    // reads it.
    const LPTOP_LEVEL_EXCEPTION_FILTER filter = SetUnhandledExceptionFilter(nullptr);
    SetUnhandledExceptionFilter(filter);
    return filter;
}

std::wstring folderNow() {
    wchar_t folder[MAX_PATH * 2];
    // The result is the length without the NUL, or the size needed when the buffer is too small,
    // or 0 on failure; only the first case keeps the folder, and the others give an empty string.
    const DWORD length = GetCurrentDirectoryW(MAX_PATH * 2, folder);
    return length > 0 && length < MAX_PATH * 2 ? std::wstring(folder, length) : std::wstring();
}

}  // namespace

struct ProcessState::Parts {
    std::string cLocale;
    uint64_t environment = 0;
    std::shared_ptr<const Variables> variables;
    // Indexed like kSignals.
    std::array<SignalHandler, kSignals.size()> handlers{};
    LPTOP_LEVEL_EXCEPTION_FILTER filter = nullptr;
    UINT errorMode = 0;
    std::wstring folder;
    // Modes of streams 0 to 2, -1 where a stream was closed.
    std::array<int, 3> streamModes{};
};

ProcessState::ProcessState(std::unique_ptr<Parts> state) : parts(std::move(state)) {}
ProcessState::ProcessState(ProcessState&&) noexcept = default;
ProcessState& ProcessState::operator=(ProcessState&&) noexcept = default;
ProcessState::~ProcessState() = default;

ProcessState ProcessState::read() {
    auto state = std::make_unique<Parts>();
    const char* locale = std::setlocale(LC_ALL, nullptr);
    state->cLocale = locale != nullptr ? locale : "";
    state->environment = environmentDigest();
    if (state->environment != kept().digest || kept().variables == nullptr) {
        kept() = {state->environment, std::make_shared<const Variables>(environmentNow())};
    }
    state->variables = kept().variables;
    for (size_t i = 0; i < kSignals.size(); ++i) {
        state->handlers[i] = signalHandler(kSignals[i]);
    }
    state->filter = exceptionFilter();
    state->errorMode = GetErrorMode();
    state->folder = folderNow();
    // C runtime descriptors 0, 1 and 2.
    for (int stream = 0; stream < 3; ++stream) {
        state->streamModes[static_cast<size_t>(stream)] = streamMode(stream);
    }
    return ProcessState(std::move(state));
}

std::vector<std::string> ProcessState::changesIn(const ProcessState& now) const {
    const Parts& before = *parts;
    const Parts& after = *now.parts;
    std::vector<std::string> changes;
    if (before.cLocale != after.cLocale) {
        changes.push_back("the C runtime's locale (setlocale) " + quoted(before.cLocale) + " -> " +
                          quoted(after.cLocale));
    }
    // The maps are compared only when the digests differ.
    if (before.environment != after.environment) {
        for (const auto& [name, value] : *after.variables) {
            const auto old = before.variables->find(name);
            if (old == before.variables->end()) {
                changes.push_back("the environment variable " + utf8Text(name) + " set to " +
                                  quoted(utf8Text(value)));
            } else if (old->second != value) {
                changes.push_back("the environment variable " + utf8Text(name) + " " +
                                  quoted(utf8Text(old->second)) + " -> " + quoted(utf8Text(value)));
            }
        }
        for (const auto& [name, value] : *before.variables) {
            if (after.variables->count(name) == 0) {
                changes.push_back("the environment variable " + utf8Text(name) + " removed");
            }
        }
    }
    for (size_t i = 0; i < kSignals.size(); ++i) {
        // Handlers are compared by address and not described, so the phrase names only the signal.
        if (before.handlers[i] != after.handlers[i]) {
            changes.push_back(std::string("the C runtime's handler of ") + kSignalNames[i] +
                              " (signal)");
        }
    }
    if (before.filter != after.filter) {
        changes.push_back("the unhandled-exception filter (SetUnhandledExceptionFilter)");
    }
    if (before.errorMode != after.errorMode) {
        changes.push_back("the error mode (SetErrorMode) " + std::to_string(before.errorMode) +
                          " -> " + std::to_string(after.errorMode));
    }
    if (before.folder != after.folder) {
        changes.push_back("the working folder " + quoted(utf8Text(before.folder)) + " -> " +
                          quoted(utf8Text(after.folder)));
    }
    for (size_t i = 0; i < 3; ++i) {
        if (before.streamModes[i] != after.streamModes[i]) {
            changes.push_back(std::string(kStreamNames[i]) + " " + modeText(before.streamModes[i]) +
                              " -> " + modeText(after.streamModes[i]) + " (_setmode)");
        }
    }
    return changes;
}

void ProcessState::restore() const {
    const Parts& state = *parts;
    // The locale goes back first, before the environment is touched.
    std::setlocale(LC_ALL, state.cLocale.c_str());
    if (environmentDigest() != state.environment) {
        for (const auto& [name, value] : environmentNow()) {
            if (state.variables->count(name) == 0) {
                // _wputenv with an empty value, "NAME=", removes the variable.
                _wputenv((name + L"=").c_str());
            }
        }
        for (const auto& [name, value] : *state.variables) {
            _wputenv((name + L"=" + value).c_str());
        }
    }
    for (size_t i = 0; i < kSignals.size(); ++i) {
        // Every handler is written back, whether it changed or not.
        std::signal(kSignals[i], state.handlers[i]);
    }
    // The filter and the error mode are likewise set back without comparing.
    SetUnhandledExceptionFilter(state.filter);
    SetErrorMode(state.errorMode);
    // An empty folder, the result of a failed read, is not set.
    if (!state.folder.empty()) {
        SetCurrentDirectoryW(state.folder.c_str());
    }
    for (int stream = 0; stream < 3; ++stream) {
        const int mode = state.streamModes[static_cast<size_t>(stream)];
        // Streams that were closed at reading are left alone.
        if (mode != -1) {
            _setmode(stream, mode);
        }
    }
}

}  // namespace qnhost::platform
