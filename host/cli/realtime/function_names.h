// Names the function at an address of a library file from the file's symbol tables (ELF:
// .symtab, or the dynamic one where the file was stripped; PE: the COFF symbols and the
// exports), so that a stack names a module's own functions even where they are not exported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qnhost::realtime {

struct FunctionName {
    std::string name;  // demangled
    uint64_t offset;   // of the address within the function
};

// The function containing `address` (ELF: a virtual address of the file; PE: one relative to
// the image base) of the file at `path`; nothing when the file cannot be read, is no library
// or has no symbol there.
std::optional<FunctionName> functionAt(const std::string& path, uint64_t address);

// A frame as stacks show it: "function+0xOFFSET (shown)" for an address of the file at `path`,
// or "shown+0xADDRESS" where no symbol holds it.
std::string describeFrame(const std::string& path, const std::string& shown, uint64_t address);

}  // namespace qnhost::realtime
