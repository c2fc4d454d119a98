/*
 * The whole C boundary between a host and a plug-in library, for hosts written in C (C11 or
 * later) or C++: one include gives every record, entry type and code.
 *
 * Every record is laid out for the host's 32-bit target (4-byte addresses, 32-bit fields,
 * little-endian) and each header asserts that layout, field by field, when compiled for a
 * 32-bit target. On 64-bit targets the address-holding fields widen to 8 bytes with natural
 * alignment and every other field keeps 32 bits; each header documents both layouts and
 * asserts the wide one there. A host and its plug-ins must be built for the same width.
 *
 *   qn_platform.h       calling convention, export and layout-check macros
 *   module_properties.h getModuleProperties, makeModule and ModuleProperties
 *   host_callback.h     HostCallback and the HostRequest codes a module sends
 *   plug_record.h       PlugRecord, its entries, PlugOpcode, CallDescriptor, ProcessInfo
 *   pin_properties.h    PinProperties, directions, datatypes, flags, PlugState
 *   event_record.h      EventRecord and EventType
 *   fault_report.h      FaultReport, for hosts that ask to hear of exceptions stopped inside
 *   gui_plug_record.h   GuiPlugRecord, GuiHostCallback, GuiOpcode, GuiRequest
 */
#ifndef QN_ABI_ABI_H
#define QN_ABI_ABI_H

#include "event_record.h"
#include "fault_report.h"
#include "gui_plug_record.h"
#include "host_callback.h"
#include "module_properties.h"
#include "pin_properties.h"
#include "plug_record.h"
#include "qn_platform.h"

/* The framework version a library reports in ModuleProperties.frameworkVersion. */
#define QN_ABI_VERSION QN_FRAMEWORK_VERSION

#endif /* QN_ABI_ABI_H */
