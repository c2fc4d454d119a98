// Runs of samples streamed through one opened instance in blocks, as a host runs a module, the
// one way both hosts (qnhost and the qn package) do it:
//   - before a run, every input's plug state is announced where it changed: streaming for an
//     input that streams, idle for one held still, oneShot for a held input whose sample or
//     value differs from the last run's;
//   - a held input's block holds its sample throughout (a value pin gets its value written);
//   - the events the module queues are delivered at their time (HostedModule::run);
//   - a module that asked to sleep and has been told nothing since is not called: its outputs
//     hold the last sample they had, from one run to the next;
//   - a value output (an output of a value datatype, which the module writes into its own
//     variable) is read after every process call: the samples of that call hold it.
// The caller gives and takes samples block by block through a StreamIo: it may hand over
// memory of its own for the module to read and write, which saves a copy.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "hosted_module.h"
#include "pin_value.h"

namespace qnhost {

// An input held still through a run: a sample-stream input at one sample, or a value pin at
// one value.
struct HeldInput {
    int32_t slot = 0;
    float sample = 0.0f;
    std::optional<PinValue> value;  // set for a value pin, in place of `sample`
};

// One run. An input slot in neither list keeps what its block holds and the state it was
// last announced in.
struct StreamRun {
    int64_t frames = 0;
    std::vector<int32_t> streamed;  // the slots of the inputs that stream
    std::vector<HeldInput> held;
};

// What a caller gives a run and takes from it, block by block; positions count from the start
// of the run. A callback may throw: the run ends there, with every pin variable pointing at the
// host's own blocks again.
class StreamIo {
  public:
    // Before a block of `count` samples from position `from` on: how many of them the inputs
    // can give. Fewer ends the run after them (an input whose data ended early); 0 ends it now,
    // before the block. By default all of them.
    virtual int32_t blockLength(int64_t from, int32_t count);
    // Before a block: the samples of streamed input `slot` at positions from .. from +
    // block.size() - 1, written into `block` (the host's) and answered as block.data(), or
    // answered from memory of the caller's that holds them, valid until the block has run. The
    // module may write into whatever is answered: answer only memory it may change.
    virtual float* inputSamples(int32_t slot, int64_t from, std::span<float> block) = 0;
    // Before a block: memory of the caller's where output `slot`'s samples of positions from ..
    // from + count - 1 go, which the module writes into directly where it can; null (the
    // default) to read them from outputBlock.
    virtual float* outputPlace(int32_t slot, int64_t from, int32_t count);
    // After a block: its output samples are in InstanceStream::outputBlock.
    virtual void blockDone(int64_t from, int32_t count) = 0;

  protected:
    ~StreamIo() = default;
};

class InstanceStream : private RunParts {
  public:
    // Takes an opened instance whose blocks hold at least `blockSize` samples; the runs are cut
    // into blocks of that many.
    InstanceStream(std::unique_ptr<HostedModule> module, int32_t blockSize);
    ~InstanceStream();
    InstanceStream(const InstanceStream&) = delete;
    InstanceStream& operator=(const InstanceStream&) = delete;

    // Streams the run through the instance, up to its frames or until the caller's inputs end
    // (StreamIo::blockLength); answers the process calls made. Throws HostError
    // for a slot that is no input of the module, and what the module's calls throw.
    int64_t run(const StreamRun& run, StreamIo& io);
    // Delivers a status event for input `slot` now; later runs announce only what differs.
    void sendStatus(int32_t slot, PlugState state);
    // plugSetBlockSize between runs, as the ABI allows at any time: later runs are cut into
    // blocks of `size`. Throws HostError when the instance's pin blocks hold fewer samples
    // (they keep their size and address: a module may hold on to a block's address).
    void setBlockSize(int32_t size);
    // plugClose; later calls throw HostError.
    void close();

    bool alive() const noexcept { return instance != nullptr; }
    // The instance; throws HostError once closed.
    HostedModule& module() const;
    int32_t blockSize() const noexcept { return block; }
    // Every output slot, in slot order.
    const std::vector<int32_t>& outputSlots() const noexcept { return outputs; }
    // Inside StreamIo::blockDone: output `slot`'s samples of the block.
    std::span<const float> outputBlock(int32_t slot) const;

  private:
    struct Slot {
        bool input = false;
        bool output = false;
        bool hasBlockVariable = false;       // a sample-stream variable the host points anywhere
        bool holdsValue = false;             // a variable of a value datatype
        std::optional<PlugState> announced;  // what the module was last told
        std::optional<HeldInput> held;       // what a held input was last held at
        float* written = nullptr;            // where the module writes this block's samples
        float* place = nullptr;              // where the caller wants them, if anywhere
        float last = 0.0f;                   // an output's last sample, held while asleep
    };

    Slot& slotOf(int32_t slot, bool output);
    void holdInputs(const StreamRun& run);
    void announce(const StreamRun& run);
    void bindBlock(const StreamRun& run, StreamIo& io, int64_t from, int32_t count);
    void finishBlock(int32_t count);
    void pointVariablesAtHostBlocks();
    float valueSample(int32_t slot) const;
    void processed(int32_t bufferOffset, int32_t sampleCount) override;
    void passedOver(int32_t bufferOffset, int32_t sampleCount) override;

    std::unique_ptr<HostedModule> instance;
    int32_t block = 0;
    std::vector<Slot> slots;
    std::vector<int32_t> outputs;
    int32_t blockCount = 0;  // samples in the block being run
};

}  // namespace qnhost
