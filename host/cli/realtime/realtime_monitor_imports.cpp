// The monitor on Windows: the plug-in's calls through its import table to the allocator, the
// locking, sleeping, file and thread functions, counted by stubs patched into that table
// (platform/windows/import_call_counter.h) while a watched call runs. Each function is named
// with the calling function of its first call, from the DLL's symbols.
#include <windows.h>

#include <cstdio>
#include <memory>

#include "plugin_library.h"
#include "realtime/function_names.h"
#include "realtime/realtime_monitor.h"
#include "realtime/windows/import_call_counter.h"
#include "windows_text.h"

namespace qnhost::realtime {

namespace {

// One library is watched per process: a check's child loads one plug-in and watches it.
std::unique_ptr<windows::ImportCallCounter> counter;
HMODULE watched = nullptr;

// "function+0xOFFSET (file.dll)" for a return address, or the bare address.
std::string describeCaller(void* returnAddress) {
    const auto address = reinterpret_cast<uintptr_t>(returnAddress) - 1;  // inside the call
    HMODULE module = nullptr;
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                            reinterpret_cast<LPCWSTR>(address), &module) != 0
                             ? GetModuleFileNameW(module, path, MAX_PATH)
                             : 0;
    if (length == 0 || length == MAX_PATH) {
        char text[32];
        std::snprintf(text, sizeof text, "0x%zx", static_cast<size_t>(address));
        return text;
    }
    const std::string file = utf8Text(std::wstring_view(path, length));
    return describeFrame(file, file.substr(file.find_last_of("\\/") + 1),
                         address - reinterpret_cast<uintptr_t>(module));
}

}  // namespace

const char* monitorName() {
    return "qnhost's import table watch";
}

bool collectsViolations() {
    return true;
}

void prepare(PluginLibrary& library) {
    const auto module = static_cast<HMODULE>(library.nativeHandle());
    if (counter && watched == module) {
        return;
    }
    counter.reset();
    counter = std::make_unique<windows::ImportCallCounter>(module);
    watched = module;
    counter->stop();
    counter->clear();
}

void prepareChildEnvironment() {}

void enterWatchedCall() noexcept {
    if (counter) {
        counter->resume();
    }
}

void leaveWatchedCall() noexcept {
    if (counter) {
        counter->stop();
    }
}

void enterHostWork() noexcept {
    leaveWatchedCall();
}

void leaveHostWork() noexcept {
    enterWatchedCall();
}

std::vector<Violation> takeViolations() {
    if (!counter) {
        return {};
    }
    std::vector<Violation> violations;
    for (const windows::CountedCall& call : counter->calls()) {
        Violation violation{call.function, call.calls, {}, {}};
        if (call.firstCaller != nullptr) {
            violation.stack.push_back(describeCaller(call.firstCaller));
        }
        violations.push_back(std::move(violation));
    }
    counter->clear();
    return violations;
}

std::vector<std::string> blindSpots() {
    return counter ? counter->notCovered() : std::vector<std::string>{};
}

}  // namespace qnhost::realtime
