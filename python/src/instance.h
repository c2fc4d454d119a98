// One opened instance for Python: runs of numpy arrays streamed through it by the hosts'
// shared routine, with the interpreter lock let go while the module runs, its settings
// changed between runs, and a reset that closes and reopens it.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <mutex>

#include "session/instance_stream.h"
#include "session/plugin_session.h"

namespace qnpy {

namespace py = pybind11;

class ArrayIo;

class Instance {
  public:
    Instance(std::shared_ptr<const qnhost::PluginSession> session, const py::object& rate,
             const py::object& block, const py::object& maxBlock);

    py::dict process(const py::object& inputs, const py::object& frames);
    void sendStatus(const py::object& pin, const py::object& state);
    py::object announced(const py::object& pin) const;
    // plugClose, and the library let go; later calls raise ClosedError.
    void close();
    // Closes the instance and opens a new one at the present rate and block size.
    void reset();

    bool closed() const;
    bool sleeping() const;
    float rate() const noexcept { return sampleRate; }
    void setRate(const py::object& rate);
    int32_t block() const noexcept { return blockSize; }
    void setBlock(const py::object& block);
    int32_t maxBlock() const noexcept { return blockCapacity; }
    // The ABI's 32-bit sample clock, and the samples run since the instance was opened.
    int32_t clock() const;
    int64_t samples() const;

  private:
    qnhost::InstanceStream& live() const;
    void open();
    // A run's plan from the caller's inputs; fills `io` with the arrays it streams.
    qnhost::StreamRun plan(const py::object& inputs, const py::object& frames, ArrayIo& io,
                           std::vector<py::object>& keep) const;

    std::shared_ptr<const qnhost::PluginSession> session;
    std::unique_ptr<qnhost::InstanceStream> stream;
    float sampleRate = 0.0f;
    int32_t blockSize = 0;
    int32_t blockCapacity = 0;
    int64_t samplesRun = 0;
    mutable std::mutex busy;  // one call at a time, whichever thread makes it
};

}  // namespace qnpy
