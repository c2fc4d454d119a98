// Short runs through the real process entry, against the plain scalar loop of the curve
// definition called directly on the same samples: `qn_short_run_bench [repetitions]`.
// `qn_short_run_bench count <1bp|2bp|3bp> <entry|scalar> <run> <blocks>` only processes, for
// counting instructions under valgrind (see README's Performance section).
//
// Each shaper library is loaded and driven as a host drives it (makeModule, the pin
// descriptions, the pin variables, plugOpen, then the record's process entry), and its block
// of 1024 samples is processed in runs of 1, 4, 16, 64 and 1024 samples, as a host splits a
// block at the time stamps of its events. The control moves to the next window of a pool of
// 2^18 distinct random values for every block, so that no branch predictor learns it. Both
// sides are timed in turns within every repetition, by the thread's own CPU time (so that time
// spent descheduled on a busy machine does not count), the three shapers in turns within each
// repetition; the table shows medians, and its ratios are medians of ratios within a repetition.
#include <dlfcn.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <qn/abi.h>

#include "bench_inputs.h"
#include "curve_definition.h"
#include "one_breakpoint/module.h"
#include "three_breakpoint/module.h"
#include "two_breakpoint/module.h"

namespace {

constexpr std::size_t kBlock = 1024;
constexpr std::size_t kBlocksPerRepetition = 32;

// Nanoseconds of CPU time this thread has used.
double threadNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}
constexpr std::array<std::size_t, 5> kRunLengths{1, 4, 16, 64, 1024};

int32_t gPinCount = 0;

intptr_t QN_CDECL answerHost(PlugRecord* /*record*/, int32_t request, int32_t /*index*/,
                             int32_t /*value*/, void* /*ptr*/, float /*opt*/) {
    return request == hostPinCount ? gPinCount : 0;
}

// One opened instance of a shaper library, its pin variables pointing at `inputs`' blocks:
// pin 0 the control, then the corners from the top down, then the output.
class LoadedShaper {
  public:
    LoadedShaper(const std::string& path, qnbench::BenchInputs& inputs) {
        library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library_ == nullptr) {
            std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
            std::exit(2);
        }
        const auto make = reinterpret_cast<MakeModuleEntry>(dlsym(library_, "makeModule"));
        record_ = make(0, 1, &answerHost, nullptr);
        PinProperties pin{};
        while (record_->dispatcher(record_, plugGetPinProperties, gPinCount, 0, &pin, 0.0f) != 0) {
            variables_.push_back(static_cast<float**>(pin.variable));
            ++gPinCount;
            pin = PinProperties{};
        }
        const std::size_t corners = variables_.size() - 2;
        for (std::size_t k = 0; k < corners; ++k) {
            *variables_[1 + k] = const_cast<float*>(inputs.corners()[corners - 1 - k]);
        }
        *variables_.back() = inputs.out();
        record_->dispatcher(record_, plugOpen, 0, 0, nullptr, 0.0f);
        gPinCount = 0;
    }
    ~LoadedShaper() {
        record_->dispatcher(record_, plugClose, 0, 0, nullptr, 0.0f);
        dlclose(library_);
    }
    LoadedShaper(const LoadedShaper&) = delete;
    LoadedShaper& operator=(const LoadedShaper&) = delete;

    // The host's part of a block: the control's block address, then one call per run.
    void block(const float* control, std::size_t run) {
        *variables_.front() = const_cast<float*>(control);
        for (std::size_t at = 0; at < kBlock; at += run) {
            record_->process(record_->object, static_cast<int32_t>(at), static_cast<int32_t>(run));
        }
    }

  private:
    void* library_ = nullptr;
    PlugRecord* record_ = nullptr;
    std::vector<float**> variables_;
};

// The definition sample by sample, as a direct call for each run.
template <class Curve>
[[gnu::noinline]] void scalarRun(float* out, const float* control, const float* const* corners,
                                 std::size_t at, std::size_t count) {
    for (std::size_t i = at; i < at + count; ++i) {
        qn::shapers::Corners<Curve> values;
        for (std::size_t k = 0; k < values.size(); ++k) {
            values[k] = corners[k][i];
        }
        out[i] = qn::shapers::evaluateCurve<Curve>(control[i], values);
    }
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One shaper under test: its library driven through the process entry, and the scalar loop of
// its curve on the same inputs. Each pass processes kBlocksPerRepetition blocks in runs of
// `run` samples and answers the nanoseconds per run.
class Subject {
  public:
    virtual ~Subject() = default;
    virtual double entryPass(std::size_t run) = 0;
    virtual double scalarPass(std::size_t run) = 0;
};

template <class Curve>
class ShaperSubject final : public Subject {
  public:
    explicit ShaperSubject(const std::string& path)
        : inputs_(qn::shapers::kCornerCount<Curve>, kBlock, qnbench::ControlKind::random),
          shaper_(path, inputs_) {}

    double entryPass(std::size_t run) override {
        const double start = threadNanoseconds();
        for (std::size_t b = 0; b < kBlocksPerRepetition; ++b) {
            shaper_.block(inputs_.nextControl(), run);
        }
        return (threadNanoseconds() - start) / runsPerPass(run);
    }

    double scalarPass(std::size_t run) override {
        const double start = threadNanoseconds();
        for (std::size_t b = 0; b < kBlocksPerRepetition; ++b) {
            const float* control = inputs_.nextControl();
            for (std::size_t at = 0; at < kBlock; at += run) {
                scalarRun<Curve>(inputs_.out(), control, inputs_.corners(), at, run);
            }
        }
        return (threadNanoseconds() - start) / runsPerPass(run);
    }

  private:
    static double runsPerPass(std::size_t run) {
        return static_cast<double>(kBlocksPerRepetition * (kBlock / run));
    }

    qnbench::BenchInputs inputs_;
    LoadedShaper shaper_;
};

struct Row {
    std::array<double, kRunLengths.size()> entryNs{};    // per run
    std::array<double, kRunLengths.size()> scalarNs{};   // per run
    std::array<double, kRunLengths.size()> speedUp{};    // scalar over entry
    std::array<double, kRunLengths.size()> overFirst{};  // entry over the first shaper's
};

// Every shaper timed in turns within every repetition, so that a change of the machine's pace
// (clock, a neighbour on the core) reaches them all alike; the ratios are medians of ratios
// taken within one repetition.
template <std::size_t kShapers>
std::array<Row, kShapers> measure(const std::array<Subject*, kShapers>& subjects, int repetitions) {
    std::array<Row, kShapers> rows{};
    for (std::size_t r = 0; r < kRunLengths.size(); ++r) {
        const std::size_t run = kRunLengths[r];
        std::array<std::vector<double>, kShapers> entry;
        std::array<std::vector<double>, kShapers> scalar;
        std::array<std::vector<double>, kShapers> speedUp;
        std::array<std::vector<double>, kShapers> overFirst;
        // The first round warms caches and clocks up and is not counted.
        for (int repetition = -1; repetition < repetitions; ++repetition) {
            std::array<double, kShapers> entryNs{};
            for (std::size_t s = 0; s < kShapers; ++s) {
                entryNs[s] = subjects[s]->entryPass(run);
                const double scalarNs = subjects[s]->scalarPass(run);
                if (repetition >= 0) {
                    entry[s].push_back(entryNs[s]);
                    scalar[s].push_back(scalarNs);
                    speedUp[s].push_back(scalarNs / entryNs[s]);
                }
            }
            for (std::size_t s = 0; s < kShapers && repetition >= 0; ++s) {
                overFirst[s].push_back(entryNs[s] / entryNs[0]);
            }
        }
        for (std::size_t s = 0; s < kShapers; ++s) {
            rows[s].entryNs[r] = median(entry[s]);
            rows[s].scalarNs[r] = median(scalar[s]);
            rows[s].speedUp[r] = median(speedUp[s]);
            rows[s].overFirst[r] = median(overFirst[s]);
        }
    }
    return rows;
}

// Processes `blocks` blocks in runs of `run` samples through one side, printing nothing.
template <class Curve>
int count(const std::string& path, bool entry, std::size_t run, long blocks) {
    qnbench::BenchInputs inputs(qn::shapers::kCornerCount<Curve>, kBlock,
                                qnbench::ControlKind::random);
    LoadedShaper shaper(path, inputs);
    for (long b = 0; b < blocks; ++b) {
        const float* control = inputs.nextControl();
        if (entry) {
            shaper.block(control, run);
            continue;
        }
        for (std::size_t at = 0; at < kBlock; at += run) {
            scalarRun<Curve>(inputs.out(), control, inputs.corners(), at, run);
        }
    }
    return 0;
}

int countMain(int argc, char** argv) {
    if (argc != 6 || kBlock % std::strtoul(argv[4], nullptr, 10) != 0) {
        std::fprintf(stderr,
                     "usage: qn_short_run_bench count <1bp|2bp|3bp> <entry|scalar> "
                     "<run dividing 1024> <blocks>\n");
        return 1;
    }
    const std::string curve = argv[2];
    const bool entry = std::string(argv[3]) == "entry";
    const std::size_t run = std::strtoul(argv[4], nullptr, 10);
    const long blocks = std::atol(argv[5]);
    const std::string folder = QN_PLUGIN_FOLDER;
    if (curve == "1bp") {
        return count<dk::one_breakpoint::Curve>(folder + "/DK_1BPShaper" QN_PLUGIN_SUFFIX, entry,
                                                run, blocks);
    }
    if (curve == "2bp") {
        return count<dk::two_breakpoint::Curve>(folder + "/DK_2BPShaper" QN_PLUGIN_SUFFIX, entry,
                                                run, blocks);
    }
    return count<dk::three_breakpoint::Curve>(folder + "/DK_3BPShaper" QN_PLUGIN_SUFFIX, entry, run,
                                              blocks);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "count") {
        return countMain(argc, argv);
    }
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
    const std::string folder = QN_PLUGIN_FOLDER;
    const std::array<const char*, 3> names{"DK_1BPShaper", "DK_2BPShaper", "DK_3BPShaper"};
    ShaperSubject<dk::one_breakpoint::Curve> one(folder + "/DK_1BPShaper" QN_PLUGIN_SUFFIX);
    ShaperSubject<dk::two_breakpoint::Curve> two(folder + "/DK_2BPShaper" QN_PLUGIN_SUFFIX);
    ShaperSubject<dk::three_breakpoint::Curve> three(folder + "/DK_3BPShaper" QN_PLUGIN_SUFFIX);
    const std::array<Row, 3> rows = measure<3>({&one, &two, &three}, repetitions);
    std::printf(
        "ns per run through the process entry (speed-up over the scalar loop called "
        "directly), medians of %d\n\n| |",
        repetitions);
    for (const std::size_t run : kRunLengths) {
        std::printf(" run of %zu |", run);
    }
    std::printf("\n|---|");
    for (std::size_t r = 0; r < kRunLengths.size(); ++r) {
        std::printf("---|");
    }
    std::printf("\n");
    for (std::size_t s = 0; s < rows.size(); ++s) {
        std::printf("| %s |", names[s]);
        for (std::size_t r = 0; r < kRunLengths.size(); ++r) {
            std::printf(" %.1f ns, %.1fx |", rows[s].entryNs[r], rows[s].speedUp[r]);
        }
        std::printf("\n");
    }
    std::printf("\nDK_3BPShaper / DK_1BPShaper per run:");
    for (std::size_t r = 0; r < kRunLengths.size(); ++r) {
        std::printf(" %zu: %.2fx", kRunLengths[r], rows[2].overFirst[r]);
    }
    std::printf("\n");
    return 0;
}
