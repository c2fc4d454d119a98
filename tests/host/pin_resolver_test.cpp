// The rules by which qnhost's pin arguments name pins: the shapers' own pin tables, tables of
// edge cases, and random tables and arguments against the reference in pin_rules_reference.h.
#include "session/pin_resolver.h"

#include <gtest/gtest.h>

#include <random>

#include "pin_rules_reference.h"
#include "shaper_variants.h"

namespace {

using qnhost::PinRefusal;
using qnhost::PinRule;
using qnhost::resolvePin;

// "#N"; built by appending, as GCC 12 misreads "#" + std::string.
std::string numbered(size_t n) {
    std::string text(1, '#');
    // For n = 12 the text is "#12"; to_string writes no leading zeros, so the random test's "#N"
    // arguments never take the "#006" form that the fixed table tries.
    return text.append(std::to_string(n));
}

// The pin names of a shaper, in description order, from the tests' statement of its table.
std::vector<std::string> shaperPinNames(const std::string& id) {
    std::vector<std::string> names;
    // An id that no variant carries gives an empty table, and variants sharing an id would have
    // their pins joined in variant order; position i in the result is the pin that "#i" names.
    for (const shapertest::Variant& variant : shapertest::variants()) {
        if (variant.id == id) {
            for (const shapertest::PinRow& pin : variant.pins) {
                names.emplace_back(pin.name);
            }
        }
    }
    return names;
}

// Built during static initialisation, before any test runs, so each Case below can point at these
// tables for the whole run.
const std::vector<std::string> kOneBreakpoint = shaperPinNames("DK_1BPShaper");
const std::vector<std::string> kTwoBreakpoints = shaperPinNames("DK_2BPShaper");
const std::vector<std::string> kThreeBreakpoints = shaperPinNames("DK_3BPShaper");

// index is the pin the argument must reach, or nullopt when it is refused; rule is checked only
// for rows that expect a pin.
struct Case {
    const std::vector<std::string>* names;
    std::string argument;
    std::optional<size_t> index;
    PinRule rule;
    PinRefusal refusal;
};

TEST(PinResolver, ShaperPinTables) {
    const std::vector<Case> cases{
        // A bare number is a name or the start of one, never a description number.
        {&kThreeBreakpoints, "5", 3, PinRule::kNameStart, PinRefusal::kNone},
        {&kThreeBreakpoints, "2", 4, PinRule::kNameStart, PinRefusal::kNone},
        {&kThreeBreakpoints, "7", 2, PinRule::kNameStart, PinRefusal::kNone},
        {&kThreeBreakpoints, "1", 1, PinRule::kNameStart, PinRefusal::kNone},
        {&kThreeBreakpoints, "0", 5, PinRule::kExactName, PinRefusal::kNone},
        {&kThreeBreakpoints, "5.0", 3, PinRule::kExactName, PinRefusal::kNone},
        {&kThreeBreakpoints, "5.00", std::nullopt, PinRule::kExactName, PinRefusal::kNoMatch},
        {&kThreeBreakpoints, "6", std::nullopt, PinRule::kExactName, PinRefusal::kNoMatch},
        {&kTwoBreakpoints, "6", 2, PinRule::kNameStart, PinRefusal::kNone},
        {&kTwoBreakpoints, "3", 3, PinRule::kNameStart, PinRefusal::kNone},
        {&kOneBreakpoint, "5", 2, PinRule::kExactName, PinRefusal::kNone},
        {&kOneBreakpoint, "7", std::nullopt, PinRule::kExactName, PinRefusal::kNoMatch},
        // Description numbers.
        {&kThreeBreakpoints, "#0", 0, PinRule::kDescriptionNumber, PinRefusal::kNone},
        {&kThreeBreakpoints, "#006", 6, PinRule::kDescriptionNumber, PinRefusal::kNone},
        {&kThreeBreakpoints, "#7", std::nullopt, PinRule::kDescriptionNumber,
         PinRefusal::kNoSuchNumber},
        {&kThreeBreakpoints, "#99999999999999999999999", std::nullopt, PinRule::kDescriptionNumber,
         PinRefusal::kNoSuchNumber},
        {&kThreeBreakpoints, "#", std::nullopt, PinRule::kExactName, PinRefusal::kNoMatch},
        {&kThreeBreakpoints, "#-1", std::nullopt, PinRule::kExactName, PinRefusal::kNoMatch},
        // Names, case aside, and their starts.
        {&kThreeBreakpoints, "Control 0-10v", 0, PinRule::kExactName, PinRefusal::kNone},
        {&kThreeBreakpoints, "control", 0, PinRule::kNameStart, PinRefusal::kNone},
        {&kThreeBreakpoints, "OUTPUT", 6, PinRule::kNameIgnoringCase, PinRefusal::kNone},
        {&kThreeBreakpoints, "o", 6, PinRule::kNameStart, PinRefusal::kNone},
        {&kThreeBreakpoints, "", std::nullopt, PinRule::kExactName, PinRefusal::kEmpty},
        {&kThreeBreakpoints, "Control 0-10v ", std::nullopt, PinRule::kExactName,
         PinRefusal::kNoMatch},
    };
    // The rule written on refused rows is never compared, only the missing index and the refusal
    // kind.
    for (const Case& c : cases) {
        const qnhost::PinResolution found = resolvePin(*c.names, c.argument);
        EXPECT_EQ(found.index, c.index) << '"' << c.argument << '"';
        EXPECT_EQ(found.refusal, c.refusal) << '"' << c.argument << '"';
        if (c.index) {
            EXPECT_EQ(found.rule, c.rule) << '"' << c.argument << '"';
        }
    }
}

TEST(PinResolver, SeveralPinsFitting) {
    const std::vector<std::string> levels{"Level", "level 2"};
    // Two pins with the same exact name are both candidates and the argument is refused, while
    // "#1" still reaches the second one by its description number.
    const std::vector<std::string> twins{"In", "In", "Out"};
    const std::vector<std::string> cases{"ab", "AB"};
    // A pin named literally "#1", so the exact-name rule and the description-number rule both fit
    // the argument "#1".
    const std::vector<std::string> hashName{"#1", "x"};
    struct Ambiguous {
        const std::vector<std::string>* names;
        std::string argument;
        std::optional<size_t> index;
        std::vector<size_t> candidates;
    };
    const std::vector<Ambiguous> table{
        {&levels, "lev", std::nullopt, {0, 1}},
        {&levels, "level", 0, {}},  // the name, case aside, before the starts
        {&levels, "LEVEL 2", 1, {}},
        {&twins, "In", std::nullopt, {0, 1}},
        {&twins, "#1", 1, {}},
        {&twins, "o", 2, {}},
        {&cases, "ab", 0, {}},
        {&cases, "AB", 1, {}},
        {&cases, "Ab", std::nullopt, {0, 1}},  // case aside, both fit: no start is tried
        {&hashName, "#1", 0, {}},              // an exact name comes before "#N"
    };
    for (const Ambiguous& c : table) {
        const qnhost::PinResolution found = resolvePin(*c.names, c.argument);
        EXPECT_EQ(found.index, c.index) << c.argument;
        EXPECT_EQ(found.candidates, c.candidates) << c.argument;
        // The refusal is kSeveralPins exactly when candidates are expected, and no other row may
        // report it.
        EXPECT_EQ(found.refusal == PinRefusal::kSeveralPins, !c.candidates.empty()) << c.argument;
    }
}

// Random pin tables and arguments: the resolver agrees with the reference, and whatever it
// picks fits the rule it names.
TEST(PinResolver, RandomTablesFollowTheRules) {
    // A fixed seed makes every round repeat identically, so a failing argument can be found again
    // by its round.
    std::mt19937 random(20240601);
    // A small alphabet makes random names and arguments overlap often enough to reach prefix,
    // case-only and ambiguous matches, and to mix digits, '.' and '#' with names.
    const std::string alphabet = "0125.#aAbB -";
    const auto randomText = [&](size_t longest) {
        // The length is drawn from 0 to longest, so empty names and empty arguments both occur.
        std::string text(std::uniform_int_distribution<size_t>(0, longest)(random), ' ');
        for (char& c : text) {
            c = alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(random)];
        }
        return text;
    };
    for (int round = 0; round < 200000; ++round) {
        // Between 0 and 8 pins; an empty table exercises every rule with nothing to find.
        std::vector<std::string> names(std::uniform_int_distribution<size_t>(0, 8)(random));
        for (std::string& name : names) {
            name = randomText(4);
        }
        std::string argument;
        // Four argument kinds with equal chance: random text, "#N" for N up to 12 (past the
        // largest table), a bare number 0 to 12, and a lower-cased start of one of the names.
        switch (std::uniform_int_distribution<int>(0, 3)(random)) {
            case 0:
                argument = randomText(5);
                break;
            case 1:
                argument = numbered(std::uniform_int_distribution<size_t>(0, 12)(random));
                break;
            case 2:
                argument = std::to_string(std::uniform_int_distribution<int>(0, 12)(random));
                break;
            default:
                // With no names this branch leaves the argument empty.
                if (!names.empty()) {
                    const std::string& name = names[random() % names.size()];
                    // The start length runs from 0 to the whole name; lower-casing means a name
                    // with upper-case letters can be reached only by a case-aside rule.
                    argument = qn::test::asciiLower(name.substr(0, random() % (name.size() + 1)));
                }
        }
        const qnhost::PinResolution found = resolvePin(names, argument);
        const qn::test::PinRuleReference expected = qn::test::referencePin(names, argument);
        // Only the index is compared for refused arguments; their refusal kind and candidates are
        // not checked against the reference.
        ASSERT_EQ(found.index, expected.index) << '"' << argument << '"';
        if (!found.index) {
            continue;
        }
        // The reference gives its rule as a plain number, so the enum is cast to compare them.
        ASSERT_EQ(static_cast<int>(found.rule), expected.rule) << '"' << argument << '"';
        const std::string& picked = names[*found.index];
        if (found.rule == PinRule::kDescriptionNumber) {
            ASSERT_EQ(argument[0], '#');
            // stoul reads the digits after '#', so "#06" names index 6, just as "#006" did in the
            // fixed table.
            ASSERT_EQ(std::stoul(argument.substr(1)), *found.index) << argument;
        } else {
            // Any other pick is a pin whose name starts with the argument, case aside: a bare
            // number never reaches a pin by its position.
            ASSERT_EQ(qn::test::asciiLower(picked).rfind(qn::test::asciiLower(argument), 0), 0u)
                << '"' << argument << "\" picked \"" << picked << '"';
        }
    }
}

}  // namespace
