// The C entry of every GuiPlugRecord. It recovers the GUI object and makes one virtual call;
// nothing thrown by GUI code crosses into the host. An exception stopped here is reported to a
// host that asked for fault reports (<qn/fault_report.h>).
#include <qn/QNGUI_base.h>

extern "C" {

QN_ENTRY_ALIGN int32_t QN_CDECL guiDispatcherEntry(GuiPlugRecord* record, int32_t opcode,
                                                   int32_t index, int32_t value, void* ptr,
                                                   float opt) {
    if (record == nullptr || record->object == nullptr) {
        return 0;
    }
    QNGUI_base* const gui = QNGUI_base::fromObject(record->object);
    try {
        return gui->dispatch(opcode, index, value, ptr, opt);
    } catch (const std::exception& error) {
        gui->reportCaughtException(opcode, &error);
    } catch (...) {
        gui->reportCaughtException(opcode, nullptr);
    }
    return 0;
}

}  // extern "C"
