#include "interrupt_watch.h"

#include <pybind11/pybind11.h>

namespace qnpy {

namespace {

// Looking at the clock costs little, but not nothing at blocks of one sample.
constexpr int64_t kSamplesBetweenLooks = 8192;
constexpr int32_t kBlocksBetweenLooks = 64;
// How long a Ctrl-C may wait for the run to notice it.
constexpr auto kBetweenChecks = std::chrono::milliseconds(50);

unsigned long mainThreadId = 0;

}  // namespace

void InterruptWatch::noteMainThread() {
    namespace py = pybind11;
    mainThreadId =
        py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
}

InterruptWatch::InterruptWatch()
    : mainThread(PyThread_get_thread_ident() == mainThreadId), lastCheck(Clock::now()) {}

void InterruptWatch::blockDone(int32_t samples) {
    if (!mainThread) {
        return;
    }
    samplesSinceLook += samples;
    if (++blocksSinceLook < kBlocksBetweenLooks && samplesSinceLook < kSamplesBetweenLooks) {
        return;
    }
    samplesSinceLook = 0;
    blocksSinceLook = 0;
    const Clock::time_point now = Clock::now();
    if (now - lastCheck < kBetweenChecks) {
        return;
    }
    lastCheck = now;
    const pybind11::gil_scoped_acquire locked;
    if (PyErr_CheckSignals() != 0) {
        throw Interrupted{};
    }
}

}  // namespace qnpy
