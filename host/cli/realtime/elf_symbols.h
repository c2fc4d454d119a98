// Names the function at an address of an ELF file from its symbol table (.symtab, or the
// dynamic one where the file was stripped), so that a stack names a module's own functions
// even where they are not exported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qnhost::realtime {

struct FunctionName {
    std::string name;  // demangled
    uint64_t offset;   // of the address within the function
};

// The function containing virtual address `address` of the file at `path`; nothing when the
// file cannot be read, is no ELF file or has no symbol there.
std::optional<FunctionName> functionAt(const std::string& path, uint64_t address);

}  // namespace qnhost::realtime
