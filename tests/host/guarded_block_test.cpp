// Guard zones around a pin's block: a stray write on either side is found, with its distance,
// and the farthest one is the one reported.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

#include "guarded_block.h"

namespace {

using qnhost::GuardedBlock;

constexpr ptrdiff_t kSamples = 10;
// Guard zones are kGuard samples long on each side, from -kGuard to -1 before the block and from
// kSamples to kSamples + kGuard - 1 after it.
constexpr auto kGuard = static_cast<ptrdiff_t>(GuardedBlock::kGuardSamples);

TEST(GuardedBlockTest, HoldsItsFillBetweenCanaries) {
    GuardedBlock block(kSamples, 0.25f);
    ASSERT_EQ(block.samples().size(), static_cast<size_t>(kSamples));
    for (const float sample : block.samples()) {
        EXPECT_EQ(sample, 0.25f);
    }
    EXPECT_EQ(block.data(), block.samples().data());
    // These indices are the last guard sample on each side.
    EXPECT_TRUE(qnhost::isCanary(block.data()[-1]));
    EXPECT_TRUE(qnhost::isCanary(block.data()[kSamples + kGuard - 1]));
    // The canary is a NaN, and a NaN never compares equal to itself, so samples are tested with
    // isCanary rather than ==.
    EXPECT_TRUE(std::isnan(qnhost::canary()));
    EXPECT_FALSE(block.breach());
}

// Distance is counted from the block's edge: -1 and kSamples are both 1 away. With both sides hit,
// the farther hit is reported: -3 and kSamples + 4 gives after, 5. A tie (-5 and kSamples + 4)
// goes to before, and -2 with kSamples gives before, 2.
TEST(GuardedBlockTest, FindsTheFarthestStrayWrite) {
    struct Case {
        std::vector<ptrdiff_t> written;  // indices relative to the block's first sample
        std::optional<bool> before;      // nothing: no breach
        size_t distance = 0;
    };
    const std::vector<Case> cases{
        {{0, kSamples - 1}, std::nullopt},
        {{-1}, true, 1},
        {{-kGuard}, true, static_cast<size_t>(kGuard)},
        {{kSamples}, false, 1},
        {{kSamples + kGuard - 1}, false, static_cast<size_t>(kGuard)},
        {{-3, kSamples + 4}, false, 5},
        {{-5, kSamples + 4}, true, 5},
        {{-2, kSamples}, true, 2},
    };
    for (const Case& c : cases) {
        GuardedBlock block(kSamples);
        for (const ptrdiff_t index : c.written) {
            block.data()[index] = 1.0f;
        }
        const auto breach = block.breach();
        ASSERT_EQ(breach.has_value(), c.before.has_value()) << c.written.front();
        if (breach) {
            EXPECT_EQ(breach->before, *c.before) << c.written.front();
            EXPECT_EQ(breach->distance, c.distance) << c.written.front();
        }
    }
}

}  // namespace
