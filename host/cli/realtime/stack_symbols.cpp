/*
 * Turns return addresses taken inside a watched call into named frames by finding, through
 * dladdr1, the loaded object each lies in, and comparing those objects by pointer with qnhost's
 * own, which qnhostItself finds once. describeModuleStack drops qnhost's frames at both ends and
 * the C library's at the outer end, then names what remains. firstFrameOutside and
 * reachedThroughSanitizerRuntime both look at the innermost frame outside qnhost: the first to
 * find which call a stack passed through, the second to see which qnhost export the module
 * entered.
 */
#include "realtime/stack_symbols.h"

#include <dlfcn.h>
#include <link.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "realtime/function_names.h"

namespace qnhost::realtime {

namespace {

// A return address with the object it lies in, or null where dladdr1 finds none.
struct Frame {
    const void* address;
    const link_map* library = nullptr;
};

const link_map* libraryOf(const void* address) {
    Dl_info info;
    link_map* library = nullptr;
    if (dladdr1(address, &info, reinterpret_cast<void**>(&library), RTLD_DL_LINKMAP) == 0) {
        return nullptr;
    }
    return library;
}

const link_map* qnhostItself() {
    // Found on the first call only: the address of this very function lies in qnhost's own image.
    static const link_map* const self = libraryOf(reinterpret_cast<const void*>(&qnhostItself));
    return self;
}

std::string describe(const Frame& frame) {
    // A return address points after its call: the call itself is one byte before.
    const auto address = reinterpret_cast<uintptr_t>(frame.address) - 1;
    if (frame.library == nullptr) {
        char text[32];
        std::snprintf(text, sizeof text, "0x%zx", static_cast<size_t>(address));
        return text;
    }
    // The main program's link map entry has an empty l_name, so it is named through
    // /proc/self/exe, which lets its symbols be read from the running binary.
    const bool main = frame.library == qnhostItself() || frame.library->l_name[0] == '\0';
    const std::string path = main ? std::string("/proc/self/exe") : frame.library->l_name;
    const std::string file =
        main ? std::string("qnhost") : std::filesystem::path(path).filename().string();
    // The offset is taken from l_addr, the load bias: address 0x7f001234 in an object loaded at
    // 0x7f000000 gives 0x1234.
    return describeFrame(path, file, address - frame.library->l_addr);
}

}  // namespace

std::vector<std::string> describeModuleStack(void* const* frames, int depth) {
    std::vector<Frame> stack;
    for (int i = 0; i < depth; ++i) {
        stack.push_back({frames[i], libraryOf(frames[i])});
    }
    const auto inQnhost = [&stack](size_t i) { return stack[i].library == qnhostItself(); };
    const auto inLibc = [&stack](size_t i) {
        return stack[i].library != nullptr && std::filesystem::path(stack[i].library->l_name)
                                                      .filename()
                                                      .string()
                                                      .rfind("libc.so", 0) == 0;
    };
    // Inside: qnhost's interposer (or allocator hook) and what it called. Outside: qnhost's
    // call into the module, down to main and the C library's start.
    size_t start = 0;
    while (start < stack.size() && inQnhost(start)) {
        ++start;
    }
    size_t end = stack.size();
    // Stack [qnhost, qnhost, plugin, plugin, qnhost, libc] gives start 2 and end 4: two plugin
    // frames are named.
    while (end > start && (inQnhost(end - 1) || inLibc(end - 1))) {
        --end;
    }
    std::vector<std::string> described;
    for (size_t i = start; i < end; ++i) {
        described.push_back(describe(stack[i]));
    }
    return described;
}

const void* firstFrameOutside(void* const* frames, int depth) {
    for (int i = 0; i < depth; ++i) {
        // A frame with no known object also counts as outside, since null differs from qnhost's
        // link map.
        if (libraryOf(frames[i]) != qnhostItself()) {
            return frames[i];
        }
    }
    return nullptr;
}

bool reachedThroughSanitizerRuntime(void* const* frames, int depth) {
    int first = 0;  // the innermost frame outside qnhost: the module's
    while (first < depth && libraryOf(frames[first]) == qnhostItself()) {
        ++first;
    }
    // No qnhost frame innermost (0), or nothing but qnhost frames (depth): there is no export the
    // module entered.
    if (first == 0 || first == depth) {
        return false;
    }
    // The function the module called, as qnhost exports it.
    Dl_info info;
    // frames[first - 1] is the outermost qnhost frame before the module, inside the function it
    // called; dladdr names only exported symbols, hence the null check.
    if (dladdr(frames[first - 1], &info) == 0 || info.dli_sname == nullptr) {
        return false;
    }
    constexpr std::array<std::string_view, 5> kRuntimePrefixes{"__ubsan_", "__asan_", "__lsan_",
                                                               "__sanitizer_", "__rtsan_"};
    const std::string_view name = info.dli_sname;
    for (const std::string_view prefix : kRuntimePrefixes) {
        if (name.substr(0, prefix.size()) == prefix) {
            return true;
        }
    }
    return false;
}

}  // namespace qnhost::realtime
