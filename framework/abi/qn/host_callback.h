/*
 * The host's single service function and the requests a module sends through it.
 *
 * Contract: the host passes its callback to makeModule; the module calls it only from inside
 * the host's own calls into that instance (dispatcher, process, event entries), always with
 * the address of the instance's PlugRecord first and opt = 0.0. Arguments a request does not
 * use are 0. The result is pointer-sized; for requests that answer a 32-bit count or clock
 * only its low 32 bits are read.
 */
#ifndef QN_ABI_HOST_CALLBACK_H
#define QN_ABI_HOST_CALLBACK_H

#include "qn_platform.h"

QN_EXTERN_C_BEGIN

struct PlugRecord;

/*
 * Context: the module calls it only from inside the host's own calls into the same instance,
 * never from a thread of its own; the host answers on the thread it called the module on.
 */
typedef intptr_t(QN_CDECL* HostCallback)(struct PlugRecord* record, int32_t request, int32_t index,
                                         int32_t value, void* ptr, float opt);

/*
 * Request codes (HostRequest). "pin" is the pin's slot number within the instance. Each code
 * says from which of the host's calls into the instance a module sends it: from the
 * dispatcher, inside process, from the event entry, or from any entry (any of the three).
 */
enum HostRequest {
    /* index pin, value PlugState, ptr sample clock; result ignored.
     * Context: any entry (the shapers: from the event entry, on a status event). */
    hostPinStatus = 0,
    /* index pin; nonzero answer means true. Context: any entry. */
    hostPinQuery = 1,
    /* answers the current 32-bit sample clock. Context: any entry. */
    hostSampleClock = 3,
    /* index pin, value second operand, ptr first operand. Context: any entry. */
    hostPinSend = 4,
    /* index pin; answers the address of the pin's float block.
     * Context: from the dispatcher, while plugOpen builds the pins. */
    hostPinBuffer = 7,
    /* index pin; answers the sample clock of element 0 of the block.
     * Context: inside process, where the block is the current one. */
    hostPinBufferClock = 8,
    /* output stays constant until an input changes; result ignored. Context: inside process. */
    hostSleep = 10,
    /* answers the number of pin slots; 0 or less means none.
     * Context: from the dispatcher, while plugOpen builds the pins. */
    hostPinCount = 14,
    /* ptr EventRecord, copied by the host before it returns. Context: any entry. */
    hostAddEvent = 19,
    /* the record's process entry changed; result ignored.
     * Context: any entry that installs another process function (plugOpen, a status event). */
    hostProcessChanged = 22,
    /* ptr FaultReport (<qn/fault_report.h>): the exception the framework just stopped at the
     * entry in progress; the record lives only until the request returns. Result ignored.
     * Sent only to a host that asked with plugReportFaults, once per exception stopped.
     * Context: any entry, from the framework's handler, before that entry returns. */
    hostFaultReport = 0x514E4602
};

QN_EXTERN_C_END

#endif /* QN_ABI_HOST_CALLBACK_H */
