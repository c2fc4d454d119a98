/*
 * FaultReport: what a module tells a host that asked for it (plugReportFaults,
 * guiReportFaults) about an exception its own code threw and the framework stopped at one of
 * its C entries, so that nothing crossed the boundary. Without the request nothing is
 * reported and nothing changes: a host that never sends the opcode sees exactly what it would
 * see from a module that knows nothing of it (the opcode answers 0 there, as every opcode
 * outside the table does).
 *
 * 32-bit layout:          64-bit layout (addresses widen):
 *   0 size      4           0 size      4
 *   4 entry     4           4 entry     4
 *   8 code      4           8 code      4
 *  12 typeName  4          16 typeName  8  (after 4 bytes of padding)
 *  16 message   4          24 message   8
 *  size 20                 size 32
 *
 * The record and its texts live on the module's stack: valid only while the request that
 * carries it (hostFaultReport, guiHostFaultReport) runs. A host copies what it keeps.
 */
#ifndef QN_ABI_FAULT_REPORT_H
#define QN_ABI_FAULT_REPORT_H

#include "qn_platform.h"

QN_EXTERN_C_BEGIN

/* The answer to plugReportFaults and guiReportFaults from a module that reports. */
#define QN_FAULT_REPORT_VERSION 1

/* The entry whose framework code stopped the exception (FaultEntry). */
enum FaultEntry {
    faultInDispatcher = 1,   /* the dispatcher entry; code: the opcode */
    faultInProcess = 2,      /* the process entry; code: 0 */
    faultInEvent = 3,        /* the event entry, a scheduled call included; code: event type */
    faultInGuiDispatcher = 4 /* the GUI dispatcher entry; code: the GUI opcode */
};

typedef struct FaultReport {
    int32_t size;  /* sizeof(FaultReport) as the module built it; fields past it are absent */
    int32_t entry; /* FaultEntry */
    int32_t code;  /* as FaultEntry says */
    const char* typeName; /* NUL-terminated; the thrown object's type as the module's C++
                             runtime names it (std::type_info::name(): under the Itanium C++ ABI
                             of GCC and Clang the mangled type, "St12out_of_range"), or null
                             when the runtime cannot tell */
    const char* message;  /* NUL-terminated; what() of a std::exception, else null */
} FaultReport;

QN_ASSERT_SIZE(FaultReport, 20, 32);
QN_ASSERT_FIELD(FaultReport, size, 0, 0);
QN_ASSERT_FIELD(FaultReport, entry, 4, 4);
QN_ASSERT_FIELD(FaultReport, code, 8, 8);
QN_ASSERT_FIELD(FaultReport, typeName, 12, 16);
QN_ASSERT_FIELD(FaultReport, message, 16, 24);

QN_EXTERN_C_END

#endif /* QN_ABI_FAULT_REPORT_H */
