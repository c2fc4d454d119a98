// The host side of one module instance: creates it through makeModule, answers every request
// it makes, owns the sample blocks of its pins, the values of its value pins, the sample clock
// and the event queue, delivers events at their time and calls whatever process entry the
// record holds at the time of the call.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <qn/module_properties.h>
#include <qn/pin_properties.h>
#include <qn/plug_record.h>

#include "module_call_observer.h"
#include "module_fault.h"
#include "pin_value.h"

namespace qnhost {

// One request as the module sent it.
struct Request {
    int32_t code = 0;
    int32_t index = 0;
    int32_t value = 0;
    intptr_t ptr = 0;
    float opt = 0.0f;
    friend bool operator==(const Request&, const Request&) = default;
};

// The most pin descriptions a host reads: a module that describes every index it is asked for
// has no pin table, only a loop without end.
constexpr int32_t kMostPinDescriptions = 4096;

struct HostOptions {
    // Samples in each pin block; process runs must stay inside it.
    int32_t blockCapacity = 4096;
    // The answer to hostPinCount; by default the number of pins the module describes.
    std::optional<int32_t> pinCount;
    // Keep every request in requests().
    bool record = false;
    // Events the module may have queued and not yet had delivered. The room is reserved when
    // the instance is made, so queuing never allocates inside a module call. Beyond it
    // hostAddEvent answers 0; a module that asks again in the same call, ignoring that answer,
    // gets a HostError once the call returns.
    int32_t eventCapacity = 1024;
    // Right after makeModule, ask the module to report the exceptions its framework stops at
    // its entries (plugReportFaults); a call in which it reports one ends with a ModuleFault
    // (module_fault.h). A module that does not report answers 0 and runs as before.
    bool askFaultReports = true;
};

// Whether run() calls the process entry of a module that asked to sleep (hostSleep) and has
// been told nothing since.
enum class SleepRule { kHonoured, kIgnored };

// Told of each part of a run (HostedModule::run) as it ends: called through, or passed over
// because the module sleeps. Parts follow one another in position order.
class RunParts {
  public:
    virtual void processed(int32_t bufferOffset, int32_t sampleCount) = 0;
    virtual void passedOver(int32_t bufferOffset, int32_t sampleCount) = 0;

  protected:
    ~RunParts() = default;
};

class HostedModule {
  public:
    // A custom answer for a request; std::nullopt leaves it to the host's own answer.
    using Responder = std::function<std::optional<intptr_t>(const Request&)>;

    // Creates an instance with makeModule(0, 1, callback, host); null when makeModule refuses.
    static std::unique_ptr<HostedModule> create(MakeModuleEntry makeModule,
                                                HostOptions options = {});
    // Sends plugClose if the instance is still alive.
    ~HostedModule();
    HostedModule(const HostedModule&) = delete;
    HostedModule& operator=(const HostedModule&) = delete;

    PlugRecord* record() const noexcept { return plugRecord; }
    bool alive() const noexcept { return plugRecord != nullptr; }

    // Dispatcher commands.
    intptr_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);
    // Reads the descriptions, gives every pin a block, then sends plugOpen.
    void open();
    // plugClose; the instance is gone afterwards. Answers the module's answer.
    intptr_t close();
    void setSampleRate(float rate);
    void setBlockSize(int32_t size);
    // plugGetPinProperties into a record the caller filled; true when the module described it.
    bool getPinProperties(int32_t index, PinProperties& properties);
    // The descriptions read by open (or describePins), in description order.
    const std::vector<PinProperties>& descriptions() const noexcept { return pinDescriptions; }
    // Reads every description (index 0, 1, ... until refused); throws HostError for a module
    // that describes more than kMostPinDescriptions.
    const std::vector<PinProperties>& describePins();
    // Number of pin slots the host holds: its hostPinCount answer.
    int32_t pinCount() const noexcept { return slotCount; }

    // The host's block of pin slot `slot`.
    std::span<float> block(int32_t slot);
    // Samples in each of the host's pin blocks (HostOptions::blockCapacity).
    int32_t blockCapacity() const noexcept { return options.blockCapacity; }
    // Points the module variable of a sampleStream slot at caller-owned memory (aliasing,
    // canaries); throws HostError for a slot without a sampleStream variable.
    void setPinBlock(int32_t slot, float* samples);
    // The module variable of `slot` that the host writes a block address into (a sample-stream
    // pin's), or null; with the name the module gave its pin. The module only ever reads it.
    float** pinVariable(int32_t slot) const noexcept;
    const char* pinName(int32_t slot) const noexcept;

    // Value pins. open() writes into the module variable of every int16Value, byteValue,
    // floatValue and int32Value pin its default text read as its type (pin_value.h), or 0, as
    // wide as the type and never more; a variable of a datatype without storage is never
    // written.
    // True when `slot` is bound to a module variable of a value datatype.
    bool holdsValue(int32_t slot) const;
    // Writes `value` into the slot's variable; throws HostError when the slot holds no value or
    // one of another datatype.
    void setPinValue(int32_t slot, const PinValue& value);
    // What the host last wrote into the slot's variable; std::nullopt when it holds no value.
    std::optional<PinValue> pinValue(int32_t slot) const;
    // What the slot's variable holds now, as the module may have written it (a value output);
    // std::nullopt when it holds no value.
    std::optional<PinValue> variableValue(int32_t slot) const;

    // Calls the record's current process entry with the record's object, once, as it is.
    void process(int32_t bufferOffset, int32_t sampleCount);
    // Processes positions bufferOffset .. bufferOffset + sampleCount - 1 of the blocks as the
    // samples from the current clock on, as a host runs a module: queued events are delivered at
    // their time stamps, the run being split so that an event lands before the sample it names
    // (one for an earlier time before the run starts), and the clock ends sampleCount further.
    // An event for the sample just after the run waits for the next one. The buffer clock is
    // the clock of position 0 throughout. `parts`, when given, is told of every part as it
    // ends. Answers the process calls made.
    int32_t run(int32_t bufferOffset, int32_t sampleCount, SleepRule sleep = SleepRule::kHonoured,
                RunParts* parts = nullptr);
    // Delivers the queued events whose time has come (at or before the current clock).
    void deliverDueEvents();
    // Delivers one event through the record's event entry; wakes a sleeping module.
    void sendEvent(const EventRecord& event);
    void sendPinStatus(int32_t slot, PlugState state);
    // Delivers every queued event, whatever its time, and forgets it.
    void deliverQueuedEvents();
    // The events queued and not yet delivered, in the order they came.
    const std::vector<EventRecord>& queuedEvents() const noexcept { return eventQueue; }

    // The host's clocks.
    void setSampleClock(int32_t clock) noexcept { sampleClock = clock; }
    int32_t getSampleClock() const noexcept { return sampleClock; }
    void advanceSampleClock(int32_t samples) noexcept;
    // The clock answered for element 0 of every block (hostPinBufferClock).
    void setBufferClock(int32_t clock) noexcept { bufferClock = clock; }

    // What the module told the host.
    std::optional<PlugState> announcedState(int32_t slot) const;
    int32_t sleepRequests() const noexcept { return sleepCount; }
    bool sleeping() const noexcept { return asleep; }
    int32_t processChanges() const noexcept { return processChangeCount; }
    // The exception the module reported stopping in the call in progress (hostFaultReport), or
    // null; for observers, which are told of the call's end before it throws the ModuleFault.
    const StoppedException* stoppedException() const noexcept {
        return stoppedPending ? &stopped : nullptr;
    }

    // The request log (HostOptions::record).
    void setRecording(bool on) { recording = on; }
    void reserveRequests(size_t count) { log.reserve(count); }
    const std::vector<Request>& requests() const noexcept { return log; }
    void clearRequests() noexcept { log.clear(); }
    void setResponder(Responder responder) { respond = std::move(responder); }

  private:
    explicit HostedModule(HostOptions options);
    static QN_ENTRY_ALIGN intptr_t QN_CDECL callbackEntry(PlugRecord* record, int32_t request,
                                                          int32_t index, int32_t value, void* ptr,
                                                          float opt);
    // A module variable the host writes: a block address or a value, by datatype.
    struct SlotVariable {
        void* address = nullptr;
        PinDatatype datatype = sampleStream;
        std::optional<PinValue> value;  // what was last written, for value datatypes
        const char* name = nullptr;     // the name the module gave its pin
    };

    intptr_t answer(const Request& request);
    void bindPins();
    int32_t countModulePins() const;
    SlotVariable& slotVariable(int32_t slot);
    void queueEvent(const EventRecord& event);
    // The queued event to deliver first: the earliest, the first come among equals.
    std::optional<size_t> nextEvent() const;
    int32_t samplesUntil(const EventRecord& event) const noexcept;
    // After each call into the module: throws the ModuleFault for an exception the module
    // reported stopping in it, then the HostError for a module that queued more events than
    // there is room for.
    void throwCallFaults();

    HostOptions options;
    PlugRecord* plugRecord = nullptr;
    std::vector<PinProperties> pinDescriptions;
    int32_t slotCount = 0;
    std::vector<std::vector<float>> blocks;   // one per slot
    std::vector<SlotVariable> slotVariables;  // the module variable bound to each slot, if any
    int32_t sampleClock = 0;
    int32_t bufferClock = 0;
    std::map<int32_t, PlugState> announced;
    std::vector<EventRecord> eventQueue;  // room for options.eventCapacity, reserved up front
    // The call the module is in, and the one it overflowed the queue in.
    ModuleCallObserver::Entry currentEntry = ModuleCallObserver::Entry::kMakeModule;
    int32_t currentCode = 0;
    std::optional<std::pair<ModuleCallObserver::Entry, int32_t>> floodedIn;
    StoppedException stopped;  // the first the module reported in the call in progress
    bool stoppedPending = false;
    bool refusedInCall = false;  // hostAddEvent answered 0 in the current call
    int32_t sleepCount = 0;
    bool asleep = false;
    int32_t processChangeCount = 0;
    bool recording = false;
    std::vector<Request> log;
    Responder respond;
};

}  // namespace qnhost
