// The hosts' shared streaming routine on what its end-to-end comparisons cannot show: a run
// that ends early leaves no pin variable pointing at the caller's memory, a run that names
// pins wrongly is refused before the module is called, and a new block size cuts later runs
// only as far as the pin blocks reach. Driven with the doubler fixture.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "host_error.h"
#include "plugin_paths.h"
#include "session/instance_stream.h"
#include "session/plugin_session.h"

namespace {

using qnhost::InstanceStream;
using qnhost::StreamRun;

constexpr int32_t kIn = 0;
constexpr int32_t kOut = 1;

// Hands the module the caller's arrays, and fails after `blocksBeforeFailing` blocks.
class CallersArrays final : public qnhost::StreamIo {
  public:
    explicit CallersArrays(int blocksBeforeFailing) : left(blocksBeforeFailing) {}
    float* inputSamples(int32_t, int64_t from, std::span<float>) override {
        return input.data() + from;
    }
    float* outputPlace(int32_t, int64_t from, int32_t) override { return output.data() + from; }
    void blockDone(int64_t, int32_t) override {
        if (left-- == 0) {
            throw std::runtime_error("the caller stops the run");
        }
    }

    std::vector<float> input = std::vector<float>(64, 0.25f);
    std::vector<float> output = std::vector<float>(64, 0.0f);

  private:
    int left;
};

class InstanceStreamTest : public testing::Test {
  protected:
    InstanceStreamTest()
        : session(qnhost::PluginSession::open(qntest::testPluginPath("qn_test_doubler"))),
          stream(session->openInstance(44100, 16), 16) {}

    bool variablesPointAtHostBlocks() const {
        qnhost::HostedModule& module = stream.module();
        return *module.pinVariable(kIn) == module.block(kIn).data() &&
               *module.pinVariable(kOut) == module.block(kOut).data();
    }

    std::unique_ptr<qnhost::PluginSession> session;
    InstanceStream stream;
};

TEST_F(InstanceStreamTest, TheModuleKeepsNoAddressOfTheCallersMemoryAfterARun) {
    for (const int failAfter : {-1, 1}) {  // a whole run, and one its caller stops
        SCOPED_TRACE(failAfter);
        CallersArrays arrays(failAfter < 0 ? 1000 : failAfter);
        const StreamRun run{64, {kIn}, {}};
        if (failAfter < 0) {
            EXPECT_EQ(stream.run(run, arrays), 4);
            EXPECT_EQ(arrays.output, std::vector<float>(64, 0.5f));
        } else {
            EXPECT_THROW(stream.run(run, arrays), std::runtime_error);
            EXPECT_EQ(arrays.output[31], 0.5f);  // the blocks before it ran in place
        }
        EXPECT_TRUE(variablesPointAtHostBlocks());
    }
}

TEST_F(InstanceStreamTest, RunsThatNameNoInputOfTheModuleAreRefusedBeforeAnyCall) {
    CallersArrays arrays(1000);
    const std::vector<StreamRun> wrong{
        {64, {kOut}, {}},              // an output streamed in
        {64, {}, {{kOut, 0.5f, {}}}},  // an output held
        {64, {7}, {}},                 // no such slot
        {64, {}, {{-1, 0.5f, {}}}},
    };
    for (const StreamRun& run : wrong) {
        EXPECT_THROW(stream.run(run, arrays), qnhost::HostError);
    }
    EXPECT_EQ(stream.module().getSampleClock(), 0);
    EXPECT_TRUE(variablesPointAtHostBlocks());
}

TEST(InstanceStreamBlockSize, ANewSizeCutsLaterRunsWithinThePinBlocks) {
    const auto session = qnhost::PluginSession::open(qntest::testPluginPath("qn_test_doubler"));
    InstanceStream stream(session->openInstance(44100, 16, 32), 16);
    const float* const blockBefore = stream.module().block(kIn).data();
    CallersArrays arrays(1000);
    const StreamRun run{64, {kIn}, {}};
    EXPECT_EQ(stream.run(run, arrays), 4);
    stream.setBlockSize(32);
    EXPECT_EQ(stream.run(run, arrays), 2);
    for (const int32_t size : {33, 0}) {
        EXPECT_THROW(stream.setBlockSize(size), qnhost::HostError) << size;
    }
    EXPECT_EQ(stream.blockSize(), 32);
    stream.setBlockSize(1);
    EXPECT_EQ(stream.run(run, arrays), 64);
    EXPECT_EQ(arrays.output, std::vector<float>(64, 0.5f));
    EXPECT_EQ(stream.module().block(kIn).data(), blockBefore);  // never moved: a module may keep it
}

}  // namespace
