// A crash's frames as a check's child sends them to validate, one message each: the path of
// the library the frame lies in ("" for qnhost's own code, "?" where no library is known), a
// newline, and the address in hexadecimal. The child writes them inside its crash handler,
// so writing allocates nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qnhost::validate {

// Writes one frame into `out` (at least kCrashFrameAddressRoom + 1 characters), terminated,
// and answers its length. `library` null means qnhost's own code, empty an unknown library; a
// path too long for `out` is cut, never the address.
size_t writeCrashFrame(std::span<char> out, const char* library, uint64_t address) noexcept;
inline constexpr size_t kCrashFrameAddressRoom = 1 + 16 + 1;  // newline, digits, terminator

struct CrashFrame {
    std::string library;  // "" for qnhost's own code, "?" for an unknown library
    uint64_t address = 0;
};

// Nothing for a text that is no frame.
std::optional<CrashFrame> readCrashFrame(std::string_view text);

// The module's part of a crash's frames, innermost first and at most `limit`: after the crash
// handler and the C library's frames that deliver the signal, up to qnhost's own call into the
// module.
std::vector<CrashFrame> moduleFrames(const std::vector<std::string>& frames, size_t limit);

}  // namespace qnhost::validate
