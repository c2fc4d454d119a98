/*
 * Writes and reads one crash frame as a library path, a newline and a hex address, and picks the
 * module's stretch out of a crash's frames: the handler's own frames and the signal-delivery
 * frames above them are skipped, and the next frame of qnhost's own ends the stretch.
 */
#include "validate/crash_frame_text.h"

#include <charconv>
#include <filesystem>

#include "fixed_text.h"

namespace qnhost::validate {

size_t writeCrashFrame(std::span<char> out, const char* library, uint64_t address) noexcept {
    const char* path = library == nullptr ? "" : (library[0] == '\0' ? "?" : library);
    // The path part gets out.size() - 17 characters (47 of 64), and the address part starts where
    // the path ends, so the newline, 16 digits and terminator always fit.
    FixedText pathPart(out.first(out.size() - kCrashFrameAddressRoom + 1));
    pathPart << path;
    FixedText addressPart(out.subspan(pathPart.size()));
    addressPart << "\n";
    addressPart.appendHex(address);
    return pathPart.size() + addressPart.size();
}

std::optional<CrashFrame> readCrashFrame(std::string_view text) {
    const size_t newline = text.find('\n');
    if (newline == std::string_view::npos) {
        return std::nullopt;
    }
    CrashFrame frame{std::string(text.substr(0, newline)), 0};
    const std::string_view digits = text.substr(newline + 1);
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), frame.address, 16);
    // An empty or non-hex address, or anything after the digits, gives nothing: "/lib/a.so\n7f10"
    // reads as address 0x7f10.
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
        return std::nullopt;
    }
    return frame;
}

std::vector<CrashFrame> moduleFrames(const std::vector<std::string>& frames, size_t limit) {
    std::vector<CrashFrame> found;
    bool inModule = false;
    for (const std::string& text : frames) {
        std::optional<CrashFrame> frame = readCrashFrame(text);
        if (!frame) {
            continue;
        }
        const std::string file = std::filesystem::path(frame->library).filename().string();
        const bool own = frame->library.empty();
        // The C library's signal handling and the kernel's return-from-signal page (named
        // linux-gate on 32-bit x86) lie above the frame that crashed.
        const bool beforeCrash = file.rfind("libc.so", 0) == 0 ||
                                 file.rfind("linux-gate.so", 0) == 0 ||
                                 file.rfind("linux-vdso.so", 0) == 0;
        // Example: own, own, libc.so.6, a.so, libc.so.6, b.so, own gives a.so, libc.so.6, b.so;
        // once inside the module, C library frames are kept.
        if (!inModule && (own || beforeCrash)) {
            continue;
        }
        if (own) {
            break;
        }
        inModule = true;
        // Past the limit, frames are no longer kept, but the loop still runs to the ending frame.
        if (found.size() < limit) {
            found.push_back(std::move(*frame));
        }
    }
    return found;
}

}  // namespace qnhost::validate
