/*
 * Reads and restores the x86 floating-point control bits of the calling thread and turns a
 * before/after pair into words. Reading masks out the sticky flags, so two reads compare equal
 * unless control changed; writing keeps the current flags and puts back only the control bits. On
 * other processors the state stays zero and writing does nothing, which floatControlBlindSpots
 * reports.
 */
#include "validate/float_control.h"

#include <cstdio>

#if defined(__i386__) || defined(__x86_64__) || defined(_M_IX86) || defined(_M_X64)
#include <xmmintrin.h>
#define QN_FLOAT_CONTROL_X86 1
#else
#define QN_FLOAT_CONTROL_X86 0
#endif

namespace qnhost::validate {

namespace {

// MXCSR: bits 0-5 are sticky flags; 6 denormals-are-zero, 7-12 exception masks, 13-14
// rounding, 15 flush-to-zero.
constexpr uint32_t kMxcsrControl = 0xffc0u;
// x87 control word: 0-5 exception masks, 8-9 precision, 10-11 rounding, 12 infinity control.
constexpr uint16_t kX87Control = 0x1f3fu;

// In mask bit order: bit 0 of the x87 masks, like MXCSR bit 7, is invalid operation.
constexpr const char* kExceptionNames[] = {"invalid operation", "denormal operand",
                                           "divide by zero",    "overflow",
                                           "underflow",         "precision"};

// The two-bit rounding field, coded the same in MXCSR and in the x87 word.
const char* roundingName(unsigned mode) {
    switch (mode & 3u) {
        case 0:
            return "to nearest";
        case 1:
            return "down";
        case 2:
            return "up";
        default:
            return "toward zero";
    }
}

// Code 1 of the x87 precision field is reserved.
const char* precisionName(unsigned mode) {
    switch (mode & 3u) {
        case 0:
            return "single";
        case 2:
            return "double";
        case 3:
            return "extended";
        default:
            return "reserved";
    }
}

std::string onOff(bool on) {
    return on ? "on" : "off";
}

void add(std::string& text, const std::string& part) {
    text += (text.empty() ? "" : ", ") + part;
}

// One part per exception whose mask bit changed; bit 0 of the masks is "invalid operation".
void addMasks(std::string& text, const char* unit, unsigned before, unsigned after) {
    for (unsigned bit = 0; bit < 6; ++bit) {
        const bool was = ((before >> bit) & 1u) != 0;
        const bool is = ((after >> bit) & 1u) != 0;
        if (was != is) {
            add(text, std::string(unit) + " " + kExceptionNames[bit] + " exception " +
                          (is ? "unmasked -> masked" : "masked -> unmasked"));
        }
    }
}

std::string hex(unsigned value) {
    char text[16];
    // At least four digits: 8064 gives "0x1f80".
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

}  // namespace

FloatControl readFloatControl() noexcept {
    FloatControl control;
#if QN_FLOAT_CONTROL_X86
    control.mxcsr = _mm_getcsr() & kMxcsrControl;
    uint16_t word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    control.x87 = static_cast<uint16_t>(word & kX87Control);
#endif
    return control;
}

void writeFloatControl(const FloatControl& control) noexcept {
#if QN_FLOAT_CONTROL_X86
    // Flag bits 0-5 come from the register as it is now; only bits 6-15 come from control.
    _mm_setcsr((_mm_getcsr() & ~kMxcsrControl) | (control.mxcsr & kMxcsrControl));
    uint16_t word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    // Reserved x87 bits keep their current values; fldcw then loads the merged word.
    word = static_cast<uint16_t>((word & ~kX87Control) | (control.x87 & kX87Control));
    __asm__ volatile("fldcw %0" : : "m"(word));
#else
    // There is nothing to put back here; the cast only marks the parameter as used.
    static_cast<void>(control);
#endif
}

std::string describeFloatControlChange(const FloatControl& before, const FloatControl& after) {
    std::string text;
    const uint32_t a = before.mxcsr;
    const uint32_t b = after.mxcsr;
    // Bit 15 is flush-to-zero; bit 6, tested next, is denormals-are-zero.
    if (((a ^ b) & 0x8000u) != 0) {
        add(text,
            "flush-to-zero " + onOff((a & 0x8000u) != 0) + " -> " + onOff((b & 0x8000u) != 0));
    }
    if (((a ^ b) & 0x0040u) != 0) {
        add(text,
            "denormals-are-zero " + onOff((a & 0x0040u) != 0) + " -> " + onOff((b & 0x0040u) != 0));
    }
    if (((a >> 13) & 3u) != ((b >> 13) & 3u)) {
        add(text,
            std::string("SSE rounding ") + roundingName(a >> 13) + " -> " + roundingName(b >> 13));
    }
    // The masks sit in MXCSR bits 7-12; shifting by 7 lines them up with the exception names.
    addMasks(text, "SSE", (a >> 7) & 0x3fu, (b >> 7) & 0x3fu);
    // The raw values follow the SSE parts with no comma: 0x1f80 to 0x9f80 reads "flush-to-zero off
    // -> on (MXCSR 0x1f80 -> 0x9f80)".
    if (a != b) {
        text += " (MXCSR " + hex(a) + " -> " + hex(b) + ")";
    }
    // The x87 parts are gathered separately, so that the raw word follows them and the whole group
    // joins the SSE text as one part.
    std::string x87;
    const unsigned c = before.x87;
    const unsigned d = after.x87;
    if (((c >> 10) & 3u) != ((d >> 10) & 3u)) {
        add(x87,
            std::string("x87 rounding ") + roundingName(c >> 10) + " -> " + roundingName(d >> 10));
    }
    if (((c >> 8) & 3u) != ((d >> 8) & 3u)) {
        add(x87,
            std::string("x87 precision ") + precisionName(c >> 8) + " -> " + precisionName(d >> 8));
    }
    addMasks(x87, "x87", c & 0x3fu, d & 0x3fu);
    if (((c ^ d) & 0x1000u) != 0) {
        add(x87, "x87 infinity control " + onOff((c & 0x1000u) != 0) + " -> " +
                     onOff((d & 0x1000u) != 0));
    }
    if (c != d) {
        add(text, x87 + " (x87 control word " + hex(c) + " -> " + hex(d) + ")");
    }
    return text;
}

std::vector<std::string> floatControlBlindSpots() {
#if QN_FLOAT_CONTROL_X86
    return {};
#else
    return {"the floating-point control of this processor (only x86's is compared)"};
#endif
}

}  // namespace qnhost::validate
