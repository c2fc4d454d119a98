// A pin table answers getPinProperties: every kind of row names the member of its datatype and
// writes exactly the fields a module writes, and every index outside the table is refused
// without a write.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "pin_table.h"

namespace {

struct Pins {
    float* in = nullptr;
    float gain = 0.0f;
    int32_t steps = 0;
    int16_t mode = 0;
    uint8_t flag = 0;
    float* out = nullptr;

    static constexpr std::array<qn::PinRow<Pins>, 6> kTable{
        qn::streamInput(&Pins::in, "In", "0"),      qn::floatInput(&Pins::gain, "Gain", "1.5"),
        qn::int32Input(&Pins::steps, "Steps", "8"), qn::int16Input(&Pins::mode, "Mode", "2"),
        qn::byteInput(&Pins::flag, "Flag", "1"),    qn::streamOutput(&Pins::out, "Out"),
    };
};

// What the host left in the record before asking: a pattern no row writes.
PinProperties hostRecord() {
    PinProperties record;
    std::memset(&record, 0xA5, sizeof record);
    return record;
}

TEST(PinTable, EachRowNamesItsMemberAndDatatype) {
    Pins pins;
    const char* const kHostDefault = hostRecord().defaultText;
    struct Expected {
        void* variable;
        PinDirection direction;
        PinDatatype datatype;
        const char* name;
        const char* defaultText;
    };
    const std::array<Expected, 6> expected{{
        {&pins.in, pinInput, 5, "In", "0"},
        {&pins.gain, pinInput, 6, "Gain", "1.5"},
        {&pins.steps, pinInput, 8, "Steps", "8"},
        {&pins.mode, pinInput, 0, "Mode", "2"},
        {&pins.flag, pinInput, 4, "Flag", "1"},
        {&pins.out, pinOutput, 5, "Out", kHostDefault},  // an output's default stays the host's
    }};
    for (int32_t index = 0; index < 6; ++index) {
        SCOPED_TRACE(index);
        PinProperties record = hostRecord();
        const PinProperties before = record;
        ASSERT_TRUE(qn::describePinFromTable(Pins::kTable, pins, index, &record));
        const Expected& want = expected[static_cast<size_t>(index)];
        EXPECT_EQ(record.variable, want.variable);
        EXPECT_EQ(record.direction, want.direction);
        EXPECT_EQ(record.datatype, want.datatype);
        EXPECT_STREQ(record.name, want.name);
        EXPECT_EQ(record.defaultText == kHostDefault, want.defaultText == kHostDefault);
        if (want.defaultText != kHostDefault) {
            EXPECT_STREQ(record.defaultText, want.defaultText);
        }
        EXPECT_EQ(record.flags, before.flags);  // fields a module does not use stay the host's
        EXPECT_EQ(record.reservedA, before.reservedA);
        EXPECT_EQ(record.reservedB, before.reservedB);
    }
}

TEST(PinTable, RefusesEveryIndexOutsideWithoutWriting) {
    Pins pins;
    for (const int32_t index : {-1, 6, 7, INT32_MIN, INT32_MAX}) {
        PinProperties record = hostRecord();
        const PinProperties before = record;
        EXPECT_FALSE(qn::describePinFromTable(Pins::kTable, pins, index, &record)) << index;
        EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0) << index;
    }
}

}  // namespace
