// QNModule_base: the base of every module's processing object. It owns the instance's side of
// the host contract: the embedded PlugRecord the host drives it through, the host callback,
// sample rate and block size, the pins, and the current process function. Each dispatcher
// opcode becomes one virtual call; a module overrides what it needs, and the defaults do
// nothing or answer false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include <qn/QNPin.h>
#include <qn/call_descriptor.h>
#include <qn/event_record.h>
#include <qn/fault_report.h>
#include <qn/host_callback.h>
#include <qn/pin_properties.h>
#include <qn/plug_record.h>

// The pin slots of an instance: one block allocated at open, released with the instance.
class QNPinArray {
  public:
    QNPinArray() noexcept = default;
    // Allocates `count` unbound slots; false (and empty) when memory runs out.
    bool allocate(int32_t count) noexcept;
    void release() noexcept;
    int32_t size() const noexcept { return count; }
    QNPin& operator[](int32_t index) noexcept { return slots[static_cast<size_t>(index)]; }
    QNPin* data() noexcept { return slots.get(); }

  private:
    std::unique_ptr<QNPin[]> slots;
    int32_t count = 0;
};

class QNModule_base {
  public:
    // Stores the callback (may be null) and fills the record; makes no host request.
    // Context: makeModule.
    QNModule_base(HostCallback callback, void* hostHandle) noexcept;
    QNModule_base(const QNModule_base&) = delete;
    QNModule_base& operator=(const QNModule_base&) = delete;

    // Virtual operations, in the order of their slots. Each says from which of the host's calls
    // into the instance it is called: from the dispatcher, inside process, from the event entry.
    // Context: from the dispatcher (plugClose, in its deleting form).
    virtual ~QNModule_base();
    // A pin's plug state was just set (status event); the pin names which.
    // Context: from the event entry (eventPinStatus).
    virtual void onPlugStateChange(QNPin& pin);
    // Acts on eventPinStatus, eventType2 and eventCall at once; ignores every other type.
    // Context: from the event entry.
    virtual void handleEvent(const EventRecord* event);
    // The dispatcher opcode table; opcodes outside it answer 0. Context: from the dispatcher.
    virtual intptr_t dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt);
    // Builds the pins from the host's pin count and the descriptions. Overrides call it first.
    // Context: from the dispatcher (plugOpen).
    virtual void open();
    // Runs for plugClose, before the instance is deleted. Context: from the dispatcher.
    virtual void close();
    // Placeholder: nothing in the framework calls it; it keeps its place in the table so that
    // the slots after it stay where they are. The default does nothing.
    virtual void spareHook(int32_t first, int32_t second);
    // Context: from the dispatcher (plugSetSampleRate), any time; the default only stores it.
    virtual void setSampleRate(float rate);
    // Context: from the dispatcher (plugSetBlockSize), any time; the default only stores it.
    virtual void setBlockSize(int32_t size);
    // Context: any entry.
    virtual float getSampleRate();
    // Context: any entry.
    virtual int32_t getBlockSize();
    // Describes pin `index` by writing the fields the module uses; false, writing nothing, for
    // an index it does not describe (negative ones included).
    // Context: from the dispatcher (plugGetPinProperties, any time, before open too; and open).
    virtual bool getPinProperties(int32_t index, PinProperties* properties);
    // Placeholders: nothing in the framework calls them; they keep their places in the table
    // so that the slots after them stay where they are. The defaults answer false.
    virtual bool spareQueryA(int32_t value);
    virtual bool spareQueryB(int32_t value);
    // Placeholder for a host command whose meaning the framework leaves open: plugCommand8
    // calls it, then onCommand8Index for an index above 0. The defaults do nothing.
    // Context: from the dispatcher (plugCommand8).
    virtual void onCommand8();
    virtual void onCommand8Index(int32_t index);
    // Placeholder for events of type 2, whose meaning the framework leaves open: the event's
    // time stamp, value and the low 16 bits of shortValue. The default does nothing.
    // Context: from the event entry (eventType2).
    virtual void handleEventType2(int32_t timeStamp, int32_t value, int16_t shortValue);
    // Placeholder for a host command whose meaning the framework leaves open: plugCommand12
    // passes value, index and ptr, in that order. The default does nothing.
    // Context: from the dispatcher (plugCommand12).
    virtual void onCommand12(int32_t value, int32_t index, void* ptr);

    // The one path to the host: 0 without a callback, otherwise the host's answer unchanged.
    // Arguments left out go to the host as 0, null and 0.0. Context: any entry; never from a
    // thread of the module's own.
    intptr_t callHost(int32_t request, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);
    // hostSampleClock: the host's 32-bit sample clock. Inside process it is the clock of the
    // call's first sample, the one at bufferOffset (the sample at position i has the clock
    // getSampleClock() + i - bufferOffset); in an event, the clock at which the host delivers
    // it (a queued event's time stamp); it moves on by the samples processed. Context: any
    // entry.
    int32_t getSampleClock();

    // Installs a process function; tells the host only when it differs from the current one.
    // Context: any entry (open and status events, typically).
    void setProcessFunction(CallDescriptor descriptor);
    // Context: any entry.
    CallDescriptor getProcessFunction() const noexcept { return processFunction; }
    // Context: any time.
    PlugRecord* getPlugRecord() noexcept { return &plugRecord; }
    const PlugRecord* getPlugRecord() const noexcept { return &plugRecord; }

    // Clears the record, then asks getPinProperties. Context: from the dispatcher (open).
    bool fetchPinProperties(int32_t index, PinProperties* properties);
    // Slot `index` of the pin array; valid after open for 0 to getPinCount() - 1.
    // Context: any entry after open.
    QNPin& getPin(int32_t index) noexcept { return pins[index]; }
    // Number of slots open built (the host's pin count), 0 before open. Context: any entry.
    int32_t getPinCount() const noexcept { return pins.size(); }
    // Context: any entry.
    bool hasPin(int32_t index) const noexcept { return index >= 0 && index < pins.size(); }

    // Queues an event with the host (hostAddEvent) and answers the host's answer.
    // Context: any entry.
    intptr_t addEvent(int32_t timeStamp, int32_t type, int32_t value, int32_t shortValue,
                      intptr_t extra);
    // Queues an eventCall carrying the descriptor's entry; it comes back through handleEvent.
    // Context: any entry.
    intptr_t scheduleCall(int32_t timeStamp, CallDescriptor descriptor);

    // Tells a host that asked (plugReportFaults) of the exception being handled: its type, and
    // its message when `error` is it as a std::exception. Nothing for a host that did not ask.
    // The framework's entries call it from the handler that stopped the exception; `entry` is
    // a FaultEntry and `code` what <qn/fault_report.h> says for it. Allocates nothing.
    // Context: inside that handler, in the entry that caught the exception.
    void reportCaughtException(int32_t entry, int32_t code, const std::exception* error) noexcept;

    // The module behind the `object` word the host passes to the process and event entries.
    // Context: any time.
    static QNModule_base* fromObject(void* object) noexcept {
        return static_cast<QNModule_base*>(object);
    }

  private:
    void buildPins();

    HostCallback hostCallback;
    PlugRecord plugRecord;
    float sampleRate;
    int32_t blockSize;
    QNPinArray pins;
    CallDescriptor processFunction;
    // Set by plugReportFaults: the host hears of exceptions stopped at this instance's entries.
    bool faultReports = false;
};

extern "C" {
// The record's entries. emptyProcess does nothing; the host may call it before open.
// Context: as their types in <qn/plug_record.h> say (dispatcher, inside process, event entry).
void QN_CDECL emptyProcess(void* object, int32_t bufferOffset, int32_t sampleCount);
intptr_t QN_CDECL dispatcherEntry(PlugRecord* record, int32_t opcode, int32_t index, int32_t value,
                                  void* ptr, float opt);
void QN_CDECL eventEntry(void* object, const EventRecord* event);
}
