// A host that answers a pin count the process cannot allocate: open builds no pins, and the
// instance stays usable and closes cleanly. The allocation fails here whatever memory the
// machine has: array allocations above 1 GiB are refused (by the sanitizer's allocator in
// AddressSanitizer builds, by a replacement of the array new the framework uses otherwise).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>

#include "test_module.h"
#include "under_asan.h"

#if QN_UNDER_ASAN
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=1024";
}
#else
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (size > (std::size_t{1} << 30)) {
        return nullptr;
    }
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}
#endif

namespace {

using qntest::Call;
using qntest::callLog;
using qntest::Fixture;

TEST(PinAllocation, AHugePinCountLeavesAnInstanceWithoutPinsThatStillWorks) {
    for (const int32_t huge : {INT32_MAX, int32_t{1} << 27}) {
        SCOPED_TRACE(huge);
        Fixture f;
        f.module->descriptions = {qntest::description(sampleStream),
                                  qntest::description(sampleStream)};
        int32_t answer = huge;
        f.host->setResponder([&answer](const qnhost::Request& r) -> std::optional<intptr_t> {
            if (r.code == hostPinCount) {
                return answer;
            }
            return std::nullopt;
        });

        f.host->open();
        EXPECT_EQ(f.module->getPinCount(), 0);
        EXPECT_FALSE(f.module->hasPin(0));
        f.host->sendPinStatus(0, streaming);  // no pin to take it
        EXPECT_EQ(callLog(), (std::vector<Call>{{"open", {}}}));

        // The next open, with a count the process can hold, builds the pins.
        answer = 2;
        f.host->open();
        ASSERT_EQ(f.module->getPinCount(), 2);
        f.host->sendPinStatus(1, streaming);
        EXPECT_EQ(f.module->getPin(1).getStatus(), streaming);

        callLog().clear();
        EXPECT_EQ(f.host->close(), 1);
        EXPECT_EQ(callLog(), (std::vector<Call>{{"close", {}}, {"destructor", {}}}));
    }
}

}  // namespace
