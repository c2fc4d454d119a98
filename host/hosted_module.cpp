/*
 * Hosts one module instance through its C record. Calls into the module (dispatch, process,
 * sendEvent) each note the current entry and clear the per-call refusal flag, then run inside an
 * ObservedModuleCall. After that, throwCallFaults turns any fault report or queue flood left by
 * the call into an exception. The module's requests come back through callbackEntry to answer,
 * which reads and updates the shared state: the sample clock, pin blocks, event queue, sleep flag
 * and pending fault. open describes the pins, binds each slot's variable and then sends plugOpen;
 * run splits processing at queued event times.
 */
#include "hosted_module.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <qn/host_callback.h>
#include "host_error.h"
#include "module_call_name.h"

namespace qnhost {

namespace {

// Only descriptions for which pinTakesSlot answers non-zero get a slot; the others are skipped
// when slots are numbered.
bool countsAsModulePin(const PinProperties& description) {
    return pinTakesSlot(description.flags) != 0;
}

// One observer is shared by every instance in the process. setModuleCallObserver replaces it, and
// ObservedHostWork reads it once, when it is built.
ModuleCallObserver* observer = nullptr;

// The host's answer to a request, as the observer sees it.
class ObservedHostWork {
  public:
    // Each answer to a request is wrapped in enterHost and leaveHost on the observer that was set
    // when the answer began, even if the observer is replaced while it runs.
    ObservedHostWork() noexcept : watcher(observer) {
        if (watcher != nullptr) {
            watcher->enterHost();
        }
    }
    ~ObservedHostWork() {
        if (watcher != nullptr) {
            watcher->leaveHost();
        }
    }
    ObservedHostWork(const ObservedHostWork&) = delete;
    ObservedHostWork& operator=(const ObservedHostWork&) = delete;

  private:
    ModuleCallObserver* watcher;
};

// Writes exactly the bytes of the value: the variable may be as narrow as the type.
void writeValue(void* variable, const PinValue& value) {
    // The copy size follows the held alternative, 1 byte for a byte value and 2 for an int16, so a
    // narrow variable is not overrun.
    std::visit([variable](auto number) { std::memcpy(variable, &number, sizeof number); }, value);
}

}  // namespace

void setModuleCallObserver(ModuleCallObserver* watcher) noexcept {
    observer = watcher;
}

ModuleCallObserver* moduleCallObserver() noexcept {
    return observer;
}

std::unique_ptr<HostedModule> HostedModule::create(MakeModuleEntry makeModule,
                                                   HostOptions options) {
    std::unique_ptr<HostedModule> host(new HostedModule(options));
    {
        // The module may call back while makeModule runs, so the entry and refusal flag are set
        // before the call.
        host->currentEntry = ModuleCallObserver::Entry::kMakeModule;
        host->refusedInCall = false;
        const ObservedModuleCall call(ModuleCallObserver::Entry::kMakeModule, 0, host.get());
        // callbackEntry is given as the callback and the host pointer as the handle; callbackEntry
        // reads that handle back from the record.
        host->plugRecord =
            makeModule(0, QN_OBJECT_KIND_MODULE, &HostedModule::callbackEntry, host.get());
    }
    // A null record means the module refused. The caller then gets null instead of an exception,
    // and any faults recorded during the call go away with the host.
    if (host->plugRecord == nullptr) {
        return nullptr;
    }
    // Faults raised during makeModule are thrown only once a record exists.
    host->throwCallFaults();
    if (options.askFaultReports) {
        host->dispatch(plugReportFaults, 0, 1);
    }
    return host;
}

HostedModule::HostedModule(HostOptions hostOptions)
    : options(hostOptions), recording(hostOptions.record) {
    // Reserving eventCapacity slots, with a negative capacity read as 0, means queueEvent never
    // reallocates while it stays within capacity.
    eventQueue.reserve(static_cast<size_t>(std::max(options.eventCapacity, 0)));
}

HostedModule::~HostedModule() {
    if (alive()) {
        try {
            close();
        } catch (const HostError&) {
            // A module that floods the queue in plugClose is gone all the same.
        }
    }
}

intptr_t HostedModule::dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr,
                                float opt) {
    if (!alive()) {
        throw HostError("the instance was already closed");
    }
    intptr_t result = 0;
    {
        // Requests made during the call read currentEntry and currentCode to name the call in a
        // flood error, and each call starts with no refusal.
        currentEntry = ModuleCallObserver::Entry::kDispatcher;
        currentCode = opcode;
        refusedInCall = false;
        const ObservedModuleCall call(ModuleCallObserver::Entry::kDispatcher, opcode, this);
        result = plugRecord->dispatcher(plugRecord, opcode, index, value, ptr, opt);
    }
    // Faults are thrown only after the observed call's scope has closed.
    throwCallFaults();
    return result;
}

const std::vector<PinProperties>& HostedModule::describePins() {
    pinDescriptions.clear();
    // Indexes are asked from 0 until the module refuses one. If index kMostPinDescriptions is
    // accepted, the table is taken as endless, and the partial list is cleared before throwing.
    for (int32_t index = 0;; ++index) {
        PinProperties description{};
        if (!getPinProperties(index, description)) {
            break;
        }
        if (index == kMostPinDescriptions) {
            pinDescriptions.clear();
            throw HostError("the module describes more than " +
                            std::to_string(kMostPinDescriptions) +
                            " pins (plugGetPinProperties answers every index up to " +
                            std::to_string(kMostPinDescriptions) +
                            "); a pin table ends at the first index it refuses");
        }
        pinDescriptions.push_back(description);
    }
    return pinDescriptions;
}

// This counts the descriptions from the last describePins, not the live module.
int32_t HostedModule::countModulePins() const {
    return static_cast<int32_t>(
        std::count_if(pinDescriptions.begin(), pinDescriptions.end(), countsAsModulePin));
}

void HostedModule::bindPins() {
    // pinCount from the options, when set, replaces the count of module pins; a negative result
    // gives no slots.
    slotCount = options.pinCount.value_or(countModulePins());
    const auto slots = static_cast<size_t>(std::max(slotCount, 0));
    // Each slot gets its own zeroed block of blockCapacity samples, whatever its datatype.
    blocks.assign(slots, std::vector<float>(static_cast<size_t>(options.blockCapacity), 0.0f));
    slotVariables.assign(slots, SlotVariable{});
    // Slot N is the (N+1)-th description that counts as a module pin, as the module numbers it.
    size_t slot = 0;
    // The slot advances for every counting description, even one without a variable. Descriptions
    // beyond the slot count are never bound, and slots without a description keep an empty
    // SlotVariable.
    for (const PinProperties& description : pinDescriptions) {
        if (slot >= slots) {
            break;
        }
        if (!countsAsModulePin(description)) {
            continue;
        }
        SlotVariable& bound = slotVariables[slot];
        bound.datatype = description.datatype;
        if (description.variable != nullptr) {
            bound.name = description.name;
            if (description.datatype == sampleStream) {
                // The module's variable is a float pointer, and the host points it at the slot's
                // block.
                bound.address = description.variable;
                *static_cast<float**>(description.variable) = blocks[slot].data();
            } else if (isValueDatatype(description.datatype)) {
                bound.address = description.variable;
                std::optional<PinValue> start;
                if (description.defaultText != nullptr) {
                    start = readPinValue(description.datatype, description.defaultText);
                }
                // The starting value is the default text read as the datatype, or zero. It is
                // cached in the slot and written into the module's variable.
                bound.value = start ? *start : *zeroValue(description.datatype);
                writeValue(bound.address, *bound.value);
            }
        }
        ++slot;
    }
}

void HostedModule::open() {
    describePins();
    bindPins();
    // Variables hold their blocks and values before plugOpen, so the module can read them during
    // open.
    dispatch(plugOpen);
}

intptr_t HostedModule::close() {
    // The instance is gone once plugClose returns, and its queued events with it.
    const auto forget = [this] {
        plugRecord = nullptr;
        eventQueue.clear();
    };
    intptr_t result = 0;
    try {
        result = dispatch(plugClose);
    } catch (...) {
        forget();
        throw;
    }
    forget();
    return result;
}

void HostedModule::setSampleRate(float rate) {
    dispatch(plugSetSampleRate, 0, 0, nullptr, rate);
}

void HostedModule::setBlockSize(int32_t size) {
    dispatch(plugSetBlockSize, 0, size);
}

bool HostedModule::getPinProperties(int32_t index, PinProperties& properties) {
    return dispatch(plugGetPinProperties, index, 0, &properties) != 0;
}

std::span<float> HostedModule::block(int32_t slot) {
    // blocks and slotVariables are assigned the same size in bindPins, so this one check also
    // serves slotVariable.
    if (slot < 0 || static_cast<size_t>(slot) >= blocks.size()) {
        throw HostError("no pin slot " + std::to_string(slot));
    }
    return blocks[static_cast<size_t>(slot)];
}

HostedModule::SlotVariable& HostedModule::slotVariable(int32_t slot) {
    block(slot);  // range check
    return slotVariables[static_cast<size_t>(slot)];
}

void HostedModule::setPinBlock(int32_t slot, float* samples) {
    const SlotVariable& bound = slotVariable(slot);
    // Only sample-stream slots with a module variable can be redirected; value slots and unbound
    // slots throw.
    if (bound.address == nullptr || bound.datatype != sampleStream) {
        throw HostError("pin slot " + std::to_string(slot) +
                        " has no module variable for a sample block");
    }
    *static_cast<float**>(bound.address) = samples;
}

// A slot holds a value only when bindPins found a value datatype with a variable for it.
bool HostedModule::holdsValue(int32_t slot) const {
    return slot >= 0 && static_cast<size_t>(slot) < slotVariables.size() &&
           slotVariables[static_cast<size_t>(slot)].value.has_value();
}

void HostedModule::setPinValue(int32_t slot, const PinValue& value) {
    SlotVariable& bound = slotVariable(slot);
    if (!bound.value) {
        throw HostError("pin slot " + std::to_string(slot) + " has no module variable for a value");
    }
    // The alternative must match exactly: an int32 value for an int16 slot is refused, not
    // narrowed.
    if (bound.datatype != datatypeOf(value)) {
        throw HostError("pin slot " + std::to_string(slot) + " holds a " +
                        datatypeName(bound.datatype) + ", not a " +
                        datatypeName(datatypeOf(value)));
    }
    bound.value = value;
    writeValue(bound.address, value);
}

std::optional<PinValue> HostedModule::pinValue(int32_t slot) const {
    if (!holdsValue(slot)) {
        return std::nullopt;
    }
    return slotVariables[static_cast<size_t>(slot)].value;
}

// pinValue answers what the host last wrote, while this reads the variable's current bytes, so a
// change the module made to its own variable shows here.
std::optional<PinValue> HostedModule::variableValue(int32_t slot) const {
    if (!holdsValue(slot)) {
        return std::nullopt;
    }
    const SlotVariable& bound = slotVariables[static_cast<size_t>(slot)];
    // A value of the slot's datatype, its bytes read from the variable.
    PinValue now = *bound.value;
    // Copying the cached value selects the slot's alternative, and the memcpy then replaces only
    // that alternative's bytes.
    std::visit([&bound](auto& number) { std::memcpy(&number, bound.address, sizeof number); }, now);
    return now;
}

float** HostedModule::pinVariable(int32_t slot) const noexcept {
    if (slot < 0 || static_cast<size_t>(slot) >= slotVariables.size()) {
        return nullptr;
    }
    const SlotVariable& bound = slotVariables[static_cast<size_t>(slot)];
    return bound.datatype == sampleStream ? static_cast<float**>(bound.address) : nullptr;
}

const char* HostedModule::pinName(int32_t slot) const noexcept {
    if (slot < 0 || static_cast<size_t>(slot) >= slotVariables.size()) {
        return nullptr;
    }
    return slotVariables[static_cast<size_t>(slot)].name;
}

void HostedModule::process(int32_t bufferOffset, int32_t sampleCount) {
    if (!alive()) {
        throw HostError("the instance was already closed");
    }
    {
        currentEntry = ModuleCallObserver::Entry::kProcess;
        currentCode = 0;
        refusedInCall = false;
        const ObservedModuleCall call(ModuleCallObserver::Entry::kProcess, 0, this);
        // process receives the module's object, while the dispatcher receives the record itself.
        plugRecord->process(plugRecord->object, bufferOffset, sampleCount);
    }
    throwCallFaults();
}

int32_t HostedModule::run(int32_t bufferOffset, int32_t sampleCount, SleepRule sleep,
                          RunParts* parts) {
    // The buffer clock is the sample clock at the buffer's first sample, computed in unsigned
    // arithmetic so it wraps: clock 100 with offset 32 gives 68.
    bufferClock = static_cast<int32_t>(static_cast<uint32_t>(sampleClock) -
                                       static_cast<uint32_t>(bufferOffset));
    int32_t calls = 0;
    // Events already due are delivered before the first process call.
    deliverDueEvents();
    for (int32_t done = 0; done < sampleCount;) {
        if (done > 0) {
            deliverDueEvents();
        }
        int32_t count = sampleCount - done;
        if (eventQueue.empty()) {
            // The usual run: nothing queued, so nothing to split it at.
        } else if (const std::optional<size_t> next = nextEvent()) {
            // Only events still to come are left: the run stops short of the first.
            count = std::min(count, samplesUntil(eventQueue[*next]));
        }
        // hostSleep sets asleep and every event clears it. Under any rule other than kIgnored, a
        // sleeping module is passed over but the clock still advances.
        if (sleep == SleepRule::kIgnored || !asleep) {
            process(bufferOffset + done, count);
            ++calls;
            if (parts != nullptr) {
                parts->processed(bufferOffset + done, count);
            }
        } else if (parts != nullptr) {
            parts->passedOver(bufferOffset + done, count);
        }
        advanceSampleClock(count);
        done += count;
    }
    return calls;
}

int32_t HostedModule::samplesUntil(const EventRecord& event) const noexcept {
    // The signed difference of wrapped timestamps keeps the order correct across the wrap of the
    // 32-bit clock, for events within 2^31 samples.
    return static_cast<int32_t>(static_cast<uint32_t>(event.timeStamp) -
                                static_cast<uint32_t>(sampleClock));
}

std::optional<size_t> HostedModule::nextEvent() const {
    std::optional<size_t> first;
    for (size_t i = 0; i < eventQueue.size(); ++i) {
        // A strict less-than keeps the earlier index on ties, so events with equal timestamps go
        // out in queue order.
        if (!first || samplesUntil(eventQueue[i]) < samplesUntil(eventQueue[*first])) {
            first = i;
        }
    }
    return first;
}

void HostedModule::deliverDueEvents() {
    // A module may queue more events for the present from the ones delivered; one that never
    // stops would hold the clock still forever.
    if (eventQueue.empty()) {
        return;
    }
    const int32_t mostAtOneTime = std::max(options.eventCapacity, 1);
    int32_t delivered = 0;
    for (std::optional<size_t> next = nextEvent(); next && samplesUntil(eventQueue[*next]) <= 0;
         next = nextEvent()) {
        // The check comes before each delivery. With a capacity of 4, a fifth event still due
        // throws after four have been delivered.
        if (delivered == mostAtOneTime) {
            throw HostError(
                "the module queues events for the present from their own "
                "deliveries without end: " +
                std::to_string(delivered) + " delivered at sample clock " +
                std::to_string(sampleClock) + " and more still due");
        }
        const EventRecord event = eventQueue[*next];
        // The event is removed before it is sent, which frees its place for events the module
        // queues while handling it.
        eventQueue.erase(eventQueue.begin() + static_cast<std::ptrdiff_t>(*next));
        sendEvent(event);
        ++delivered;
    }
}

void HostedModule::sendEvent(const EventRecord& event) {
    if (!alive()) {
        throw HostError("the instance was already closed");
    }
    asleep = false;
    {
        currentEntry = ModuleCallObserver::Entry::kEvent;
        currentCode = event.type;
        refusedInCall = false;
        const ObservedModuleCall call(ModuleCallObserver::Entry::kEvent, event.type, this);
        plugRecord->eventHandler(plugRecord->object, &event);
    }
    throwCallFaults();
}

void HostedModule::sendPinStatus(int32_t slot, PlugState state) {
    EventRecord event{};
    // A pin status event is stamped with the current clock, carries the state as its value and the
    // slot as its extra.
    event.timeStamp = sampleClock;
    event.type = eventPinStatus;
    event.value = state;
    event.extra = slot;
    sendEvent(event);
}

void HostedModule::deliverQueuedEvents() {
    // Events queued by these deliveries wait for the next delivery.
    for (size_t pending = eventQueue.size(); pending > 0 && !eventQueue.empty(); --pending) {
        const size_t next = *nextEvent();
        const EventRecord event = eventQueue[next];
        eventQueue.erase(eventQueue.begin() + static_cast<std::ptrdiff_t>(next));
        sendEvent(event);
    }
}

void HostedModule::queueEvent(const EventRecord& event) {
    // A full queue refuses without storing anything. A second refusal within the same call records
    // that call's entry and code, and only the first such call is kept.
    if (eventQueue.size() >= static_cast<size_t>(std::max(options.eventCapacity, 0))) {
        // The request answers 0. A module that heeds it stops queuing in this call and tries
        // again in a later one; one that asks again in the same call ignores the refusal.
        if (refusedInCall && !floodedIn) {
            floodedIn.emplace(currentEntry, currentCode);
        }
        refusedInCall = true;
        return;
    }
    eventQueue.push_back(event);
}

void HostedModule::throwCallFaults() {
    // An exception the module reported during the call is thrown as a ModuleFault ahead of any
    // flood.
    if (stoppedPending) {
        stoppedPending = false;
        floodedIn.reset();  // the exception comes first; what followed from it is by the way
        throw ModuleFault(describeStoppedException(stopped));
    }
    if (!floodedIn) {
        return;
    }
    const auto [entry, code] = *floodedIn;
    floodedIn.reset();
    throw HostError("the module queued more than " + std::to_string(options.eventCapacity) +
                    " events (hostAddEvent) without their time coming, in " +
                    moduleCallPhrase(entry, code) +
                    ", and asked again after the host had refused one (hostAddEvent answers 0 "
                    "when the queue is full; a module that is refused stops queuing in that "
                    "call)");
}

void HostedModule::advanceSampleClock(int32_t samples) noexcept {
    // Adding in unsigned arithmetic lets the clock wrap past INT32_MAX without signed overflow.
    sampleClock =
        static_cast<int32_t>(static_cast<uint32_t>(sampleClock) + static_cast<uint32_t>(samples));
}

std::optional<PlugState> HostedModule::announcedState(int32_t slot) const {
    // The answer is the state last announced through hostPinStatus for this index, or nothing if
    // the module never announced one.
    const auto found = announced.find(slot);
    if (found == announced.end()) {
        return std::nullopt;
    }
    return found->second;
}

intptr_t HostedModule::callbackEntry(PlugRecord* record, int32_t request, int32_t index,
                                     int32_t value, void* ptr, float opt) {
    // A null record or a record without a host handle gets 0, with nothing logged or observed.
    if (record == nullptr || record->hostHandle == nullptr) {
        return 0;
    }
    auto* host = static_cast<HostedModule*>(record->hostHandle);
    // The guard is built outside the try, so leaveHost runs after an answer that returned and
    // after one that threw.
    const ObservedHostWork work;
    try {
        return host->answer(Request{request, index, value, reinterpret_cast<intptr_t>(ptr), opt});
    } catch (...) {
        return 0;  // the host's own failures never unwind through module code
    }
}

intptr_t HostedModule::answer(const Request& request) {
    if (recording) {
        // Requests are logged before respond sees them, so overridden requests are recorded too.
        log.push_back(request);
    }
    if (respond) {
        // If respond returns nothing, the request falls through to the host's own answers.
        if (const std::optional<intptr_t> custom = respond(request)) {
            return *custom;
        }
    }
    switch (request.code) {
        case hostPinStatus:
            announced[request.index] = request.value;
            return 0;
        case hostSampleClock:
            // The clock goes through uint32_t so that a clock past 2^31 comes back as a large
            // positive number, not a negative one.
            return static_cast<intptr_t>(static_cast<uint32_t>(sampleClock));
        case hostPinBuffer:
            // The index is the slot. An index outside the slots gets 0 instead of an address.
            if (request.index < 0 || static_cast<size_t>(request.index) >= blocks.size()) {
                return 0;
            }
            return reinterpret_cast<intptr_t>(blocks[static_cast<size_t>(request.index)].data());
        case hostPinBufferClock:
            return static_cast<intptr_t>(static_cast<uint32_t>(bufferClock));
        case hostSleep:
            ++sleepCount;
            asleep = true;
            return 0;
        case hostPinCount:
            return slotCount;
        case hostAddEvent:
            if (request.ptr != 0) {
                // The record lives on the module's stack: copied before the request returns.
                EventRecord copy;
                std::memcpy(&copy, reinterpret_cast<const void*>(request.ptr), sizeof copy);
                const size_t before = eventQueue.size();
                queueEvent(copy);
                // The answer is 1 when the event was queued and 0 when the full queue refused it.
                return eventQueue.size() > before ? 1 : 0;
            }
            return 0;
        case hostProcessChanged:
            ++processChangeCount;
            return 0;
        case hostFaultReport:
            // The record lives on the module's stack: copied, without allocating, right here.
            if (request.ptr != 0 && !stoppedPending) {
                stoppedPending = stopped.take(*reinterpret_cast<const FaultReport*>(request.ptr));
            }
            return 0;
        default:
            return 0;  // hostPinQuery, hostPinSend and unknown codes
    }
}

}  // namespace qnhost
