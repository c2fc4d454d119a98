// Load and churn: many instances alive at once in one process, and the three shaper libraries
// and a module author's plug-in loaded and unloaded over and over. Every instance must keep to
// its own pin blocks and state, and the process must give back what it took: checked here
// through the C runtime's heap (walked block by block on Windows, glibc's statistics on Linux)
// and thread-local slots, and by LeakSanitizer in the asan preset.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hosted_module.h"
#include "plugin_library.h"
#include "plugin_paths.h"

#include "process_footprint.h"

#if defined(__GLIBC__)
#include <sys/resource.h>
#endif
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

using churntest::heapInUse;
using churntest::nextThreadLocalSlot;
using qnhost::HostedModule;
using qnhost::HostOptions;
using qnhost::PluginLibrary;

constexpr int32_t kInstances = 10000;
constexpr int kLoadCycles = 100;
constexpr int32_t kRun = 64;  // samples per run, also the block size set on every instance

const char* const kPlugins[] = {"DK_1BPShaper", "DK_2BPShaper", "DK_3BPShaper"};
const char* const kAuthorPlugin = "qn_test_doubler";
const char* const kThrowingPlugin = "qn_test_thrower";

// One instance's part of the session: unique corner values, so that an instance reading
// another's blocks, or a shared state, shows up in its output.
struct Instance {
    std::unique_ptr<HostedModule> host;
    float bottom = 0.0f;
    float top = 0.0f;
};

int32_t pinCount(HostedModule& host) {
    return static_cast<int32_t>(host.descriptions().size());
}

// Control below the range gives the bottom corner, at or above 1.00001 the top corner: half
// a run of each. Corner pins run from the top corner (slot 1) down to the bottom one.
void fillInputs(Instance& instance) {
    HostedModule& host = *instance.host;
    const int32_t pins = pinCount(host);
    auto control = host.block(0);
    for (int32_t i = 0; i < kRun; ++i) {
        control[static_cast<size_t>(i)] = i < kRun / 2 ? -1.0f : 2.0f;
    }
    for (int32_t slot = 1; slot < pins - 1; ++slot) {
        const float value = slot == 1 ? instance.top : slot == pins - 2 ? instance.bottom : 0.0f;
        for (float& sample : host.block(slot).first(kRun)) {
            sample = value;
        }
    }
}

::testing::AssertionResult outputHoldsCorners(Instance& instance) {
    HostedModule& host = *instance.host;
    const auto out = host.block(pinCount(host) - 1);
    for (int32_t i = 0; i < kRun; ++i) {
        const float expected = i < kRun / 2 ? instance.bottom : instance.top;
        if (out[static_cast<size_t>(i)] != expected) {
            return ::testing::AssertionFailure()
                   << "sample " << i << " is " << out[static_cast<size_t>(i)] << ", expected "
                   << expected;
        }
    }
    return ::testing::AssertionSuccess();
}

bool stillLoaded(const std::string& path) {
#if defined(_WIN32)
    return GetModuleHandleA(path.c_str()) != nullptr;
#else
    void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (still != nullptr) {
        dlclose(still);
    }
    return still != nullptr;
#endif
}

// One instance of the test doubler through open, one run and close.
bool doublerDoubles(const PluginLibrary& library, float value) {
    ModuleProperties properties{};
    if (library.getModuleProperties()(0, &properties) != 1) {
        return false;
    }
    HostOptions options;
    options.blockCapacity = kRun;
    auto host = HostedModule::create(library.makeModule(), options);
    if (!host) {
        return false;
    }
    host->open();
    for (float& sample : host->block(0).first(kRun)) {
        sample = value;
    }
    host->process(0, kRun);
    for (const float sample : host->block(1).first(kRun)) {
        if (sample != 2.0f * value) {
            return false;
        }
    }
    return host->close() == 1;
}

// Loads the three libraries, runs one instance of each through open, a streaming and an idle
// run, and close, then unloads them. Answers whether every step behaved.
::testing::AssertionResult loadRunUnload(int cycle) {
    std::vector<std::unique_ptr<PluginLibrary>> libraries;
    for (const char* plugin : kPlugins) {
        libraries.push_back(PluginLibrary::load(qntest::pluginPath(plugin)));
        ModuleProperties properties{};
        if (libraries.back()->getModuleProperties()(0, &properties) != 1 ||
            properties.id != std::string(plugin)) {
            return ::testing::AssertionFailure() << plugin << " misdescribed in cycle " << cycle;
        }
        HostOptions options;
        options.blockCapacity = kRun;
        Instance instance;
        instance.host = HostedModule::create(libraries.back()->makeModule(), options);
        if (!instance.host) {
            return ::testing::AssertionFailure() << plugin << " refused makeModule";
        }
        instance.bottom = static_cast<float>(cycle);
        instance.top = -static_cast<float>(cycle);
        instance.host->open();
        instance.host->setBlockSize(kRun);
        fillInputs(instance);
        instance.host->sendPinStatus(1, idle);
        instance.host->process(0, kRun);
        if (!outputHoldsCorners(instance) || instance.host->sleepRequests() != 1) {
            return ::testing::AssertionFailure() << plugin << " misbehaved in cycle " << cycle;
        }
        if (instance.host->close() != 1) {
            return ::testing::AssertionFailure() << plugin << " did not close";
        }
    }
    // A plug-in built the way a module author builds one: two pins, out = 2 * in.
    libraries.push_back(PluginLibrary::load(qntest::testPluginPath(kAuthorPlugin)));
    if (!doublerDoubles(*libraries.back(), static_cast<float>(cycle))) {
        return ::testing::AssertionFailure() << kAuthorPlugin << " misbehaved in cycle " << cycle;
    }
    libraries.clear();
    // Unloading must really unload: a library pinned in memory (unique symbols, a nodelete
    // flag, a reference left behind) would keep its image and its memory for good.
    for (const char* plugin : kPlugins) {
        if (stillLoaded(qntest::pluginPath(plugin))) {
            return ::testing::AssertionFailure() << plugin << " still loaded after cycle " << cycle;
        }
    }
    if (stillLoaded(qntest::testPluginPath(kAuthorPlugin))) {
        return ::testing::AssertionFailure()
               << kAuthorPlugin << " still loaded after cycle " << cycle;
    }
    return ::testing::AssertionSuccess();
}

// After kLoadCycles load/unload cycles the heap is where it was before them.
void expectHeapBack(const std::optional<size_t>& before) {
    if (!before) {
        return;
    }
    const std::optional<size_t> after = heapInUse();
    ASSERT_TRUE(after) << "the heap walk failed";
#if defined(_WIN32)
    // The walk counts every block: anything a load leaves behind shows to the byte.
    EXPECT_EQ(*after, *before) << "the C runtime heap grew by "
                               << (static_cast<long long>(*after) -
                                   static_cast<long long>(*before)) /
                                      kLoadCycles
                               << " bytes a cycle";
#else
    // Anything lost per cycle would have grown a hundredfold by now; glibc keeps some freed
    // small blocks cached, which count as in use.
    EXPECT_LE(*after, *before + 1024) << "before " << *before;
#endif
}

TEST(Churn, TenThousandInstancesAliveAtOnce) {
    // A first load settles what the loader keeps for the whole process.
    ASSERT_TRUE(loadRunUnload(0));
    const std::optional<size_t> heapBefore = heapInUse();
    {
        std::vector<std::unique_ptr<PluginLibrary>> libraries;
        for (const char* plugin : kPlugins) {
            libraries.push_back(PluginLibrary::load(qntest::pluginPath(plugin)));
        }

        std::vector<Instance> instances(static_cast<size_t>(kInstances));
        HostOptions options;
        options.blockCapacity = kRun;
        for (int32_t n = 0; n < kInstances; ++n) {
            Instance& instance = instances[static_cast<size_t>(n)];
            instance.host =
                HostedModule::create(libraries[static_cast<size_t>(n) % 3]->makeModule(), options);
            ASSERT_TRUE(instance.host) << "instance " << n;
            instance.bottom = static_cast<float>(n) + 0.5f;
            instance.top = -static_cast<float>(n) - 0.25f;
        }
        // Every phase goes over all instances before the next begins, so all of them are
        // alive, opened and mid-session together.
        for (Instance& instance : instances) {
            instance.host->open();
            instance.host->setSampleRate(48000.0f);
            instance.host->setBlockSize(kRun);
            fillInputs(instance);
        }
        for (Instance& instance : instances) {
            instance.host->sendPinStatus(0, streaming);
        }
        for (Instance& instance : instances) {
            instance.host->process(0, kRun);
        }
        int32_t n = 0;
        for (Instance& instance : instances) {
            ASSERT_TRUE(outputHoldsCorners(instance)) << "instance " << n;
            const int32_t output = pinCount(*instance.host) - 1;
            ASSERT_EQ(instance.host->announcedState(output), std::optional<PlugState>(streaming));
            ASSERT_EQ(instance.host->sleepRequests(), 0);
            ++n;
        }
        // Inputs go quiet: one more block of kRun samples, then each asks to sleep once.
        for (Instance& instance : instances) {
            instance.host->sendPinStatus(0, idle);
        }
        for (Instance& instance : instances) {
            instance.host->process(0, kRun);
        }
        n = 0;
        for (Instance& instance : instances) {
            ASSERT_TRUE(outputHoldsCorners(instance)) << "instance " << n;
            ASSERT_EQ(instance.host->sleepRequests(), 1) << "instance " << n;
            ASSERT_EQ(instance.host->announcedState(pinCount(*instance.host) - 1),
                      std::optional<PlugState>(idle));
            ++n;
        }
#if defined(__GLIBC__)
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("%d instances alive, peak resident set %ld KiB\n", kInstances, usage.ru_maxrss);
#endif
        for (Instance& instance : instances) {
            ASSERT_EQ(instance.host->close(), 1);
        }
    }
    if (heapBefore) {
        // The libraries are unloaded and every host and instance is gone: the heap is back
        // where it was, give or take the freed small blocks the C library keeps cached per
        // thread (they count as in use). One block kept per instance would be far more.
        const std::optional<size_t> heapAfter = heapInUse();
        ASSERT_TRUE(heapAfter) << "the heap walk failed";
        EXPECT_LE(*heapAfter, *heapBefore + 64 * 1024) << "before " << *heapBefore;
    }
}

TEST(Churn, LibrariesLoadedAndUnloadedAHundredTimes) {
    // The first cycles settle what the loader and the C library keep for the whole process.
    for (int cycle = 0; cycle < 5; ++cycle) {
        ASSERT_TRUE(loadRunUnload(cycle));
    }
    const std::optional<size_t> heapBefore = heapInUse();
    const std::optional<uint32_t> slotBefore = nextThreadLocalSlot();
    for (int cycle = 5; cycle < 5 + kLoadCycles; ++cycle) {
        ASSERT_TRUE(loadRunUnload(cycle));
    }
    expectHeapBack(heapBefore);
    EXPECT_EQ(nextThreadLocalSlot(), slotBefore) << "thread-local slots kept by unloaded libraries";
}

// A plug-in that throws inside and out of its process function and its scheduled call: every
// exception's memory goes back to the heap. (Once a library has thrown, the compiler runtime's
// emulated thread-local storage keeps one thread-local slot of the process per load; that
// slot is not checked here.)
TEST(Churn, ThrowingPluginLoadedAndUnloadedAHundredTimes) {
    const std::string path = qntest::testPluginPath(kThrowingPlugin);
    const auto cycle = [&path](float value) {
        auto library = PluginLibrary::load(path);
        HostOptions options;
        options.blockCapacity = kRun;
        auto host = HostedModule::create(library->makeModule(), options);
        if (!host) {
            return false;
        }
        // The scheduled call and this process call throw; the entries stop both and report them.
        const auto stopped = [](const auto& call) {
            try {
                call();
            } catch (const qnhost::ModuleFault&) {
                return true;
            }
            return false;
        };
        host->open();
        const bool scheduledCallStopped = stopped([&] { host->deliverQueuedEvents(); });
        for (float& sample : host->block(0).first(kRun)) {
            sample = -1.0f - value;  // negative: the run throws at its end
        }
        const bool processStopped = stopped([&] { host->process(0, kRun); });
        const bool doubled = host->block(1)[kRun - 1] == 1.0f - 2.0f * (1.0f + value);
        return host->close() == 1 && doubled && scheduledCallStopped && processStopped;
    };
    for (int n = 0; n < 5; ++n) {
        ASSERT_TRUE(cycle(static_cast<float>(n)));
    }
    const std::optional<size_t> heapBefore = heapInUse();
    for (int n = 5; n < 5 + kLoadCycles; ++n) {
        ASSERT_TRUE(cycle(static_cast<float>(n))) << "cycle " << n;
    }
    ASSERT_FALSE(stillLoaded(path));
    expectHeapBack(heapBefore);
}

}  // namespace
