// The module-side object of one pin slot: its plug state, where its value lives, and the
// per-pin host requests, sent with the pin's own slot number. Each operation says from which
// of the host's calls into the instance it may be used: from the dispatcher, inside process,
// from the event entry, or from any entry (any of the three).
#pragma once

#include <cstdint>

#include <qn/pin_properties.h>

class QNModule_base;

class QNPin {
  public:
    // An unbound slot: no module, no variable, idle. open binds the slots it reaches.
    QNPin() noexcept = default;
    QNPin(const QNPin&) = delete;
    QNPin& operator=(const QNPin&) = delete;
    virtual ~QNPin();

    // Binds the slot. A pin without a module variable gets a value slot of its own by datatype
    // (a sampleStream pin asks the host for its block address once, here).
    // Context: from the dispatcher, inside open.
    void init(QNModule_base* module, int32_t index, PinDatatype datatype, void* variable);

    // Context: any entry.
    PlugState getStatus() const noexcept { return status; }
    // Stores the state and tells the module; oneShot lasts only for that notification.
    // Context: from the event entry (handleEvent, for eventPinStatus).
    void setStatus(PlugState state);

    // hostPinStatus with value = state and ptr = sampleClock; the pin's own status is unchanged.
    // Context: any entry.
    intptr_t transmitStatus(int32_t sampleClock, PlugState state);
    // hostPinSend with ptr = first and value = second. Context: any entry.
    intptr_t send(intptr_t first, int32_t second);
    // hostPinQuery; true when the host answers nonzero. Context: any entry.
    bool query();
    // The sample of the pin's block at the host's current clock (for sampleStream pins).
    // Context: inside process.
    float valueAtCurrentSample();

    // The fields init bound. Context: any entry.
    QNModule_base* getModule() const noexcept { return module; }
    int32_t getIndex() const noexcept { return index; }
    PinDatatype getDatatype() const noexcept { return datatype; }
    void* getVariable() const noexcept { return variable; }
    bool isBound() const noexcept { return module != nullptr; }
    // The pin's own value slot, for pins without a module variable.
    const void* getStorage() const noexcept { return &storage; }

  private:
    void* variable = nullptr;
    QNModule_base* module = nullptr;
    int32_t index = -1;
    PlugState status = idle;
    PinDatatype datatype = -1;
    union Storage {
        int16_t int16;
        uint8_t byte;
        float* block;
        float real;
        int32_t int32;
        uint32_t word;
    } storage{};
};
