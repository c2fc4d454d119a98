// qnhost's pin-name rules against any pin table and argument: lines of the input are the pin
// names, the last line the argument. The rules must never crash, must agree with the reference
// in tests/support, and must never pick a pin whose name does not start with the argument
// (case aside) unless the argument is "#N" for that pin.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "pin_rules_reference.h"
#include "session/pin_resolver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            lines.emplace_back();
        } else {
            lines.back().push_back(static_cast<char>(data[i]));
        }
    }
    const std::string argument = lines.back();
    lines.pop_back();

    const qnhost::PinResolution found = qnhost::resolvePin(lines, argument);
    const qn::test::PinRuleReference expected = qn::test::referencePin(lines, argument);
    const auto pin = [](std::optional<size_t> index) {
        return index ? static_cast<long long>(*index) : -1LL;
    };
    qnfuzz::check(found.index == expected.index, "the pin the reference names", pin(found.index),
                  pin(expected.index));
    if (!found.index) {
        qnfuzz::check(found.refusal != qnhost::PinRefusal::kNone, "a reason for no pin");
        return 0;
    }
    qnfuzz::check(static_cast<int>(found.rule) == expected.rule, "the rule the reference names",
                  static_cast<int>(found.rule), expected.rule);
    const std::string picked = qn::test::asciiLower(lines[*found.index]);
    qnfuzz::check(found.rule == qnhost::PinRule::kDescriptionNumber ||
                      picked.rfind(qn::test::asciiLower(argument), 0) == 0,
                  "a pin whose name starts with the argument", pin(found.index));
    return 0;
}
