/*
 * Implements the GUI base: the constructor fills the embedded GuiPlugRecord so that host calls
 * reach guiDispatcherEntry with this object, and dispatch turns each known opcode into a virtual
 * handler or a field update. guiClose runs close and then deletes the object. Every request to the
 * host goes through callHost, which passes the stored callback the record's address. The
 * faultReports flag, set by guiReportFaults, decides whether reportCaughtException reaches the
 * host. getPin overwrites one namespace-level pin shared by every GUI object.
 */
#include <qn/QNGUI_base.h>

#include <bit>
#include <cstring>
#include <typeinfo>
#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#endif

namespace {

// The one handle getPin hands out, shared by every GUI object of the library.
QNGuiPin libraryPin{0, nullptr};

}  // namespace

QNGUI_base::QNGUI_base(GuiHostCallback callback, void* hostHandle) noexcept
    : hostCallback(callback), guiPlugRecord() {
    // Zeroes every byte, padding included, so record fields not assigned below reach the host as
    // 0.
    std::memset(&guiPlugRecord, 0, sizeof guiPlugRecord);
    guiPlugRecord.magic = QN_GUI_MAGIC;
    guiPlugRecord.dispatcher = &guiDispatcherEntry;
    guiPlugRecord.object = this;
    guiPlugRecord.hostHandle = hostHandle;
    guiPlugRecord.version = QN_GUI_VERSION;
}

QNGUI_base::~QNGUI_base() = default;

int32_t QNGUI_base::dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
    // Bundles index and value for commands 3 to 5.
    const GuiIndexValue pair{index, value};
    // Unsigned, so a negative opcode such as -1 becomes 4294967295 instead of a small negative
    // number.
    switch (static_cast<uint32_t>(opcode)) {
        case guiCommand0:
            // Only index 1 gives true; 0, 2 or -1 give false.
            onGuiCommand0(index == 1);
            return 0;
        case guiClose:
            // The host takes the object as gone whatever close does: it is released either way.
            try {
                close();
            } catch (const std::exception& error) {
                reportCaughtException(guiClose, &error);
            } catch (...) {
                reportCaughtException(guiClose, nullptr);
            }
            // Runs even when close threw, so the object is released in both cases.
            delete this;  // nothing of the object is touched after this
            return 1;
        case guiCommand2:
            onGuiCommand2(index, ptr);
            return 0;
        case guiCommand3:
            // The float's bits pass unchanged, so 1.0f arrives as 0x3F800000, not as 1.
            onGuiCommand3(ptr, std::bit_cast<uint32_t>(opt), pair);
            return 0;
        case guiCommand4:
            onGuiCommand4(ptr, std::bit_cast<uint32_t>(opt), pair);
            return 0;
        case guiCommand5:
            onGuiCommand5(ptr, std::bit_cast<uint32_t>(opt), pair);
            return 0;
        case guiCommand6:
            onGuiCommand6(value, index, ptr);
            return 0;
        case guiCommand7: {
            // A stack pin that lives only for this call, unlike the shared one from getPin.
            QNGuiPin pin(index, this);
            onGuiCommand7(&pin);
            return 0;
        }
        case guiCommand8:
            onGuiCommand8(ptr);
            return 0;
        case guiCommand9:
            onGuiCommand9(ptr);
            return 0;
        case guiCommand10:
            return onGuiCommand10() ? 1 : 0;
        case guiCommand11:
            onGuiCommand11(index);
            return 0;
        case guiCommand12:
            onGuiCommand12(index);
            return 0;
        case guiReportFaults:
            // Any nonzero value turns reports on and 0 turns them off; the answer gives the report
            // format version.
            faultReports = value != 0;
            return QN_FAULT_REPORT_VERSION;
        default:
            return 0;
    }
}

void QNGUI_base::onGuiCommand0(bool /*flag*/) {}
void QNGUI_base::close() {}
void QNGUI_base::onGuiCommand2(int32_t /*index*/, void* /*ptr*/) {}
void QNGUI_base::onGuiCommand3(void* /*ptr*/, uint32_t /*word*/, GuiIndexValue /*pair*/) {}
void QNGUI_base::onGuiCommand4(void* /*ptr*/, uint32_t /*word*/, GuiIndexValue /*pair*/) {}
void QNGUI_base::onGuiCommand5(void* /*ptr*/, uint32_t /*word*/, GuiIndexValue /*pair*/) {}
void QNGUI_base::onGuiCommand8(void* /*ptr*/) {}
void QNGUI_base::onGuiCommand9(void* /*ptr*/) {}
bool QNGUI_base::onGuiCommand10() {
    return false;
}
void QNGUI_base::onGuiCommand11(int32_t /*index*/) {}
void QNGUI_base::onGuiCommand12(int32_t /*index*/) {}
void QNGUI_base::onGuiCommand6(int32_t /*value*/, int32_t /*index*/, void* /*ptr*/) {}
void QNGUI_base::onGuiCommand7(QNGuiPin* /*pin*/) {}

void QNGUI_base::reportCaughtException(int32_t opcode, const std::exception* error) noexcept {
    // Builds no report at all unless the host asked for reports.
    if (!faultReports) {
        return;
    }
    FaultReport report{};
    report.size = static_cast<int32_t>(sizeof report);
    report.entry = faultInGuiDispatcher;
    report.code = opcode;
#if __has_include(<cxxabi.h>)
    // The type's name as the runtime holds it, mangled: demangling would allocate.
    if (const std::type_info* type = abi::__cxa_current_exception_type()) {
        report.typeName = type->name();
    }
#endif
    // Null when catch(...) stopped something other than a std::exception, so the report has no
    // message.
    report.message = error != nullptr ? error->what() : nullptr;
    callHost(guiHostFaultReport, 0, 0, &report);
}

intptr_t QNGUI_base::callHost(int32_t request, int32_t index, int32_t value, void* ptr, float opt) {
    // Passing the record's address tells the host which GUI object is asking.
    return hostCallback(&guiPlugRecord, request, index, value, ptr, opt);
}

void QNGUI_base::sendCommand8(int32_t index, int32_t value, void* ptr) {
    callHost(guiHostCommand8, index, value, ptr, 0.0f);
}

void QNGUI_base::sendCommand18(void* ptr) {
    callHost(guiHostCommand18, 0, 0, ptr, 0.0f);
}

void QNGUI_base::sendCommand19(void* ptr) {
    callHost(guiHostCommand19, 0, 0, ptr, 0.0f);
}

bool QNGUI_base::queryCommand20(void* ptr) {
    return callHost(guiHostQuery20, 0, 0, ptr, 0.0f) != 0;
}

QNGuiPin* QNGUI_base::getPin(int32_t index) noexcept {
    // An address from an earlier call now names this index and object.
    libraryPin = QNGuiPin(index, this);
    return &libraryPin;
}
