// The names of calls into a module, for the messages of every tool that reports on one.
#pragma once

#include <cstdint>
#include <string>

#include "fixed_text.h"
#include "module_call_observer.h"

namespace qnhost {

// The boundary's name of a dispatcher opcode ("plugOpen", ...); null for a code it leaves
// undefined.
const char* plugOpcodeName(int32_t opcode) noexcept;
// The boundary's name of an event type ("eventPinStatus", ...); null for a type it leaves
// undefined.
const char* eventTypeName(int32_t type) noexcept;

// Appends the name of a call: "makeModule", "process", "a status event", "an event of type 21",
// "plugOpen", "dispatcher opcode 7". Safe in a signal handler, as FixedText is.
void appendModuleCallName(FixedText& out, ModuleCallObserver::Entry entry, int32_t code) noexcept;
// The same name as a string.
std::string moduleCallName(ModuleCallObserver::Entry entry, int32_t code);
// The call as a sentence names it after "in": "makeModule", "a process call", "the delivery of
// an eventCall event (a scheduled call)", "the delivery of an event of type 5", "plugOpen",
// "the dispatcher with opcode 7". Allocates: for messages outside a signal handler.
std::string moduleCallPhrase(ModuleCallObserver::Entry entry, int32_t code);

}  // namespace qnhost
