#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "file_names.h"
#include "platform/msvc_exception.h"
#include "platform/process.h"
#include "windows_text.h"

namespace qnhost::platform {

namespace {

// A C++ exception of the Microsoft runtime, its type and message on standard error in the form
// validate reads (validate/uncaught_exception.h) from a check's child.
void tellMsvcException(const EXCEPTION_RECORD& record) {
    std::vector<uint64_t> parameters;
    for (DWORD i = 0; i < record.NumberParameters && i < EXCEPTION_MAXIMUM_PARAMETERS; ++i) {
        parameters.push_back(record.ExceptionInformation[i]);
    }
    const auto read = [](uint64_t address, void* into, size_t size) {
        SIZE_T copied = 0;
        return address <= UINTPTR_MAX &&
               ReadProcessMemory(GetCurrentProcess(),
                                 reinterpret_cast<const void*>(static_cast<uintptr_t>(address)),
                                 into, size, &copied) != 0 &&
               copied == size;
    };
    const std::optional<MsvcException> exception = readMsvcException(parameters, read);
    if (!exception) {
        return;
    }
    std::string text = std::string(kMicrosoftExceptionHeadline) + "'" +
                       (exception->type.empty() ? "?" : exception->type) + "'\n";
    if (exception->message) {
        text += "  what():  " + *exception->message + "\n";
    }
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

// An exception nobody handles ends the process with its code as the exit status (0xC0000005
// for an access violation, ...), which is what a parent reads as the crash.
LONG WINAPI endWithExceptionCode(EXCEPTION_POINTERS* exception) {
    if (exception->ExceptionRecord->ExceptionCode == kMsvcExceptionCode) {
        try {
            tellMsvcException(*exception->ExceptionRecord);
        } catch (...) {
            // Out of memory: the code alone tells of it.
        }
    }
    TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

// Wine's own kernel32 function that names the Linux file behind a Windows path, or null
// outside Wine. It answers a string from the process heap.
using UnixFileNameFunction = char*(__cdecl*)(const wchar_t*);
UnixFileNameFunction wineUnixFileName() {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<UnixFileNameFunction>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
}

// The Linux path of `path`, made absolute first; the name unchanged when Wine cannot tell.
std::string unixFileName(UnixFileNameFunction unixName, const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(path, error);
    char* name = unixName((error ? path : full).c_str());
    if (name == nullptr) {
        return fileNameText(path);
    }
    std::string text(name);
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

}  // namespace

std::vector<std::string> commandLine(int argc, char** argv) {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words == nullptr) {
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> line;
    for (int i = 0; i < count; ++i) {
        line.push_back(utf8Text(words[i]));
    }
    LocalFree(words);
    return line;
}

void prepareProcess() {
    // No dialog for a DLL that does not load, a crash or a missing drive: a host tool reports
    // them itself.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(&endWithExceptionCode);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // A console shows qnhost's UTF-8 text as such while it runs, and gets its own code page
    // back at the end.
    static const UINT consoleCodePage = GetConsoleOutputCP();
    if (consoleCodePage != 0 && consoleCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8) != 0) {
        std::atexit([] { SetConsoleOutputCP(consoleCodePage); });
    }
}

namespace {

FILE* data = nullptr;
HANDLE dataHandle = nullptr;

}  // namespace

void setAsideStandardOutput() {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE kept = nullptr;
    if (output == nullptr || output == INVALID_HANDLE_VALUE ||
        DuplicateHandle(GetCurrentProcess(), output, GetCurrentProcess(), &kept, 0, FALSE,
                        DUPLICATE_SAME_ACCESS) == 0) {
        return;  // no standard output: qnhost's writes fail as they would without this
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(kept), _O_BINARY);
    FILE* stream = descriptor >= 0 ? _fdopen(descriptor, "wb") : nullptr;
    if (stream == nullptr) {
        if (descriptor >= 0) {
            _close(descriptor);
        } else {
            CloseHandle(kept);
        }
        return;
    }
    std::fflush(stdout);
    // Modules print through the C runtime's descriptor 1 (msvcrt's, which mingw-w64 DLLs
    // share with qnhost.exe) and through the standard handle, which a runtime of a DLL's own
    // reads when the DLL loads: both go to standard error.
    SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
    if (_dup2(_fileno(stderr), _fileno(stdout)) != 0) {
        // No standard error to send it to: into nothing, rather than into the data.
        const int nothing = _open("NUL", _O_WRONLY | _O_BINARY);
        _dup2(nothing, _fileno(stdout));
        _close(nothing);
    }
    _setmode(_fileno(stdout), _O_BINARY);
    data = stream;
    dataHandle = kept;
}

FILE* dataOutput() {
    return data != nullptr ? data : stdout;
}

intptr_t dataOutputHandle() {
    return reinterpret_cast<intptr_t>(dataHandle != nullptr ? dataHandle
                                                            : GetStdHandle(STD_OUTPUT_HANDLE));
}

bool standardErrorIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::filesystem::path executablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path);
        }
        path.resize(path.size() * 2);
    }
}

unsigned long processId() {
    return GetCurrentProcessId();
}

SelfCommand selfCommand() {
    if (const UnixFileNameFunction unixName = wineUnixFileName()) {
        return {{"wine", unixFileName(unixName, executablePath())}, true};
    }
    return {{fileNameText(executablePath())}, false};
}

std::string fileNameForSelfCommand(const std::string& name) {
    if (const UnixFileNameFunction unixName = wineUnixFileName()) {
        return unixFileName(unixName, filePath(name));
    }
    return name;
}

// Wine starts and ends threads and handles of its own around loading, so counts taken here
// would blame the library for them.
std::optional<size_t> threadCount() {
    return std::nullopt;
}

std::optional<size_t> openFileCount() {
    return std::nullopt;
}

OpenHandles openHandles() {
    // Every value a handle may take, tried in turn (handles are multiples of 4; Wine answers
    // GetProcessHandleCount with 0); a file's handle is named by its path.
    OpenHandles handles;
    for (uintptr_t value = 4; value < (uintptr_t{1} << 16); value += 4) {
        const auto handle = reinterpret_cast<HANDLE>(value);
        DWORD flags = 0;
        if (GetHandleInformation(handle, &flags) == 0) {
            continue;
        }
        ++handles.count;
        wchar_t path[MAX_PATH * 2];
        const DWORD length =
            GetFileType(handle) == FILE_TYPE_DISK
                ? GetFinalPathNameByHandleW(handle, path, MAX_PATH * 2, FILE_NAME_NORMALIZED)
                : 0;
        std::wstring_view name(path, length > 0 && length < MAX_PATH * 2 ? length : 0);
        if (name.starts_with(L"\\\\?\\")) {
            name.remove_prefix(4);  // the long-path prefix: the path as users write it
        }
        handles.names.push_back(name.empty() ? std::string("a handle that is no file")
                                             : utf8Text(name));
    }
    std::sort(handles.names.begin(), handles.names.end());
    return handles;
}

std::string temporaryFolderVariable() {
    // GetTempPathW takes the first of these that is set.
    for (const char* name : {"TMP", "TEMP", "USERPROFILE"}) {
        if (std::getenv(name) != nullptr) {
            return name;
        }
    }
    return {};
}

}  // namespace qnhost::platform
