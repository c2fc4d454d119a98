// What a C++ exception of the Microsoft runtime carries, read from the structured exception
// Windows raises for it (code 0xE06D7363): the thrown object's type and, for a std::exception,
// its message. Used where such an exception reaches qnhost.exe unhandled, so that it is named
// instead of reported as a bare code. Plain code over a memory reader, so that it is tested on
// every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace qnhost::platform {

inline constexpr uint32_t kMsvcExceptionCode = 0xE06D7363;

// The headline qnhost.exe's crash filter prints for such an exception, followed by the type in
// single quotes (and, on the next line, "  what():  " and the message); validate reads it back
// from a check's child.
inline constexpr const char* kMicrosoftExceptionHeadline =
    "unhandled C++ exception of the Microsoft runtime, an instance of ";

struct MsvcException {
    std::string type;                    // "std::out_of_range"; empty where it cannot be read
    std::optional<std::string> message;  // what() of a std::exception, where it can be read
};

// Copies `size` bytes at `address` of the process; false where that memory cannot be read.
using MemoryReader = std::function<bool(uint64_t address, void* into, size_t size)>;

// From the exception's parameters (magic number, thrown object, throw information), in the
// 32-bit layout, where the records hold addresses; nothing when the parameters are not those
// of a C++ exception. Damaged records give an empty type, never a fault.
std::optional<MsvcException> readMsvcException(std::span<const uint64_t> parameters,
                                               const MemoryReader& read);

// ".?AVout_of_range@std@@" as "std::out_of_range", ".H" as "int"; other forms unchanged.
std::string undecoratedTypeName(const std::string& decorated);

}  // namespace qnhost::platform
