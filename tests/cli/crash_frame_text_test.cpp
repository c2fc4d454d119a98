// A crash's frames as a check's child writes them and validate reads them back: what goes in
// comes out, a long path gives way to the address, and only the module's frames are kept.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "validate/crash_frame_text.h"

namespace {

using qnhost::validate::CrashFrame;
using qnhost::validate::kCrashFrameAddressRoom;
using qnhost::validate::moduleFrames;
using qnhost::validate::readCrashFrame;
using qnhost::validate::writeCrashFrame;

std::string written(const char* library, uint64_t address) {
    std::array<char, 64 + kCrashFrameAddressRoom> room{};
    const size_t length = writeCrashFrame(room, library, address);
    EXPECT_EQ(room[length], '\0');
    return std::string(room.data(), length);
}

TEST(CrashFrameTextTest, WhatIsWrittenReadsBack) {
    const struct {
        const char* library;
        uint64_t address;
        const char* text;
        const char* readLibrary;
    } cases[]{
        {"/opt/mod/Filter.so", 0x1a2b, "/opt/mod/Filter.so\n1a2b", "/opt/mod/Filter.so"},
        {nullptr, 0, "\n0", ""},  // qnhost's own code
        {"", 0xffffffffffffffffULL, "?\nffffffffffffffff", "?"},
        {"C:\\mods\\Env.dll", 0x10001000, "C:\\mods\\Env.dll\n10001000", "C:\\mods\\Env.dll"},
    };
    for (const auto& c : cases) {
        const std::string text = written(c.library, c.address);
        EXPECT_EQ(text, c.text);
        const std::optional<CrashFrame> frame = readCrashFrame(text);
        ASSERT_TRUE(frame) << text;
        EXPECT_EQ(frame->library, c.readLibrary);
        EXPECT_EQ(frame->address, c.address);
    }
}

TEST(CrashFrameTextTest, ALongPathIsCutNeverTheAddress) {
    const std::string path(100, 'p');
    const std::string text = written(path.c_str(), 0xdeadbeef);
    EXPECT_EQ(text, std::string(64, 'p') + "\ndeadbeef");
    const std::string longest = written(path.c_str(), 0xffffffffffffffffULL);
    EXPECT_EQ(longest, std::string(64, 'p') + "\nffffffffffffffff");
}

TEST(CrashFrameTextTest, TextsThatAreNoFrameAreRefused) {
    for (const char* text :
         {"", "lib.so", "lib.so\n", "lib.so\nxyz", "lib.so\n12 ", "lib.so\n11112222333344445"}) {
        EXPECT_FALSE(readCrashFrame(text)) << text;
    }
}

TEST(CrashFrameTextTest, KeepsTheModulesFramesBelowTheSignalsDelivery) {
    const std::vector<std::string> frames{
        "\n401000",                                // the crash handler, in qnhost
        "/lib/x86_64-linux-gnu/libc.so.6\n3fe10",  // the C library delivers the signal
        "linux-gate.so.1\n570",                    // the kernel's return-from-signal page
        "/plugins/Bad.so\n1130",
        "not a frame",
        "?\n7f00",
        "/usr/lib/libm.so.6\n2200",
        "\n402000",  // qnhost's own call into the module: the rest is the host's
        "/plugins/Bad.so\n9999",
    };
    const std::vector<CrashFrame> kept = moduleFrames(frames, 8);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].library, "/plugins/Bad.so");
    EXPECT_EQ(kept[0].address, 0x1130u);
    EXPECT_EQ(kept[1].library, "?");
    EXPECT_EQ(kept[2].library, "/usr/lib/libm.so.6");

    EXPECT_EQ(moduleFrames(frames, 2).size(), 2u);
    EXPECT_TRUE(moduleFrames({"\n1", "/lib/libc.so.6\n2", "\n3"}, 8).empty());
}

}  // namespace
