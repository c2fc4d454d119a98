// A host session against one of the three shaper modules, driven by the fuzzer's bytes:
// dispatcher opcodes with any arguments, status events for any pin index and state, events of
// other types, block sizes, sample rates, clocks, and process runs at any offset and length
// inside host-owned blocks with canaries around them. plugClose comes only at the end.
//
// Checked after every step, besides the sanitizers: the state announced on the output is the
// largest state of the input pins; a process run writes only the output samples of its own
// run; hostSleep comes exactly in the runs where the countdown from the block size reaches 0
// or less; the process entry changes exactly when hostProcessChanged says so; opcodes answer
// as their table says; and plugClose answers 1 and requests nothing.
//
// Input: variant (1 byte), pin count choice (1), block capacity (2), then operations.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <qn/QNModule_base.h>
#include <qn/fault_report.h>
#include <qn/host_callback.h>
#include "fuzz_input.h"
#include "guarded_block.h"
#include "hosted_module.h"
#include "one_breakpoint/module.h"
#include "three_breakpoint/module.h"
#include "two_breakpoint/module.h"

namespace {

using qnfuzz::check;
using qnfuzz::Input;
using qnhost::HostedModule;
using qnhost::Request;

// What makeModule does in each plug-in, for a module linked into this program.
template <class Module>
PlugRecord* QN_CDECL makeShaper(int32_t index, int32_t objectKind, HostCallback callback,
                                void* hostHandle) {
    // Only index 0 with the module object kind yields an instance; every other pair gets nullptr,
    // which HostedModule::create is expected to pass back as a null host.
    if (index != 0 || objectKind != QN_OBJECT_KIND_MODULE) {
        return nullptr;
    }
    // The module is created with new, and only its PlugRecord is handed back, so the session
    // reaches the instance afterwards solely through that record.
    return (new Module(callback, hostHandle))->getPlugRecord();
}

// These are the process states the session models. empty is before any plugOpen, plain is the
// plain process function, and thenSleep is the function that counts down and requests hostSleep.
// The values index the entries array.
enum class Kind { empty, plain, thenSleep };

template <class Module>
class Session {
  public:
    // The last pin of the table is the output and all earlier pins are inputs, as the
    // pin-properties check in anyDispatch expects.
    static constexpr int32_t kPins = static_cast<int32_t>(Module::pinTable().size());
    static constexpr int32_t kOutput = kPins - 1;

    // The pin count choice is read before the capacity. capacity = 1 + u16 % 1024 stays in
    // 1..1024; for example u16 = 2050 gives 2050 % 1024 = 2 and a capacity of 3. Choices 0 to 2
    // leave pinCount at the table size.
    explicit Session(Input& in) : input(in) {
        const uint8_t countChoice = input.u8();
        capacity = 1 + input.u16() % 1024;
        qnhost::HostOptions options;
        options.blockCapacity = capacity;
        options.record = true;
        switch (countChoice % 6) {
            case 3:
                options.pinCount = kPins + 2;
                break;  // slots beyond the table stay unbound
            case 4:
                options.pinCount = kPins - 1;
                break;  // the output left out
            case 5:
                options.pinCount = 0;
                break;
            default:
                break;  // as many as the table describes
        }
        // The host is created with the in-process factory, so the module under test is linked into
        // this binary rather than loaded.
        host = HostedModule::create(&makeShaper<Module>, options);
        check(host != nullptr, "makeModule refused index 0, kind 1");
        // Before any plugOpen, the record's process entry is learned as the one for Kind::empty,
        // so checkEntry can later tell it apart from the others.
        entries[static_cast<int>(Kind::empty)] = host->record()->process;
        // One guarded block of capacity samples is made per table pin, whatever pinCount was
        // chosen, so writeInputs and the post-run comparison can index any table slot.
        arenas.assign(static_cast<size_t>(kPins),
                      qnhost::GuardedBlock(static_cast<size_t>(capacity), qnhost::canary()));
        scratch.fill(0);
    }

    // Each step is chosen by u8 % 10 and consumes its own bytes from the same input. The loop ends
    // when the input runs dry, possibly in the middle of a step.
    void run() {
        while (!input.empty()) {
            switch (input.u8() % 10) {
                case 0:
                    openStep();
                    break;
                case 1:
                    statusEvent();
                    break;
                case 2:
                    processRun();
                    break;
                case 3:
                    blockSizeStep();
                    break;
                case 4:
                    // The sample rate takes any float, including NaN or infinities, and goes
                    // through anyDispatch, so its answer is checked under the every-other-opcode
                    // rule.
                    anyDispatch(plugSetSampleRate, 0, 0, input.f32(), 0);
                    break;
                case 5:
                    otherEvent();
                    break;
                case 6:
                    anyDispatchStep();
                    break;
                case 7:
                    host->setSampleClock(input.i32());
                    break;
                case 8:
                    writeInputs();
                    break;
                default:
                    processInfoStep();
                    break;
            }
        }
        // Requests left over from the last step are cleared first, so the emptiness check
        // afterwards sees only what plugClose itself requested.
        host->clearRequests();
        const intptr_t answer = host->close();
        check(answer == 1, "plugClose answers 1", answer);
        check(host->requests().empty(), "nothing requested during or after plugClose",
              static_cast<long long>(host->requests().size()));
    }

  private:
    // The model is exact only while every pin of the table is bound, as the module relies on.
    bool modelled() const noexcept { return boundCount == kPins; }

    // Entries are learned lazily per Kind. The check only runs while every pin is bound, because
    // with fewer pins the module's process choice is not modelled.
    void checkEntry() {
        if (!modelled()) {
            return;
        }
        PlugProcessEntry& expected = entries[static_cast<int>(kind)];
        if (expected == nullptr) {
            // First time in this state: learn its entry; it must differ from the others'.
            for (PlugProcessEntry other : entries) {
                check(other != host->record()->process, "a new process function has its own entry");
            }
            expected = host->record()->process;
        }
        check(host->record()->process == expected, "process entry matches the state");
    }

    // Callers take the processChanges snapshot before their action. A move to a different Kind
    // must bring exactly one hostProcessChanged, and staying in the same Kind must bring none.
    // kind is updated even when unmodelled, so the model stays in step once all pins are bound.
    void becomes(Kind next, int32_t changesBefore) {
        const int32_t changes = host->processChanges() - changesBefore;
        if (modelled()) {
            check(changes == (next != kind ? 1 : 0), "hostProcessChanged exactly on a change",
                  changes, next != kind);
        }
        kind = next;
        checkEntry();
    }

    // plugOpen, through the host's own open the first time (descriptions, blocks) and as a
    // bare opcode afterwards: the pins are built afresh, all idle, and the plain process runs.
    void openStep() {
        const int32_t changesBefore = host->processChanges();
        // The first open goes through the host, which then binds arenas only for slots below both
        // its pin count and the table size. With pinCount kPins + 2, the two extra slots get no
        // block; with pinCount 0, none do.
        if (!hostOpened) {
            host->open();
            hostOpened = true;
            const int32_t slots = std::min(std::max(host->pinCount(), 0), kPins);
            for (int32_t slot = 0; slot < slots; ++slot) {
                host->setPinBlock(slot, arenas[static_cast<size_t>(slot)].data());
            }
        } else {
            check(host->dispatch(plugOpen) == 0, "plugOpen answers 0");
        }
        // For example, pinCount kPins - 1 gives boundCount kPins - 1, so modelled() is false and
        // only the model-free checks apply.
        boundCount = std::min(std::max(host->pinCount(), 0), kPins);
        // Every open rebuilds the pins, so all modelled states return to idle, whether or not this
        // was the first open.
        states.fill(idle);
        becomes(Kind::plain, changesBefore);
    }

    void statusEvent() {
        EventRecord event{};
        event.timeStamp = input.i32();
        event.type = eventPinStatus;
        // The index bounds reach one past the table on each side, so unbound and out-of-table
        // slots are exercised alongside real ones.
        event.extra = input.smallOrAny(-1, kPins + 1);
        event.value = input.smallOrAny(-1, 3);
        deliver(event);
    }

    void otherEvent() {
        EventRecord event{};
        event.type = input.i32();
        // Status events have their own step; eventCall entries are trusted to be the module's.
        if (event.type == eventPinStatus || event.type == eventCall) {
            event.type = eventType2;
        }
        event.timeStamp = input.i32();
        event.value = input.i32();
        event.shortValue = input.i32();
        event.extra = input.i32();
        event.reserved = input.i32();
        // The entry is snapshotted and requests are cleared, so both checks compare only what this
        // one event caused.
        const PlugProcessEntry before = host->record()->process;
        host->clearRequests();
        host->sendEvent(event);
        check(host->requests().empty(), "other event types request nothing");
        check(host->record()->process == before, "other event types change nothing");
    }

    void deliver(const EventRecord& event) {
        const int32_t changesBefore = host->processChanges();
        // The clock is read before sending, because the announcement must carry the clock current
        // at delivery; only its low 32 bits are compared.
        const int32_t clock = host->getSampleClock();
        host->clearRequests();
        host->sendEvent(event);
        // A slot counts only if it was bound. With boundCount 0, every status event falls outside
        // and must be silently ignored.
        const bool reaches = event.extra >= 0 && event.extra < boundCount;
        std::vector<Request> announcements;
        for (const Request& r : host->requests()) {
            check(r.code == hostSampleClock || r.code == hostPinStatus ||
                      r.code == hostProcessChanged,
                  "a status event requests only clock, pin status and process change", r.code);
            if (r.code == hostPinStatus) {
                announcements.push_back(r);
            }
        }
        if (!reaches) {
            check(host->requests().empty(), "a status event for no bound slot is ignored");
            return;
        }
        const auto slot = static_cast<size_t>(event.extra);
        // The output slot can be written here too, but combined below reads only the input slots
        // 0..kOutput-1.
        states[slot] = event.value;
        if (modelled()) {
            // Starting from the smallest PlugState makes combined the maximum over the inputs. For
            // example, inputs idle and streaming combine to streaming.
            PlugState combined = std::numeric_limits<PlugState>::min();
            for (int32_t pin = 0; pin < kOutput; ++pin) {
                combined = std::max(combined, states[static_cast<size_t>(pin)]);
            }
            check(announcements.size() == 1, "one announcement per status event",
                  static_cast<long long>(announcements.size()));
            const Request& said = announcements.front();
            check(said.index == kOutput, "announced on the output pin", said.index);
            check(said.value == combined, "announced state is the largest input state", said.value,
                  combined);
            check(static_cast<uint32_t>(said.ptr) == static_cast<uint32_t>(clock),
                  "announced at the current clock", said.ptr, clock);
            check(host->announcedState(kOutput) == std::optional<PlugState>(combined),
                  "host saw the announcement");
            if (combined >= streaming) {
                becomes(Kind::plain, changesBefore);
            } else {
                // Any announced state below streaming restarts the countdown from the last block
                // size set, whatever the previous kind was.
                countdown = blockSize;
                countdownKnown = true;
                becomes(Kind::thenSleep, changesBefore);
            }
        }
        // oneShot lasts only while the module is told of it.
        if (states[slot] == oneShot) {
            states[slot] = idle;
        }
    }

    void processRun() {
        // offset ranges over 0..capacity. One choice in eight gives a negative length of 0..-299;
        // otherwise the length keeps the run inside the block. For example, capacity 100 and
        // offset 40 give length raw % 61, that is 0..60.
        const int32_t offset = input.u16() % (capacity + 1);
        const uint8_t lengthChoice = input.u8();
        const uint16_t raw = input.u16();
        int32_t length;
        if (lengthChoice % 8 == 0) {
            length = -static_cast<int32_t>(raw % 300);  // nothing to write, countdown grows
        } else {
            length = raw % (capacity - offset + 1);
        }
        // A full copy of the arenas is kept, so every sample outside the run can be compared after
        // processing.
        const std::vector<qnhost::GuardedBlock> before = arenas;
        const int32_t sleepsBefore = host->sleepRequests();
        host->clearRequests();
        host->process(offset, length);

        for (int32_t slot = 0; slot < kPins; ++slot) {
            const qnhost::GuardedBlock& arena = arenas[static_cast<size_t>(slot)];
            if (const auto breach = arena.breach()) {
                // A breach before the block is reported as a negative distance and one after it as
                // an index past capacity - 1, so the report locates the stray write.
                check(false, "process writes only the output samples of its run", slot,
                      breach->before ? -static_cast<long long>(breach->distance)
                                     : capacity - 1 + static_cast<long long>(breach->distance));
            }
            const auto now = arena.samples();
            const auto was = before[static_cast<size_t>(slot)].samples();
            // The comparison is bitwise, so NaN samples compare equal to themselves while a change
            // between 0 and -0 still counts.
            for (size_t i = 0; i < now.size(); ++i) {
                // Only output samples in [offset, offset + length) may change. A zero or negative
                // length allows no writes at all.
                const bool inRun = slot == kOutput && length > 0 &&
                                   i >= static_cast<size_t>(offset) &&
                                   i < static_cast<size_t>(offset) + static_cast<size_t>(length);
                if (!inRun) {
                    check(std::memcmp(&now[i], &was[i], sizeof(float)) == 0,
                          "process writes only the output samples of its run", slot,
                          static_cast<long long>(i));
                }
            }
        }
        for (const Request& r : host->requests()) {
            // Every request must be exactly hostSleep with all arguments zero.
            check(r == Request{hostSleep, 0, 0, 0, 0.0f}, "a process run requests only hostSleep",
                  r.code);
        }
        const int32_t sleeps = host->sleepRequests() - sleepsBefore;
        if (!modelled()) {
            return;
        }
        if (kind != Kind::thenSleep) {
            check(sleeps == 0, "no hostSleep while running plainly", sleeps);
            return;
        }
        // A negative length raises the countdown. For example, block size 64 and runs of 40 go 64
        // → 24 with no sleep, then 24 → -16 with a sleep, and every further run also sleeps while
        // the countdown stays at or below 0.
        countdown -= length;
        // blockSize can be any int32 and lengths add up, so once the countdown leaves int32 range,
        // checking stops until the next status event resets it.
        if (countdown < std::numeric_limits<int32_t>::min() ||
            countdown > std::numeric_limits<int32_t>::max()) {
            countdownKnown = false;  // beyond a 32-bit countdown: left open by the definitions
        }
        if (countdownKnown) {
            check(sleeps == (countdown <= 0 ? 1 : 0),
                  "hostSleep exactly when the countdown runs out", sleeps, countdown);
        }
    }

    void blockSizeStep() {
        static constexpr std::array<int32_t, 8> kSizes{0, 1, 2, 64, 100, 256, 1024, 4096};
        const uint8_t choice = input.u8();
        // With the high bit set, any int32 is sent, including negatives; otherwise one of eight
        // fixed sizes, chosen by choice % 8.
        const int32_t size = (choice & 0x80) != 0 ? input.i32() : kSizes[choice % kSizes.size()];
        anyDispatch(plugSetBlockSize, 0, size, 0.0f, 0);
    }

    void anyDispatchStep() {
        // plugClose is remapped because closing mid-session would leave the host in a state the
        // remaining steps do not model.
        auto opcode = static_cast<int32_t>(input.smallOrAny(0, 15));
        if (opcode == plugClose) {
            opcode = plugGetProcessInfo;  // plugClose only ends the session
        }
        const int32_t index = input.smallOrAny(-1, 8);
        const int32_t value = input.i32();
        const float opt = input.f32();
        anyDispatch(opcode, index, value, opt, input.u8());
    }

    void processInfoStep() { anyDispatch(plugGetProcessInfo, 0, 0, 0.0f, 0); }

    void anyDispatch(int32_t opcode, int32_t index, int32_t value, float opt, uint8_t pattern) {
        if (opcode == plugOpen) {
            openStep();
            return;
        }
        PinProperties properties;
        // The pattern byte fills the struct, so a refused description can be detected by comparing
        // it to the untouched copy.
        std::memset(&properties, pattern, sizeof properties);
        const PinProperties untouched = properties;
        // Every other opcode gets the 64 zeroed scratch bytes, which must still be zero
        // afterwards, so a write through ptr is caught.
        void* ptr = opcode == plugGetPinProperties ? static_cast<void*>(&properties)
                                                   : static_cast<void*>(scratch.data());
        const PlugProcessEntry entryBefore = host->record()->process;
        host->clearRequests();
        const intptr_t answer = host->dispatch(opcode, index, value, ptr, opt);
        check(host->requests().empty(), "only plugOpen of the commands makes requests", opcode);
        check(host->record()->process == entryBefore, "commands leave the process entry", opcode);
        switch (static_cast<uint32_t>(opcode)) {
            case plugSetBlockSize:
                // The size is remembered whatever its value and whether or not the module is open.
                // It takes effect only at the next countdown reset.
                blockSize = value;
                check(answer == 0, "plugSetBlockSize answers 0", answer);
                break;
            case plugGetPinProperties: {
                // The unsigned comparison turns index -1 into a huge value, so negative indices
                // count as not described.
                const bool described = static_cast<uint32_t>(index) < static_cast<uint32_t>(kPins);
                check(answer == (described ? 1 : 0), "pin properties answer", answer, index);
                if (!described) {
                    check(std::memcmp(&properties, &untouched, sizeof properties) == 0,
                          "a refused description writes nothing", index);
                } else {
                    check(properties.datatype == sampleStream, "shaper pins carry samples");
                    check(properties.direction == (index == kOutput ? pinOutput : pinInput),
                          "only the last pin is an output", index);
                }
                break;
            }
            case plugGetProcessInfo: {
                check(answer != 0, "plugGetProcessInfo answers an address");
                // The answer is taken as the address of a ProcessInfo owned by the module, and it
                // is read only here.
                const auto* info = reinterpret_cast<const ProcessInfo*>(answer);
                check(info->structVersion == 1 && info->reserved == 0, "ProcessInfo words");
                check(info->descriptorSize == 16, "ProcessInfo descriptor size",
                      info->descriptorSize);
                check(info->processFunction != nullptr &&
                          info->processFunction->entry == host->record()->process,
                      "ProcessInfo names this instance's current process function");
                break;
            }
            case plugReportFaults:
                // The fault-report extension: a module that reports answers its version. Off
                // again, so that what follows makes no requests.
                check(answer == QN_FAULT_REPORT_VERSION, "plugReportFaults answers its version",
                      answer);
                host->dispatch(plugReportFaults, 0, 0, nullptr, 0.0f);
                break;
            default:
                // This covers every opcode not named above, including sample rate and unknown
                // opcodes up to any int32 from smallOrAny.
                check(answer == 0, "every other opcode answers 0", opcode, answer);
                break;
        }
        check(std::all_of(scratch.begin(), scratch.end(), [](uint8_t b) { return b == 0; }),
              "commands leave memory behind ptr alone", opcode);
    }

    void writeInputs() {
        // Any table slot can be written, including the output and unbound slots. start lies in
        // 0..capacity-1, and count is at most 255, clipped to the block; for example capacity 10
        // and start 7 allow at most 3 samples.
        const auto slot = static_cast<size_t>(input.u8() % kPins);
        const int32_t start = input.u16() % capacity;
        const int32_t count = std::min<int32_t>(input.u8(), capacity - start);
        for (int32_t i = 0; i < count; ++i) {
            arenas[slot].samples()[static_cast<size_t>(start + i)] = input.f32();
        }
    }

    Input& input;
    int32_t capacity = 1;
    std::unique_ptr<HostedModule> host;
    std::vector<qnhost::GuardedBlock> arenas;  // one per slot
    // This is passed as ptr for commands other than pin properties, and it must stay all zero.
    std::array<uint8_t, 64> scratch{};
    bool hostOpened = false;
    int32_t boundCount = 0;
    // There is one state per table pin. The output slot is stored but never enters the combined
    // state.
    std::array<PlugState, static_cast<size_t>(kPins)> states{};
    Kind kind = Kind::empty;
    std::array<PlugProcessEntry, 3> entries{};
    // This holds until a plugSetBlockSize is dispatched, and it seeds the countdown on entering
    // thenSleep.
    int32_t blockSize = 1024;
    // The countdown is 64-bit, so subtracting int32 lengths from an int32 start cannot overflow
    // before the range check in processRun.
    int64_t countdown = 0;
    // This stays false until the first move into thenSleep, and again after the countdown leaves
    // int32 range.
    bool countdownKnown = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input(data, size);
    // The first byte picks the module by u8 % 3. The same Input then feeds the session's header
    // and operations.
    switch (input.u8() % 3) {
        case 0:
            Session<dk::one_breakpoint::Module>(input).run();
            break;
        case 1:
            Session<dk::two_breakpoint::Module>(input).run();
            break;
        default:
            Session<dk::three_breakpoint::Module>(input).run();
            break;
    }
    return 0;
}
