/*
 * Names the function holding an address of a library file from readFunctionSymbols and
 * functionContaining, caching each path's symbols for the whole process, and formats stack frames
 * from that name with describeFrame.
 */
#include "realtime/function_names.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "library_file/library_file.h"

namespace qnhost::realtime {

namespace {

std::string demangle(const std::string& name) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> plain(
        abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), &std::free);
    return status == 0 && plain != nullptr ? std::string(plain.get()) : name;
}

}  // namespace

std::optional<FunctionName> functionAt(const std::string& path, uint64_t address) {
    // Stacks name the same few files again and again.
    static std::map<std::string, std::vector<FunctionSymbol>> files;
    auto cached = files.find(path);
    if (cached == files.end()) {
        std::vector<FunctionSymbol> symbols;
        try {
            symbols = readFunctionSymbols(path);
        } catch (const LibraryFileError&) {
            // Unnamed frames, then.
        }
        cached = files.emplace(path, std::move(symbols)).first;
    }
    const FunctionSymbol* function = functionContaining(cached->second, address);
    if (function == nullptr) {
        return std::nullopt;
    }
    return FunctionName{demangle(function->name), address - function->address};
}

std::string describeFrame(const std::string& path, const std::string& shown, uint64_t address) {
    // 32 bytes hold "+0x" with all 16 hex digits of a 64-bit value and the terminator.
    char offset[32];
    if (const std::optional<FunctionName> function = functionAt(path, address)) {
        std::snprintf(offset, sizeof offset, "+0x%llx",
                      static_cast<unsigned long long>(function->offset));
        return function->name + offset + " (" + shown + ")";
    }
    // Unnamed frames read e.g. "libfoo.so+0x1a2b"; named ones "run()+0x10 (libfoo.so)".
    std::snprintf(offset, sizeof offset, "+0x%llx", static_cast<unsigned long long>(address));
    return shown + offset;
}

}  // namespace qnhost::realtime
