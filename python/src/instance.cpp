/*
 * Wraps one opened module instance for Python. Construction checks rate and block sizes and opens
 * the stream. process turns a dict of pin inputs into a stream plan, allocates a zeroed array per
 * output pin, and runs the plan with the interpreter lock released. Calls that reach the stream
 * release the interpreter lock, then take the `busy` mutex, and most go through live(), which
 * raises ClosedError once the stream is closed. Host errors come back as Error of the fault each
 * call names: argument faults for pin lookups, plugin faults for module calls.
 */
#include "instance.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "arguments.h"
#include "array_io.h"
#include "errors.h"
#include "session/volts.h"
#include "text/printable_text.h"

namespace qnpy {

namespace {

// Resolves a name to an input pin, turning a lookup failure into an argument error. A pin that is
// not an input, or has no slot (slot < 0), is rejected too, since only slotted inputs can be held
// or streamed.
const qnhost::PinInfo& findInput(const qnhost::PluginSession& session, const std::string& name) {
    const qnhost::PinInfo& pin = reporting(
        Fault::kArgument, [&]() -> const qnhost::PinInfo& { return session.findPin(name); });
    if (pin.direction != pinInput || pin.slot < 0) {
        throw Error(Fault::kArgument, qnhost::quotedText(name) + ": pin " +
                                          qnhost::quotedText(pin.name) + " is not an input");
    }
    return pin;
}

// A value pin's default text read as its datatype, or its zero, as the host writes at open.
qnhost::PinValue defaultValue(const qnhost::PinInfo& pin) {
    // When the default text cannot be read as the datatype, the datatype's zero is used instead.
    return qnhost::PluginSession::defaultValue(pin).value_or(*qnhost::zeroValue(pin.datatype));
}

}  // namespace

Instance::Instance(std::shared_ptr<const qnhost::PluginSession> plugin, const py::object& rate,
                   const py::object& block, const py::object& maxBlock)
    : session(std::move(plugin)),
      sampleRate(sampleRateOf(rate)),
      blockSize(blockSizeOf(block, "block")),
      blockCapacity(maxBlock.is_none() ? blockSize : blockSizeOf(maxBlock, "max_block")) {
    // max_block may equal block but not be smaller: block 256 with max_block 128 raises here,
    // before any instance is opened.
    if (blockCapacity < blockSize) {
        throw Error(Fault::kArgument, "max_block " + std::to_string(blockCapacity) +
                                          " is less than block " + std::to_string(blockSize));
    }
    // Opening calls into the module; the interpreter lock is let go for it and taken back when
    // `unlocked` leaves scope at the end of the constructor.
    const py::gil_scoped_release unlocked;
    open();
}

void Instance::open() {
    // The pin blocks are sized to blockCapacity, so setBlock can later raise the block size up to
    // it without reopening.
    stream = reporting(Fault::kPlugin, [&] {
        return std::make_unique<qnhost::InstanceStream>(
            session->openInstance(sampleRate, blockSize, blockCapacity), blockSize);
    });
    // A new instance starts its count again, so after a reset samples() reports from zero.
    samplesRun = 0;
}

// Every call that needs the module goes through here, so a closed stream raises ClosedError rather
// than reaching the module.
qnhost::InstanceStream& Instance::live() const {
    if (stream == nullptr || !stream->alive()) {
        throw Error(Fault::kClosed, "the instance is closed");
    }
    return *stream;
}

qnhost::StreamRun Instance::plan(const py::object& inputs, const py::object& frames, ArrayIo& io,
                                 std::vector<py::object>& keep) const {
    // Builds the run in three steps. Dict entries become streamed or held inputs. Every input pin
    // not named is held at its default. The frame count is settled from frames= and the streamed
    // arrays' common length.
    qnhost::StreamRun run;
    // Pin indices already named, so one pin reached through two keys is rejected.
    std::set<int32_t> given;
    // Length of the first streamed array, with lengthFrom naming its pin for messages; every later
    // array must match it.
    std::optional<int64_t> length;
    std::string lengthFrom;
    if (!inputs.is_none()) {
        if (!PyDict_Check(inputs.ptr())) {
            throw Error(
                Fault::kArgumentType,
                "inputs must be a dict of pin names to arrays or numbers, not " + typeName(inputs));
        }
        for (const auto& [key, value] : inputs.cast<py::dict>()) {
            // Each key names a pin; an unknown name, or a pin that is not an input, raises
            // ArgumentError through findInput.
            const qnhost::PinInfo& pin = findInput(*session, bytesOf(key, "a pin name"));
            if (!given.insert(pin.index).second) {
                throw Error(Fault::kArgument,
                            "the inputs name pin " + qnhost::quotedText(pin.name) + " twice");
            }
            // Any datatype but a stream takes one value; pinValueOf says when it takes none.
            if (pin.datatype != sampleStream) {
                run.held.push_back({pin.slot, 0.0f, pinValueOf(pin, value)});
                continue;
            }
            InputValue input = streamInputOf(pin, value);
            // A number given for a stream pin holds that one sample for the whole run instead of
            // streaming.
            if (!input.samples) {
                run.held.push_back({pin.slot, input.heldSample, std::nullopt});
                continue;
            }
            const auto size = static_cast<int64_t>(input.samples->shape(0));
            // Arrays of 100 and 120 samples on two pins raise here, naming both pins and both
            // lengths.
            if (length && *length != size) {
                throw Error(Fault::kArgument, "pin " + qnhost::quotedText(pin.name) + " gets " +
                                                  std::to_string(size) + " samples but pin " +
                                                  qnhost::quotedText(lengthFrom) + " " +
                                                  std::to_string(*length));
            }
            length = size;
            lengthFrom = pin.name;
            run.streamed.push_back(pin.slot);
            // A read-only array (bytes, a read-only memory map) is never handed to the module:
            // it may write into its input blocks.
            io.streamInput(pin.slot, input.samples->data(), input.samples->writeable());
            // The array object is kept alive in `keep`, so the pointer handed to io stays valid
            // until process returns.
            keep.push_back(std::move(*input.samples));
        }
    }
    // Inputs the dict does not name still get a held entry, so each input slot is set for the run.
    for (const qnhost::PinInfo* pin : session->inputs()) {
        if (given.count(pin->index) != 0) {
            continue;
        }
        // As qnhost process holds them: a value pin at its default value, every other input (a
        // pin of a datatype without storage too) at its default volts.
        if (pin->takesValue()) {
            run.held.push_back({pin->slot, 0.0f, defaultValue(*pin)});
        } else {
            run.held.push_back({pin->slot,
                                qnhost::voltsToSample(qnhost::PluginSession::defaultVolts(*pin)),
                                std::nullopt});
        }
    }
    // With no array, frames= alone sets the length. With both, they must agree: frames=48000 with
    // 48000-sample arrays runs, while frames=44100 raises.
    const std::optional<int64_t> count = framesOf(frames);
    if (!count && !length) {
        throw Error(Fault::kArgument, "no input is an array: give frames= for how long to run");
    }
    if (count && length && *count != *length) {
        throw Error(Fault::kArgument, "frames=" + std::to_string(*count) + " but pin " +
                                          qnhost::quotedText(lengthFrom) + " gets " +
                                          std::to_string(*length) + " samples");
    }
    run.frames = count ? *count : *length;
    return run;
}

py::dict Instance::process(const py::object& inputs, const py::object& frames) {
    // Checked first, before any array is allocated or the plan built.
    if (session->outputs().empty()) {
        throw Error(Fault::kArgument, session->label() + " has no output pin: nothing to return");
    }
    ArrayIo io;
    std::vector<py::object> keep;  // the arrays the run reads, alive until it ends
    const qnhost::StreamRun run = plan(inputs, frames, io, keep);

    py::dict outputs;
    for (const qnhost::PinInfo* pin : session->outputs()) {
        // Each output gets a zeroed array of the run's length, and its data pointer goes to io.
        // The dict owns the array, so it outlives the run.
        FloatArray samples = zeroSamples(run.frames);
        io.collectOutput(pin->slot, samples.mutable_data());
        py::object name = text(pin->name);
        // Two outputs with one name would overwrite each other in the dict, so the later one is
        // keyed by its index instead, e.g. "#7".
        if (outputs.contains(name)) {
            name = py::str("#{}").format(pin->index);
        }
        outputs[name] = std::move(samples);
    }
    bool interrupted = false;
    {
        // The interpreter lock is let go before `busy` is taken. A thread running process holds
        // `busy` and may take the interpreter lock in the interrupt watch, so waiting for `busy`
        // with the interpreter lock held could deadlock.
        const py::gil_scoped_release unlocked;
        const std::lock_guard<std::mutex> one(busy);
        // Checked under the mutex, so a close from another thread cannot slip in between the check
        // and the run.
        qnhost::InstanceStream& running = live();
        try {
            reporting(Fault::kPlugin, [&] { running.run(run, io); });
        } catch (const Interrupted&) {
            interrupted = true;  // the Python error is set: raised below, with the lock held
        }
        // An interrupted run adds the samples it finished. A run that fails with a plugin error
        // leaves the count unchanged, since its throw skips this line.
        samplesRun += io.done();
    }
    if (interrupted) {
        throw py::error_already_set();
    }
    return outputs;
}

void Instance::sendStatus(const py::object& pinName, const py::object& state) {
    const qnhost::PinInfo& pin = reporting(Fault::kArgument, [&]() -> const qnhost::PinInfo& {
        return session->findPin(bytesOf(pinName, "a pin name"));
    });
    // A pin without a slot cannot take a status event. Unlike findInput, any pin direction is
    // accepted here.
    if (pin.slot < 0) {
        throw Error(Fault::kArgument, "pin " + qnhost::quotedText(pin.name) + " has no pin slot");
    }
    // Converted while the interpreter lock is still held, since it reads a Python object.
    const PlugState plugState = plugStateOf(state);
    const py::gil_scoped_release unlocked;
    const std::lock_guard<std::mutex> one(busy);
    qnhost::InstanceStream& running = live();
    reporting(Fault::kPlugin, [&] { running.sendStatus(pin.slot, plugState); });
}

py::object Instance::announced(const py::object& pinName) const {
    const qnhost::PinInfo& pin = reporting(Fault::kArgument, [&]() -> const qnhost::PinInfo& {
        return session->findPin(bytesOf(pinName, "a pin name"));
    });
    std::optional<PlugState> state;
    {
        const py::gil_scoped_release unlocked;
        const std::lock_guard<std::mutex> one(busy);
        const qnhost::InstanceStream& running = live();
        // A pin without a slot gives None, as does a pin the module has announced nothing for.
        if (pin.slot >= 0) {
            state = running.module().announcedState(pin.slot);
        }
    }
    // The state goes back to Python as its plain integer value.
    return state ? py::object(py::int_(static_cast<int>(*state))) : py::none();
}

void Instance::close() {
    const py::gil_scoped_release unlocked;
    const std::lock_guard<std::mutex> one(busy);
    // Closing an already closed instance does nothing, so close may be called more than once.
    if (stream != nullptr && stream->alive()) {
        reporting(Fault::kPlugin, [&] { stream->close(); });
    }
}

void Instance::reset() {
    const py::gil_scoped_release unlocked;
    const std::lock_guard<std::mutex> one(busy);
    // Going through live() makes reset on a closed instance raise ClosedError instead of reopening
    // it. The reopen happens under the same mutex.
    reporting(Fault::kPlugin, [&] { live().close(); });
    open();
}

bool Instance::closed() const {
    const py::gil_scoped_release unlocked;
    const std::lock_guard<std::mutex> one(busy);
    // Unlike the other queries, this one never raises on a closed instance.
    return stream == nullptr || !stream->alive();
}

bool Instance::sleeping() const {
    const py::gil_scoped_release unlocked;
    const std::lock_guard<std::mutex> one(busy);
    return live().module().sleeping();
}

void Instance::setRate(const py::object& rate) {
    const float value = sampleRateOf(rate);
    const py::gil_scoped_release unlocked;
    const std::lock_guard<std::mutex> one(busy);
    qnhost::InstanceStream& running = live();
    reporting(Fault::kPlugin, [&] { running.module().setSampleRate(value); });
    // Stored only after the module accepted the new rate, so a failing call leaves the old rate in
    // place.
    sampleRate = value;
}

void Instance::setBlock(const py::object& block) {
    const int32_t value = blockSizeOf(block, "block");
    // Checked against the pin blocks' size fixed at open: block 512 on an instance made with
    // max_block 256 raises, with a hint.
    if (value > blockCapacity) {
        throw Error(Fault::kArgument, "block " + std::to_string(value) +
                                          " is more than this instance's pin blocks hold (" +
                                          std::to_string(blockCapacity) +
                                          " samples): give make() a max_block of at least " +
                                          std::to_string(value));
    }
    const py::gil_scoped_release unlocked;
    const std::lock_guard<std::mutex> one(busy);
    qnhost::InstanceStream& running = live();
    reporting(Fault::kPlugin, [&] { running.setBlockSize(value); });
    blockSize = value;
}

int32_t Instance::clock() const {
    const py::gil_scoped_release unlocked;
    const std::lock_guard<std::mutex> one(busy);
    return live().module().getSampleClock();
}

int64_t Instance::samples() const {
    const py::gil_scoped_release unlocked;
    const std::lock_guard<std::mutex> one(busy);
    // Called only so a closed instance raises ClosedError instead of returning its last count.
    live();
    return samplesRun;
}

}  // namespace qnpy
