/*
 * PlugRecord: the record embedded in every module instance; its address is the instance's
 * identity towards the host. Also the dispatcher opcodes, CallDescriptor and ProcessInfo.
 *
 * PlugRecord, 32-bit layout:       64-bit layout (addresses widen, natural alignment):
 *   0 magic 'QNPL'  4                0 magic          4
 *   4 version = 1   4                4 version        4
 *   8 hostHandle    4                8 hostHandle     8
 *  12 object        4               16 object         8
 *  16 reserved16    4               24 reserved16     4  (+4 padding)
 *  20 dispatcher    4               32 dispatcher     8
 *  24 process       4               40 process        8
 *  28 eventHandler  4               48 eventHandler   8
 *  32 reserved32[4] 16              56 reserved32[4]  16
 *  size 48                          size 72
 *
 * CallDescriptor, 32-bit: entry 0, adjustment 4, reservedA 8, reservedB 12, size 16;
 *                 64-bit: entry 0 (8), adjustment 8, reservedA 12, reservedB 16, size 24.
 * ProcessInfo,    32-bit: structVersion 0, descriptorSize 4, processFunction 8, reserved 12,
 *                 size 16; 64-bit: 0, 4, 8 (8 bytes), 16, size 24. descriptorSize is
 *                 always 16, the descriptor's size in the host's 32-bit layout, which
 *                 hosts compare against; on 64-bit targets the record itself is 24 bytes.
 */
#ifndef QN_ABI_PLUG_RECORD_H
#define QN_ABI_PLUG_RECORD_H

#include "event_record.h"
#include "qn_platform.h"

QN_EXTERN_C_BEGIN

#define QN_PLUG_MAGIC 0x514E504C /* 'QNPL': bytes 4C 50 4E 51 in memory */
#define QN_PLUG_VERSION 1
#define QN_CALL_DESCRIPTOR_SIZE 16 /* ProcessInfo.descriptorSize on every target */

struct PlugRecord;

/*
 * Dispatcher entry: the host sends every command through it, with the record's address.
 * Context: any time from makeModule until plugClose, never at the same time as another entry
 * of the same instance.
 */
typedef intptr_t(QN_CDECL* PlugDispatcherEntry)(struct PlugRecord* record, int32_t opcode,
                                                int32_t index, int32_t value, void* ptr, float opt);

/*
 * Process entry: the host passes the record's `object` and asks for sampleCount samples from
 * sample bufferOffset of every pin block. The host rereads the record's `process` word before
 * every call; it changes only inside the module's own calls (announced by hostProcessChanged).
 * Context: inside process: the host's audio calls, after makeModule (before plugOpen the entry
 * is emptyProcess) and until plugClose, never at the same time as another entry of the
 * instance, and not again after hostSleep until the host next delivers an event.
 */
typedef void(QN_CDECL* PlugProcessEntry)(void* object, int32_t bufferOffset, int32_t sampleCount);

/*
 * Event entry: the host passes the record's `object` and one event record, which it owns.
 * Context: any time from makeModule until plugClose (eventPinStatus only after plugOpen),
 * never at the same time as another entry of the instance.
 */
typedef void(QN_CDECL* PlugEventEntry)(void* object, const EventRecord* event);

/*
 * A parameterless operation of a module, queued as an eventCall; called with the object.
 * Context: from the event entry, when the host delivers the queued eventCall.
 */
typedef void(QN_CDECL* PlugCallEntry)(void* object);

typedef struct PlugRecord {
    int32_t magic;
    int32_t version;
    void* hostHandle; /* makeModule's fourth argument, unchanged */
    void* object;     /* the module object; passed back to the process and event entries */
    int32_t reserved16;
    PlugDispatcherEntry dispatcher;
    PlugProcessEntry process;
    PlugEventEntry eventHandler;
    int32_t reserved32[4];
} PlugRecord;

QN_ASSERT_SIZE(PlugRecord, 48, 72);
QN_ASSERT_FIELD(PlugRecord, magic, 0, 0);
QN_ASSERT_FIELD(PlugRecord, version, 4, 4);
QN_ASSERT_FIELD(PlugRecord, hostHandle, 8, 8);
QN_ASSERT_FIELD(PlugRecord, object, 12, 16);
QN_ASSERT_FIELD(PlugRecord, reserved16, 16, 24);
QN_ASSERT_FIELD(PlugRecord, dispatcher, 20, 32);
QN_ASSERT_FIELD(PlugRecord, process, 24, 40);
QN_ASSERT_FIELD(PlugRecord, eventHandler, 28, 48);
QN_ASSERT_FIELD(PlugRecord, reserved32, 32, 56);

/*
 * Dispatcher opcodes (PlugOpcode). Compared as unsigned; any other value answers 0. Every
 * opcode comes from the dispatcher entry; each says when the host may send it.
 */
enum PlugOpcode {
    /* builds the pins and installs the process function; 0.
     * Context: once, after makeModule; process calls before it reach emptyProcess. */
    plugOpen = 0,
    /* closes and deletes the instance; answers 1.
     * Context: last: nothing of the instance is called afterwards. */
    plugClose = 1,
    /* rate in opt. Context: any time; the rate is only stored. */
    plugSetSampleRate = 2,
    /* size in value. Context: any time; the size is only stored. */
    plugSetBlockSize = 3,
    /* index, ptr PinProperties; 1 when described, else 0. Context: any time, before open too. */
    plugGetPinProperties = 6,
    /* onCommand8, then onCommand8Index for an index above 0; 0.
     * Context: any time; the module only forwards it. */
    plugCommand8 = 8,
    /* onCommand12 with value, index, ptr; 0. Context: any time; the module only forwards it. */
    plugCommand12 = 12,
    /* answers the address of the library-wide ProcessInfo.
     * Context: any time; the next such opcode, to any instance, rewrites the record. */
    plugGetProcessInfo = 13,
    /* An extension for hosts that test modules; hosts that do not send it see no change.
     * value 1 asks for fault reports, 0 ends them: from then on an exception that the module's
     * code throws and the framework stops at an entry of this instance is reported with
     * hostFaultReport before that entry returns. Answers QN_FAULT_REPORT_VERSION; a module that
     * does not report answers 0, as it does for every opcode outside its table.
     * Context: any time from makeModule until plugClose. */
    plugReportFaults = 0x514E4601
};

/*
 * A function the framework calls on a module object. Two descriptors are equal when their
 * entries are equal and, unless the entry is null, the other three words are equal too.
 * For a process function `entry` is a PlugProcessEntry; for a scheduled call it holds a
 * PlugCallEntry.
 */
typedef struct CallDescriptor {
    PlugProcessEntry entry;
    int32_t adjustment; /* added to the object's address when the framework calls `entry` */
    int32_t reservedA;  /* carried and compared, never interpreted */
    int32_t reservedB;  /* carried and compared, never interpreted */
} CallDescriptor;

QN_ASSERT_SIZE(CallDescriptor, 16, 24);
QN_ASSERT_FIELD(CallDescriptor, entry, 0, 0);
QN_ASSERT_FIELD(CallDescriptor, adjustment, 4, 8);
QN_ASSERT_FIELD(CallDescriptor, reservedA, 8, 12);
QN_ASSERT_FIELD(CallDescriptor, reservedB, 12, 16);

/*
 * Library-wide record answered for plugGetProcessInfo. Each such opcode, to any instance,
 * rewrites it; a host reads it before sending the opcode again.
 */
typedef struct ProcessInfo {
    int32_t structVersion;           /* 1 */
    int32_t descriptorSize;          /* QN_CALL_DESCRIPTOR_SIZE */
    CallDescriptor* processFunction; /* the asking instance's current process function */
    int32_t reserved;                /* 0 */
} ProcessInfo;

QN_ASSERT_SIZE(ProcessInfo, 16, 24);
QN_ASSERT_FIELD(ProcessInfo, structVersion, 0, 0);
QN_ASSERT_FIELD(ProcessInfo, descriptorSize, 4, 4);
QN_ASSERT_FIELD(ProcessInfo, processFunction, 8, 8);
QN_ASSERT_FIELD(ProcessInfo, reserved, 12, 16);

QN_EXTERN_C_END

#endif /* QN_ABI_PLUG_RECORD_H */
