/*
 * Runs a child program under a deadline and reports how it ended. runChild makes two pipes, one
 * for the child's standard output and error and one for reports, plus a zeroed shared note page.
 * It puts the report pipe's and the page's handle numbers on the command line after channelOption,
 * starts the child suspended and joins it to a job that kills it when this process ends. It then
 * polls both pipes until the child exits or the deadline passes, and reads the note page last. On
 * the child's side, ReportChannel::open parses those numbers and maps the page, and write sends
 * bytes down the report pipe.
 */
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/child_process.h"
#include "windows_text.h"

namespace qnhost::platform {

namespace {

// Every child is in this job, whose last handle closes with this process however it ends:
// the system then ends the children too.
HANDLE childrenJob() {
    // Made once, on the first call; if CreateJobObjectW fails, the null handle is kept and
    // returned on every later call.
    static const HANDLE job = [] {
        const HANDLE created = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (created != nullptr) {
            SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits,
                                    sizeof limits);
        }
        return created;
    }();
    return job;
}

// At most 64 * 1024 = 65536 bytes of the child's output are kept; later bytes are still read, so
// the pipe keeps emptying, and then dropped.
constexpr size_t kOutputKept = 64 * 1024;

using Clock = std::chrono::steady_clock;

// Owns one handle.
class Handle {
  public:
    explicit Handle(HANDLE handle = nullptr) noexcept : handle(handle) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const noexcept { return handle; }
    // Closes the current handle unless it is null or INVALID_HANDLE_VALUE, the two values Windows
    // calls use for no handle, then takes `replacement`.
    void reset(HANDLE replacement = nullptr) noexcept {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
        handle = replacement;
    }

  private:
    HANDLE handle;
};

// A pipe whose write end the child inherits and whose read end stays here.
bool makePipe(Handle& readEnd, Handle& writeEnd) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (CreatePipe(&read, &write, &inherited, 0) == 0) {
        return false;
    }
    readEnd.reset(read);
    writeEnd.reset(write);
    // Only the read end loses its inherit flag, so the child gets just the write end of this pipe;
    // on failure both ends already sit in their owners and close with them.
    return SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0) != 0;
}

// A note page: memory in no file that the child inherits, zeroed, mapped here as long as the
// owner lives.
class NotePageMapping {
  public:
    NotePageMapping() {
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        // INVALID_HANDLE_VALUE as the file gives sizeof(NotePage) bytes backed by the paging file
        // and zero-filled by the system; the inheritable handle lets the child map the same
        // memory.
        mapping.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, &inherited, PAGE_READWRITE, 0,
                                         sizeof(NotePage), nullptr));
        if (mapping.get() != nullptr) {
            page = static_cast<NotePage*>(
                MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, sizeof(NotePage)));
        }
    }
    ~NotePageMapping() {
        if (page != nullptr) {
            UnmapViewOfFile(page);
        }
    }
    NotePageMapping(const NotePageMapping&) = delete;
    NotePageMapping& operator=(const NotePageMapping&) = delete;
    HANDLE handle() const noexcept { return mapping.get(); }
    NotePage* get() const noexcept { return page; }

  private:
    Handle mapping;
    NotePage* page = nullptr;
};

// One word of a command line as the C runtime splits it again: quoted when it holds a space,
// a tab or a quote, with the backslashes before a quote (and before the closing one) doubled.
std::wstring quoted(const std::wstring& word) {
    // Words without blanks or quotes go as they are; the empty word becomes two quote marks so it
    // still counts as a word.
    if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return word;
    }
    std::wstring text = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // A run of n backslashes before a quote becomes 2n+1 so the quote stays literal, other
        // runs stay as they are: a\"b becomes "a\\\"b".
        text.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        text += c;
    }
    text.append(2 * backslashes, L'\\');
    return text + L"\"";
}

// What ended a process whose exit code is an exception's code, as Windows names them.
const char* exceptionName(DWORD code) {
    switch (code) {
        case 0xC0000005:
            return "access violation";
        case 0xC000001D:
            return "illegal instruction";
        case 0xC0000094:
            return "integer division by zero";
        case 0xC0000095:
            return "integer overflow";
        case 0xC00000FD:
            return "stack overflow";
        case 0xC0000409:
            return "stack buffer overrun";
        case 0xC0000374:
            return "heap corruption";
        case 0xC0000096:
            return "privileged instruction";
        case 0xC000008C:
            return "array bounds exceeded";
        case 0xC000008E:
            return "floating-point division by zero";
        case 0xC0000090:
            return "invalid floating-point operation";
        case 0x80000003:
            return "breakpoint";
        case 0xE06D7363:
            return "C++ exception of the Microsoft runtime";
        default:
            return nullptr;
    }
}

// Exception codes carry the error severity (0xC...) or are the breakpoint's; exit statuses
// that programs choose are small.
bool endedByException(DWORD code) {
    // 0xC0000005 passes the first test; 0x80000003 lies below 0xC0000000 and passes only because
    // it is named; exit status 3 passes neither, while exit(-1) reads as 0xFFFFFFFF and counts.
    return code >= 0xC0000000 || exceptionName(code) != nullptr;
}

// Takes what the pipe holds without waiting; false once the writer is gone for good.
bool drain(HANDLE pipe, const std::function<void(std::string_view)>& take, bool& readSome) {
    DWORD available = 0;
    // Peeking counts the waiting bytes without blocking; it fails once the pipe is broken, with
    // every write end closed and nothing left to read.
    if (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) == 0) {
        return false;
    }
    // Reads no more than is waiting, in pieces of at most 4096 bytes, so ReadFile does not block:
    // 10000 waiting bytes come as 4096, 4096 and 1808.
    while (available > 0) {
        char buffer[4096];
        DWORD got = 0;
        if (ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) == 0 ||
            got == 0) {
            return false;
        }
        take(std::string_view(buffer, got));
        available -= got;
        readSome = true;
    }
    return true;
}

}  // namespace

// A failure to make the pipes, the note page or the process gives kNotStarted with its reason;
// otherwise the kind tells exit, exception or timeout.
ChildEnd runChild(const std::filesystem::path& executable,
                  const std::vector<std::string>& arguments, const std::string& channelOption,
                  double timeoutSeconds, const std::function<void(std::string_view)>& onReport) {
    ChildEnd end;
    Handle reportRead, reportWrite, outputRead, outputWrite;
    if (!makePipe(reportRead, reportWrite) || !makePipe(outputRead, outputWrite)) {
        end.kind = ChildEnd::Kind::kNotStarted;
        end.description = "cannot make a pipe: " + lastWindowsErrorText();
        return end;
    }
    const NotePageMapping notes;
    if (notes.get() == nullptr) {
        end.kind = ChildEnd::Kind::kNotStarted;
        end.description = "cannot make a note page: " + lastWindowsErrorText();
        return end;
    }
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // Standard input is the NUL device, so a child that reads it gets end of file at once instead
    // of waiting on a console.
    Handle nothing(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                               OPEN_EXISTING, 0, nullptr));

    // The child finds its channel and its note page by their handles' numbers, which it
    // inherits unchanged.
    std::wstring line = quoted(executable.native());
    // With report handle 420 and mapping handle 428, the line ends in the quoted option, a space,
    // and 420,428.
    for (const std::string& argument : arguments) {
        line += L" " + quoted(wideText(argument));
    }
    line += L" " + quoted(wideText(channelOption)) + L" " +
            std::to_wstring(reinterpret_cast<uintptr_t>(reportWrite.get())) + L"," +
            std::to_wstring(reinterpret_cast<uintptr_t>(notes.handle()));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing.get();
    startup.hStdOutput = outputWrite.get();
    startup.hStdError = outputWrite.get();
    PROCESS_INFORMATION process{};
    // Inheritance hands over every inheritable handle, among them the two write ends, the mapping
    // and NUL; CREATE_SUSPENDED keeps the child from running before it is in the job.
    const BOOL started =
        CreateProcessW(executable.c_str(), line.data(), nullptr, nullptr, TRUE,
                       CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, nullptr, &startup, &process);
    // Our copies of the write ends close now, whether or not the start succeeded: once the child
    // ends, no writer is left, the pipes break and drain returns false instead of peeking forever.
    reportWrite.reset();
    outputWrite.reset();
    if (started == 0) {
        end.kind = ChildEnd::Kind::kNotStarted;
        end.description =
            "cannot start " + utf8Text(executable.native()) + ": " + lastWindowsErrorText();
        return end;
    }
    const Handle child(process.hProcess);
    AssignProcessToJobObject(childrenJob(), process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);

    // With 65000 bytes kept and 1000 arriving, only the first 536 are appended; after that every
    // piece is dropped.
    const auto keepOutput = [&end](std::string_view bytes) {
        if (end.output.size() < kOutputKept) {
            end.output.append(bytes.substr(0, kOutputKept - end.output.size()));
        }
    };
    bool reportOpen = true, outputOpen = true;
    // Takes what both pipes hold; true when anything came.
    const auto readBoth = [&] {
        bool readSome = false;
        reportOpen = reportOpen && drain(reportRead.get(), onReport, readSome);
        outputOpen = outputOpen && drain(outputRead.get(), keepOutput, readSome);
        return readSome;
    };
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(timeoutSeconds * 1000.0));
    for (;;) {
        const bool readSome = readBoth();
        // Waits 2 ms when nothing came, so an idle child is polled about every 2 ms; after data it
        // only checks, so that it reads again at once.
        const bool exited = WaitForSingleObject(child.get(), readSome ? 0 : 2) == WAIT_OBJECT_0;
        if (exited) {
            // What it wrote before it ended is still in the pipes.
            while (readBoth()) {
            }
            break;
        }
        // Checked after each pass, so the deadline is overrun by at most one wait and one read.
        if (Clock::now() >= deadline) {
            // Exit code 1; the wait makes sure the process is gone before its end is reported, and
            // the output read so far stays in end.output.
            TerminateProcess(child.get(), 1);
            WaitForSingleObject(child.get(), INFINITE);
            end.kind = ChildEnd::Kind::kTimedOut;
            end.description = "timed out";
            end.note = notes.get()->read();
            return end;
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(child.get(), &code);
    end.code = static_cast<int>(code);
    if (endedByException(code)) {
        char text[96];
        const char* name = exceptionName(code);
        std::snprintf(text, sizeof text, "exception 0x%08lX (%s)", static_cast<unsigned long>(code),
                      name != nullptr ? name : "unknown");
        end.kind = ChildEnd::Kind::kSignalled;
        end.description = text;
    } else {
        end.kind = ChildEnd::Kind::kExited;
        end.description = "exit status " + std::to_string(code);
    }
    end.note = notes.get()->read();
    return end;
}

// The token is two decimal handle numbers joined by a comma, such as 420,428; a zero, a number
// beyond a pointer, or one GetHandleInformation does not know as a handle here gives nothing.
std::optional<ReportChannel> ReportChannel::open(const std::string& token) {
    // Two handles' numbers: the channel's and the note page's.
    HANDLE handles[2] = {};
    const char* at = token.c_str();
    for (size_t i = 0; i < 2; ++i) {
        char* after = nullptr;
        const unsigned long long number = std::strtoull(at, &after, 10);
        DWORD flags = 0;
        // The first number must stop at the comma and the second at the end of the text, so 420
        // alone or 420,428x fails.
        if (after == at || *after != (i == 0 ? ',' : '\0') || number == 0 || number > UINTPTR_MAX ||
            GetHandleInformation(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(number)),
                                 &flags) == 0) {
            return std::nullopt;
        }
        handles[i] = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(number));
        at = after + 1;
    }
    // Maps the whole page read-write here; the pipe handle in handles[0] stays open and goes into
    // the channel as an integer.
    void* page = MapViewOfFile(handles[1], FILE_MAP_ALL_ACCESS, 0, 0, sizeof(NotePage));
    CloseHandle(handles[1]);  // the view stays
    if (page == nullptr) {
        return std::nullopt;
    }
    return ReportChannel(reinterpret_cast<intptr_t>(handles[0]), static_cast<NotePage*>(page));
}

// Writes until every byte is taken, since WriteFile may take fewer; a failed or empty write drops
// the rest without telling the caller.
void ReportChannel::write(std::string_view bytes) const {
    while (!bytes.empty()) {
        DWORD written = 0;
        if (WriteFile(reinterpret_cast<HANDLE>(handle), bytes.data(),
                      static_cast<DWORD>(bytes.size()), &written, nullptr) == 0 ||
            written == 0) {
            return;
        }
        bytes.remove_prefix(written);
    }
}

}  // namespace qnhost::platform
