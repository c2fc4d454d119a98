/*
 * Turns a call into a module, given as an observer entry plus its opcode or event type, into text.
 * The two lookups map the boundary's dispatcher opcodes and event types to their names and return
 * null for anything else, so callers fall back to the number. appendModuleCallName writes a short
 * name into a caller's FixedText without allocating, and moduleCallName runs it over a local
 * buffer to return a string. moduleCallPhrase builds the longer, allocating wording used inside
 * sentences.
 */
#include "module_call_name.h"

#include <array>
#include <string>

#include <qn/event_record.h>
#include <qn/plug_record.h>

namespace qnhost {

const char* plugOpcodeName(int32_t opcode) noexcept {
    switch (opcode) {
        case plugOpen:
            return "plugOpen";
        case plugClose:
            return "plugClose";
        case plugSetSampleRate:
            return "plugSetSampleRate";
        case plugSetBlockSize:
            return "plugSetBlockSize";
        case plugGetPinProperties:
            return "plugGetPinProperties";
        case plugCommand8:
            return "plugCommand8";
        case plugCommand12:
            return "plugCommand12";
        case plugGetProcessInfo:
            return "plugGetProcessInfo";
        case plugReportFaults:
            return "plugReportFaults";
        default:
            return nullptr;
    }
}

const char* eventTypeName(int32_t type) noexcept {
    switch (type) {
        case eventPinStatus:
            return "eventPinStatus";
        case eventType2:
            return "eventType2";
        case eventCall:
            return "eventCall";
        default:
            return nullptr;
    }
}

// Each case returns, so the closing text is written only when entry holds a value outside the four
// enumerators, such as one cast from an integer.
void appendModuleCallName(FixedText& out, ModuleCallObserver::Entry entry, int32_t code) noexcept {
    using Entry = ModuleCallObserver::Entry;
    switch (entry) {
        case Entry::kMakeModule:
            out << "makeModule";
            return;
        case Entry::kProcess:
            out << "process";
            return;
        case Entry::kEvent:
            // Only the status event gets a phrase; every other type, eventCall included, is
            // written by number, so code 21 gives "an event of type 21".
            if (code == eventPinStatus) {
                out << "a status event";
            } else {
                out << "an event of type " << int64_t{code};
            }
            return;
        case Entry::kDispatcher:
            if (const char* name = plugOpcodeName(code)) {
                out << name;
            } else {
                out << "dispatcher opcode " << int64_t{code};
            }
            return;
    }
    out << "an unknown entry";
}

std::string moduleCallName(ModuleCallObserver::Entry entry, int32_t code) {
    // 64 bytes hold the longest text the switch writes: "dispatcher opcode -2147483648" is 29
    // characters.
    std::array<char, 64> buffer{};
    FixedText name(buffer);
    appendModuleCallName(name, entry, code);
    // The returned string copies the text out of buffer before buffer goes out of scope.
    return name.c_str();
}

std::string moduleCallPhrase(ModuleCallObserver::Entry entry, int32_t code) {
    using Entry = ModuleCallObserver::Entry;
    switch (entry) {
        case Entry::kMakeModule:
            return "makeModule";
        case Entry::kProcess:
            return "a process call";
        case Entry::kEvent:
            if (const char* type = eventTypeName(code)) {
                // eventCall alone gets the note, giving "the delivery of an eventCall event (a
                // scheduled call)".
                return std::string("the delivery of an ") + type + " event" +
                       (code == eventCall ? " (a scheduled call)" : "");
            }
            return "the delivery of an event of type " + std::to_string(code);
        case Entry::kDispatcher:
            // The dispatcher case leaves the switch for the lookup below, which an entry value
            // outside the enumerators also reaches.
            break;
    }
    if (const char* opcode = plugOpcodeName(code)) {
        return opcode;
    }
    return "the dispatcher with opcode " + std::to_string(code);
}

}  // namespace qnhost
