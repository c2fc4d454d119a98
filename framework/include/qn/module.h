// Everything a module's source needs, in one include: the module base and its run/sleep
// variant, pin tables, subnormal flushing, the plug-in definition behind the two exports, the
// GUI half's base and pin access, the enumeration-list iterator, and through them the C
// boundary (<qn/abi.h>). Each header can be included on its own as well.
//
//   QNModule_base.h           QNModule_base: the module base, its dispatcher and requests
//   QNPin.h                   QNPin: one pin slot's plug state and per-pin requests
//   QNRunSleepModule_base.h   QNRunSleepModule_base: run while an input streams, else sleep
//   run_sleep_policy.h        the run/sleep policy on its own
//   pin_table.h               declarative pin tables (qn::streamInput, qn::floatInput, ...)
//   stream_pin_description.h  the fields a pin description writes, filled from its parts
//   call_descriptor.h         process functions and scheduled calls as CallDescriptors
//   denormal_flush.h          qn::ScopedDenormalFlush: subnormal values count as zero
//   plugin_definition.h       qn::plugin::moduleTexts and createModule behind the exports
//   QNGUI_base.h, QNGuiPin.h  the GUI half's base and its typed pin access
//   EnumListIterator.h        enumeration-list texts, their labels, values and ranges
#pragma once

#include <qn/abi.h>

#include <qn/EnumListIterator.h>
#include <qn/QNGUI_base.h>
#include <qn/QNGuiPin.h>
#include <qn/QNModule_base.h>
#include <qn/QNPin.h>
#include <qn/QNRunSleepModule_base.h>
#include <qn/call_descriptor.h>
#include <qn/denormal_flush.h>
#include <qn/pin_table.h>
#include <qn/plugin_definition.h>
#include <qn/run_sleep_policy.h>
#include <qn/stream_pin_description.h>
