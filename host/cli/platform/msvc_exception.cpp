#include "platform/msvc_exception.h"

#include <array>
#include <vector>

namespace qnhost::platform {

namespace {

// The magic numbers of the runtime's versions, in the first parameter.
bool isCppMagic(uint64_t magic) {
    return magic == 0x19930520 || magic == 0x19930521 || magic == 0x19930522;
}

// Offsets of the 32-bit records: ThrowInfo's catchable type array, a catchable type's type
// descriptor, the descriptor's decorated name, and std::exception's message pointer (after
// its virtual table pointer).
constexpr uint64_t kCatchableTypes = 12;
constexpr uint64_t kTypeDescriptor = 4;
constexpr uint64_t kDecoratedName = 8;
constexpr uint64_t kWhatPointer = 4;
// More than any class hierarchy has; a larger count is damage.
constexpr uint32_t kMostCatchableTypes = 64;
constexpr size_t kLongestText = 1024;

std::optional<uint32_t> word(const MemoryReader& read, uint64_t address) {
    uint32_t value = 0;
    if (address == 0 || !read(address, &value, sizeof value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> text(const MemoryReader& read, uint64_t address) {
    std::string result;
    for (; result.size() < kLongestText; ++address) {
        char c = 0;
        if (address == 0 || !read(address, &c, 1)) {
            return std::nullopt;
        }
        if (c == '\0') {
            return result;
        }
        result += c;
    }
    return result + "...";
}

// The decorated names of every type a handler could catch the object as, most derived first.
std::vector<std::string> catchableTypeNames(const MemoryReader& read, uint64_t throwInfo) {
    std::vector<std::string> names;
    const std::optional<uint32_t> array = word(read, throwInfo + kCatchableTypes);
    const std::optional<uint32_t> count = array ? word(read, *array) : std::nullopt;
    if (!count || *count > kMostCatchableTypes) {
        return names;
    }
    for (uint32_t i = 0; i < *count; ++i) {
        const std::optional<uint32_t> type = word(read, uint64_t{*array} + 4 + 4 * uint64_t{i});
        const std::optional<uint32_t> descriptor =
            type ? word(read, *type + kTypeDescriptor) : std::nullopt;
        const std::optional<std::string> name =
            descriptor ? text(read, uint64_t{*descriptor} + kDecoratedName) : std::nullopt;
        if (!name) {
            break;
        }
        names.push_back(*name);
    }
    return names;
}

}  // namespace

std::string undecoratedTypeName(const std::string& decorated) {
    static constexpr std::array<std::pair<const char*, const char*>, 16> kBasic{{
        {".D", "char"},
        {".E", "unsigned char"},
        {".F", "short"},
        {".G", "unsigned short"},
        {".H", "int"},
        {".I", "unsigned int"},
        {".J", "long"},
        {".K", "unsigned long"},
        {".M", "float"},
        {".N", "double"},
        {"._J", "__int64"},
        {"._K", "unsigned __int64"},
        {"._N", "bool"},
        {".PAD", "char*"},
        {".PBD", "const char*"},
        {".PB_W", "const wchar_t*"},
    }};
    for (const auto& [code, name] : kBasic) {
        if (decorated == code) {
            return name;
        }
    }
    // ".?AV" class, ".?AU" struct, ".?AT" union: names innermost first, each ended by '@',
    // the whole by "@@". Templates and other forms are left as they are.
    if (decorated.size() < 6 || decorated.compare(0, 3, ".?A") != 0 ||
        decorated.find_first_of("VUT", 3) != 3 ||
        decorated.compare(decorated.size() - 2, 2, "@@") != 0 ||
        decorated.find('?', 4) != std::string::npos || decorated.find('$') != std::string::npos) {
        return decorated;
    }
    std::string name;
    size_t start = 4;
    for (size_t end = decorated.find('@', start); end != std::string::npos && end > start;
         start = end + 1, end = decorated.find('@', start)) {
        const std::string part = decorated.substr(start, end - start);
        name = name.empty() ? part : part + "::" + name;
    }
    return name.empty() ? decorated : name;
}

std::optional<MsvcException> readMsvcException(std::span<const uint64_t> parameters,
                                               const MemoryReader& read) {
    if (parameters.size() != 3 || !isCppMagic(parameters[0])) {
        return std::nullopt;
    }
    MsvcException exception;
    const std::vector<std::string> types = catchableTypeNames(read, parameters[2]);
    if (types.empty()) {
        return exception;
    }
    exception.type = undecoratedTypeName(types.front());
    for (const std::string& type : types) {
        if (type == ".?AVexception@std@@") {
            if (const std::optional<uint32_t> what = word(read, parameters[1] + kWhatPointer)) {
                exception.message = text(read, *what);
            }
        }
    }
    return exception;
}

}  // namespace qnhost::platform
