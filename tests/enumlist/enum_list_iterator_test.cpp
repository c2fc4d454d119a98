// Walking list texts, counting them, and finding and correcting values against them.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <qn/EnumListIterator.h>

namespace {

// The 32-bit limits that values and counts clamp to, and that wrapping values move between.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// A comparable copy of what the iterator yields, so whole walks can be compared with EXPECT_EQ.
struct Entry {
    int32_t index;
    int32_t value;
    std::u16string text;

    // The defaulted == compares index, value and text in that order.
    bool operator==(const Entry&) const = default;
};

// The printer googletest uses in failure messages. It turns each UTF-16 unit into one char, which
// is enough for the ASCII labels used here.
void PrintTo(const Entry& e, std::ostream* out) {
    *out << "(" << e.index << ", " << e.value << ", \"" << std::string(e.text.begin(), e.text.end())
         << "\")";
}

// A walk, cut off well past any expected length so a walk that never ends shows as a failure.
std::vector<Entry> walk(EnumListIterator& iterator, size_t limit = 64) {
    std::vector<Entry> entries;
    // walk calls first() itself, so any earlier position is discarded. Hitting the limit leaves
    // the iterator not done, which the callers' isDone checks then report.
    for (iterator.first(); !iterator.isDone() && entries.size() < limit; iterator.next()) {
        const EnumEntry& e = iterator.current();
        entries.push_back({e.index, e.value, e.text});
    }
    return entries;
}

// Range entries: numbered 0, 1, ... in the order given, each with its value and label.
std::vector<Entry> rangeEntries(std::initializer_list<std::pair<int32_t, const char16_t*>> list) {
    std::vector<Entry> entries;
    for (const auto& [value, label] : list) {
        // The index is the vector's size before the push: 0 for the first pair, 1 for the next,
        // and so on.
        entries.push_back({static_cast<int32_t>(entries.size()), value, label});
    }
    return entries;
}

// count is given apart from the entries because the two need not agree. "a,b," walks two entries
// but counts 3, and ",a" walks two but counts 1.
struct WalkCase {
    std::u16string text;
    std::vector<Entry> entries;
    int32_t count;
};

TEST(EnumListIterator, WalksAndCountsListTexts) {
    // An entry without "=" takes the previous value plus one: in "a=5,b=1,c", c gets 2, not 6.
    // Text that does not parse as a label, such as "=3", becomes the whole label with value 0.
    // "range:1,4" is read as a range, while "Range 1,4" is not, since the match is case-sensitive.
    const WalkCase cases[] = {
        {u"Off,Low,High", {{0, 0, u"Off"}, {1, 1, u"Low"}, {2, 2, u"High"}}, 3},
        {u"Sine=1,Square=4,Saw", {{0, 1, u"Sine"}, {1, 4, u"Square"}, {2, 5, u"Saw"}}, 3},
        {u"a=5,b=1,c", {{0, 5, u"a"}, {1, 1, u"b"}, {2, 2, u"c"}}, 3},
        {u"Low = 2 , High", {{0, 2, u"Low"}, {1, 3, u"High"}}, 2},
        {u"a,,b", {{0, 0, u"a"}, {1, 1, u""}, {2, 2, u"b"}}, 3},
        {u"a,b,", {{0, 0, u"a"}, {1, 1, u"b"}}, 3},
        {u",a", {{0, 0, u""}, {1, 1, u"a"}}, 1},
        {u"", {}, 1},
        {u"=3", {{0, 0, u"=3"}}, 1},
        {u"a=x", {{0, 0, u"a"}}, 1},
        {u"range 0,10",
         rangeEntries({{0, u"0"},
                       {1, u"1"},
                       {2, u"2"},
                       {3, u"3"},
                       {4, u"4"},
                       {5, u"5"},
                       {6, u"6"},
                       {7, u"7"},
                       {8, u"8"},
                       {9, u"9"},
                       {10, u"10"}}),
         11},
        {u"range -2, 2", rangeEntries({{-2, u"-2"}, {-1, u"-1"}, {0, u"0"}, {1, u"1"}, {2, u"2"}}),
         5},
        {u"range 5,3", {}, 3},
        {u"range:1,4", rangeEntries({{1, u"1"}, {2, u"2"}, {3, u"3"}, {4, u"4"}}), 4},
        {u"Range 1,4", {{0, 0, u"Range 1"}, {1, 1, u"4"}}, 2},
        // Labels: only U+0020 is trimmed; a label of spaces becomes empty.
        {u" Low ", {{0, 0, u"Low"}}, 1},
        {u"\tLow ,  ", {{0, 0, u"\tLow"}, {1, 1, u""}}, 2},
        {u"a = -3,b", {{0, -3, u"a"}, {1, -2, u"b"}}, 2},
        // Values beyond 32 bits clamp; an entry after the largest value wraps to the smallest.
        {u"a=99999999999,b", {{0, kMax, u"a"}, {1, kMin, u"b"}}, 2},
        {u"a=2147483647,b,c", {{0, kMax, u"a"}, {1, kMin, u"b"}, {2, kMin + 1, u"c"}}, 3},
        {u"a=-99999999999", {{0, kMin, u"a"}}, 1},
        // Ranges: without "," the range is its first value alone; "range " has an empty rest.
        {u"range 7", rangeEntries({{7, u"7"}}), 1},
        {u"range -4x", rangeEntries({{-4, u"-4"}}), 1},
        {u"range ", rangeEntries({{0, u"0"}}), 1},
        {u"range 2147483646,2147483647",
         rangeEntries({{kMax - 1, u"2147483646"}, {kMax, u"2147483647"}}), 2},
        {u"range 2147483647,99999999999", rangeEntries({{kMax, u"2147483647"}}), 1},
        {u"range -2147483648,-2147483647",
         rangeEntries({{kMin, u"-2147483648"}, {kMin + 1, u"-2147483647"}}), 2},
        {u"range -99999999999,-2147483648", rangeEntries({{kMin, u"-2147483648"}}), 1},
        // The widest ranges count 2^32 entries, which clamps.
        {u"range 2147483647,-2147483648", {}, kMax},
    };
    // Each text gets a fresh iterator. The test checks both the walk and that the iterator is done
    // afterwards, so a walk cut by the limit fails.
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        EnumListIterator iterator(c.text);
        EXPECT_EQ(walk(iterator), c.entries);
        EXPECT_TRUE(iterator.isDone());
        // count() is asked after the walk, and it still agrees with the expected count.
        EXPECT_EQ(iterator.count(), c.count);
    }
}

// 2^32 values cannot be counted in 32 bits, so the count stays at kMax. The walk still starts at
// -2^31, and only three entries are taken.
TEST(EnumListIterator, WidestRangeCountsClampedAndStartsAtTheSmallestValue) {
    EnumListIterator iterator(u"range -2147483648,2147483647");
    EXPECT_EQ(iterator.count(), kMax);
    EXPECT_EQ(walk(iterator, 3), rangeEntries({{kMin, u"-2147483648"},
                                               {kMin + 1, u"-2147483647"},
                                               {kMin + 2, u"-2147483646"}}));
}

TEST(EnumListIterator, NextWhenDoneStaysDone) {
    // "range 2147483647,2147483647" covers the case where stepping past the last value would
    // overflow a 32-bit int.
    for (const std::u16string text :
         {u"a,b", u"a,b,", u"range 1,2", u"range 2147483647,2147483647"}) {
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        EnumListIterator iterator(text);
        walk(iterator);
        ASSERT_TRUE(iterator.isDone());
        // Two extra next() calls past the end must not move the iterator or wrap it around.
        iterator.next();
        iterator.next();
        EXPECT_TRUE(iterator.isDone());
    }
}

TEST(EnumListIterator, FirstRestartsTheWalk) {
    EnumListIterator iterator(u"x=3,y");
    const std::vector<Entry> once = walk(iterator);
    // The second walk starts over, because walk() calls first().
    EXPECT_EQ(walk(iterator), once);
    iterator.first();
    EXPECT_EQ(iterator.current().text, u"x");
    EXPECT_EQ(iterator.current().value, 3);
}

// "range" with nothing after it throws, while the shorter "rang" is an ordinary one-entry label.
TEST(EnumListIterator, TheRangeWordAloneThrowsOutOfRange) {
    EXPECT_THROW(EnumListIterator(u"range"), std::out_of_range);
    EXPECT_NO_THROW(EnumListIterator(u"rang"));
}

TEST(EnumListIterator, KeepsItsOwnCopyOfTheText) {
    auto text = std::make_unique<std::u16string>(u"a=5,b");
    // The source string is changed and then destroyed after construction. The walk still follows
    // "a=5,b", so the iterator must hold its own copy.
    EnumListIterator iterator(*text);
    *text = u"z,y,x,w";
    text.reset();
    EXPECT_EQ(walk(iterator), (std::vector<Entry>{{0, 5, u"a"}, {1, 6, u"b"}}));
    EXPECT_EQ(iterator.count(), 2);
}

TEST(EnumListIterator, FindValueAndFindIndex) {
    EnumListIterator iterator(u"a=5,b=1,c");

    // findValue leaves the iterator on the matching entry, so current() gives its index and label.
    EXPECT_TRUE(iterator.findValue(1));
    EXPECT_EQ(iterator.current().index, 1);
    EXPECT_EQ(iterator.current().text, u"b");

    // A failed search ends with the iterator done rather than on any entry.
    EXPECT_FALSE(iterator.findValue(7));
    EXPECT_TRUE(iterator.isDone());

    EXPECT_TRUE(iterator.findIndex(2));
    EXPECT_EQ(iterator.current().value, 2);
    EXPECT_EQ(iterator.current().text, u"c");

    EXPECT_TRUE(iterator.findValue(5));  // finding restarts from the first entry
    EXPECT_EQ(iterator.current().index, 0);

    EXPECT_FALSE(iterator.findIndex(3));
    EXPECT_FALSE(iterator.findIndex(-1));
    EXPECT_TRUE(iterator.isDone());

    // In a range the index is the value minus the first bound: -1 - (-3) = 2.
    EnumListIterator range(u"range -3,3");
    EXPECT_TRUE(range.findValue(-1));
    EXPECT_EQ(range.current().index, 2);
    EXPECT_EQ(range.current().text, u"-1");
    EXPECT_FALSE(range.findValue(4));

    EnumListIterator top(u"range 2147483640,2147483647");
    // The search stops at 2147483647 rather than wrapping around to -2147483648. That last value
    // is then found at index 2147483647 - 2147483640 = 7.
    EXPECT_FALSE(top.findValue(kMin));  // ends at the largest value instead of walking on
    EXPECT_TRUE(top.findValue(kMax));
    EXPECT_EQ(top.current().index, 7);
}

// Range membership comes from the bounds: value v of "range F,L" is a member when F <= v <= L,
// on the entry with index v - F (the largest 32-bit index beyond it), value v and label v.
TEST(EnumListIterator, RangesAnswerFromTheirBounds) {
    // For non-members the index and label are never compared; only the member flag and isDone are
    // checked.
    struct Case {
        std::u16string text;
        int32_t value;
        bool member;
        int32_t index;
        std::u16string label;
    };
    // Once value minus first bound passes kMax, the index clamps to kMax. For example, 147483647 -
    // (-2000000000) = 2147483647 is exactly kMax, while 1000000000 - (-2000000000) = 3000000000
    // clamps to it.
    const Case cases[] = {
        {u"range -2000000000,2000000000", 1000000000, true, kMax, u"1000000000"},
        {u"range -2000000000,2000000000", 1999999999, true, kMax, u"1999999999"},
        {u"range -2000000000,2000000000", 2000000000, true, kMax, u"2000000000"},
        {u"range -2000000000,2000000000", -2000000000, true, 0, u"-2000000000"},
        // The last entries a walk reaches: index 2^31 - 2 and 2^31 - 1.
        {u"range -2000000000,2000000000", 147483646, true, kMax - 1, u"147483646"},
        {u"range -2000000000,2000000000", 147483647, true, kMax, u"147483647"},
        {u"range -2000000000,2000000000", 2000000001, false, -1, u""},
        {u"range -2000000000,2000000000", -2000000001, false, -1, u""},
        {u"range -2147483648,2147483647", kMin, true, 0, u"-2147483648"},
        {u"range -2147483648,2147483647", kMax, true, kMax, u"2147483647"},
        {u"range -2147483648,2147483647", 0, true, kMax, u"0"},
        {u"range -2147483648,2147483647", -1, true, kMax, u"-1"},
        {u"range -2147483648,2147483647", -2, true, kMax - 1, u"-2"},
        {u"range 2147483640,2147483647", kMax, true, 7, u"2147483647"},
        {u"range 2147483640,2147483647", kMin, false, -1, u""},
        {u"range -3,3", -1, true, 2, u"-1"},
        {u"range -3,3", 4, false, -1, u""},
        {u"range 5,3", 4, false, -1, u""},
        {u"range 7", 7, true, 0, u"7"},
        {u"range 7", 8, false, -1, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()) + " / " + std::to_string(c.value));
        EnumListIterator iterator(c.text);
        EXPECT_EQ(iterator.findValue(c.value), c.member);
        // The free function isValidEnumValue must agree with the iterator's findValue on every
        // case.
        EXPECT_EQ(isValidEnumValue(c.text, c.value), c.member);
        if (c.member) {
            EXPECT_EQ(iterator.current().index, c.index);
            EXPECT_EQ(iterator.current().value, c.value);
            EXPECT_EQ(iterator.current().text, c.label);
        } else {
            EXPECT_TRUE(iterator.isDone());
        }
    }
}

TEST(EnumListIterator, RangeFindIndexReachesWhatAWalkReaches) {
    // "range -2000000000,2000000000": a walk yields indices 0 to 2^31 - 1, values from the
    // first bound up.
    EnumListIterator iterator(u"range -2000000000,2000000000");
    // Index kMax gives value -2000000000 + 2147483647 = 147483647, the last entry a walk reaches.
    EXPECT_TRUE(iterator.findIndex(kMax));
    EXPECT_EQ(iterator.current().value, 147483647);
    EXPECT_EQ(iterator.current().text, u"147483647");
    iterator.next();  // the walk stays bounded: nothing after index 2^31 - 1
    EXPECT_TRUE(iterator.isDone());
    // A find after the walk ended restarts it: index 3 is -2000000000 + 3 = -1999999997.
    EXPECT_TRUE(iterator.findIndex(3));
    EXPECT_EQ(iterator.current().value, -1999999997);
    iterator.next();  // a found entry walks on as usual
    EXPECT_EQ(iterator.current().index, 4);
    EXPECT_EQ(iterator.current().value, -1999999996);
    EXPECT_EQ(iterator.current().text, u"-1999999996");
    // A negative index is refused and leaves the iterator done.
    EXPECT_FALSE(iterator.findIndex(-1));
    EXPECT_TRUE(iterator.isDone());

    EnumListIterator small(u"range 10,12");
    // 10 + 2 = 12 is the last entry, so index 3 lies past the end.
    EXPECT_TRUE(small.findIndex(2));
    EXPECT_EQ(small.current().value, 12);
    EXPECT_FALSE(small.findIndex(3));
    EXPECT_TRUE(small.isDone());
}

TEST(EnumValues, ValidateAndIsValid) {
    struct Case {
        std::u16string text;
        int32_t value;
        bool valid;
        int32_t validated;
    };
    // validateEnumValue returns the value when it is valid, otherwise the first entry's value.
    // "range 1,5" with 9 gives 1, and "Sine=1,Square=4" with 2 gives 1. A text that yields no
    // entry, "" or "range 5,3", gives 0. "b=-8,c" makes -7 valid because c follows b.
    const Case cases[] = {
        {u"range 1,5", 9, false, 1},
        {u"range 1,5", 3, true, 3},
        {u"a,b", 1, true, 1},
        {u"a,b", 2, false, 0},
        {u"", 7, false, 0},
        {u"Sine=1,Square=4", 4, true, 4},
        {u"Sine=1,Square=4", 2, false, 1},
        {u"range 5,3", 5, false, 0},  // a range that names no entry
        {u"b=-8,c", -7, true, -7},
        {u",", 0, true, 0},  // one entry with an empty label
        // Wider than the 2^31 entries a walk yields: every value between the bounds is kept.
        {u"range -2000000000,2000000000", 1999999999, true, 1999999999},
        {u"range -2000000000,2000000000", 1000000000, true, 1000000000},
        {u"range -2000000000,2000000000", 2000000001, false, -2000000000},
        {u"range -2147483648,2147483647", kMax, true, kMax},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()) + " / " + std::to_string(c.value));
        EXPECT_EQ(isValidEnumValue(c.text, c.value), c.valid);
        // Both functions take the text directly, with no iterator kept between calls.
        EXPECT_EQ(validateEnumValue(c.text, c.value), c.validated);
    }
}

}  // namespace
