/*
 * Implements OutputStream and the file helpers with Windows handles kept in the intptr_t field,
 * with UTF-8 paths widened by filePath and failures described by lastWindowsErrorText. New files
 * are registered with the abrupt-end code as they open and removed from it as they close.
 */
#include <windows.h>

#include "file_names.h"
#include "platform/file_output.h"
#include "platform/process.h"
#include "session/abrupt_end.h"
#include "windows_text.h"

namespace qnhost::platform {

namespace {

HANDLE native(intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

OutputStream::OutputStream(Open how, const std::string& path) {
    HANDLE opened = INVALID_HANDLE_VALUE;
    switch (how) {
        case Open::kStandardOutput:
            // A null standard output becomes INVALID_HANDLE_VALUE with ERROR_INVALID_HANDLE set,
            // so the shared failure path below reports it.
            opened = reinterpret_cast<HANDLE>(dataOutputHandle());
            owned = false;
            if (opened == nullptr) {
                opened = INVALID_HANDLE_VALUE;
                SetLastError(ERROR_INVALID_HANDLE);
            }
            break;
        case Open::kExisting:
            opened = CreateFileW(filePath(path).c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            break;
        case Open::kNew:
            // CREATE_NEW fails on an existing name; leaving write out of the sharing keeps others
            // from writing while the file is open.
            opened = CreateFileW(filePath(path).c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
            // Either error code counts as the name being taken.
            taken = opened == INVALID_HANDLE_VALUE &&
                    (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS);
            break;
    }
    if (opened == INVALID_HANDLE_VALUE) {
        error = lastWindowsErrorText();
        return;
    }
    handle = reinterpret_cast<intptr_t>(opened);
    if (how == Open::kNew) {
        // Only new files are registered, under their path; close() removes the handle before
        // closing it, so the two calls stay paired.
        closeOnAbruptEnd(path.c_str(), handle);
    }
}

OutputStream::~OutputStream() {
    close();
}

bool OutputStream::write(const void* bytes, size_t size) {
    const auto* at = static_cast<const char*>(bytes);
    while (size > 0) {
        // WriteFile takes a DWORD count, so writes go in pieces of at most 1 << 30 = 1073741824
        // bytes: 3 GiB take three calls.
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (WriteFile(native(handle), at, chunk, &written, nullptr) == 0 || written == 0) {
            // A zero-byte write with no error recorded reads as nothing written.
            error = written == 0 && GetLastError() == ERROR_SUCCESS ? "nothing written"
                                                                    : lastWindowsErrorText();
            return false;
        }
        at += written;
        size -= written;
    }
    return true;
}

bool OutputStream::sync() {
    if (FlushFileBuffers(native(handle)) == 0) {
        error = lastWindowsErrorText();
        return false;
    }
    return true;
}

void OutputStream::takePermissionsOf(const std::string& /*model*/) {
    // A new file takes its folder's access rules, as the one it replaces had.
}

void OutputStream::close() noexcept {
    if (owned && handle != kClosed) {
        forgetHandleOnAbruptEnd(handle);
        CloseHandle(native(handle));
    }
    handle = kClosed;
}

std::optional<std::string> replaceFile(const std::string& replacement, const std::string& target) {
    // REPLACE_EXISTING lets the target be overwritten; WRITE_THROUGH returns only once the move
    // has reached the disk.
    if (MoveFileExW(filePath(replacement).c_str(), filePath(target).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        return lastWindowsErrorText();
    }
    return std::nullopt;
}

std::optional<std::string> writeProblem(const std::string& path) {
    // Only the attributes are read: a missing or unreadable file, or the read-only flag, is the
    // problem reported.
    const DWORD attributes = GetFileAttributesW(filePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return lastWindowsErrorText();
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return "the file is read-only";
    }
    return std::nullopt;
}

}  // namespace qnhost::platform
