// The three C entries of every PlugRecord. Each recovers the object and makes one virtual
// call; nothing thrown by module code crosses into the host. An exception stopped here is
// reported to a host that asked for fault reports (<qn/fault_report.h>).
#include <qn/QNModule_base.h>

#include <typeinfo>
#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#endif

void QNModule_base::reportCaughtException(int32_t entry, int32_t code,
                                          const std::exception* error) noexcept {
    if (!faultReports) {
        return;
    }
    FaultReport report{};
    report.size = static_cast<int32_t>(sizeof report);
    report.entry = entry;
    report.code = code;
#if __has_include(<cxxabi.h>)
    // The type's name as the runtime holds it, mangled: demangling would allocate.
    if (const std::type_info* type = abi::__cxa_current_exception_type()) {
        report.typeName = type->name();
    }
#endif
    report.message = error != nullptr ? error->what() : nullptr;
    callHost(hostFaultReport, 0, 0, &report);
}

void qn::reportCaughtException(void* object, int32_t entry, int32_t code,
                               const std::exception* error) noexcept {
    QNModule_base::fromObject(object)->reportCaughtException(entry, code, error);
}

extern "C" {

QN_ENTRY_ALIGN void QN_CDECL emptyProcess(void* /*object*/, int32_t /*bufferOffset*/,
                                          int32_t /*sampleCount*/) {}

QN_ENTRY_ALIGN intptr_t QN_CDECL dispatcherEntry(PlugRecord* record, int32_t opcode, int32_t index,
                                                 int32_t value, void* ptr, float opt) {
    if (record == nullptr || record->object == nullptr) {
        return 0;
    }
    QNModule_base* const module = QNModule_base::fromObject(record->object);
    try {
        return module->dispatch(opcode, index, value, ptr, opt);
    } catch (const std::exception& error) {
        module->reportCaughtException(faultInDispatcher, opcode, &error);
    } catch (...) {
        module->reportCaughtException(faultInDispatcher, opcode, nullptr);
    }
    return 0;
}

QN_ENTRY_ALIGN void QN_CDECL eventEntry(void* object, const EventRecord* event) {
    if (object == nullptr) {
        return;
    }
    QNModule_base* const module = QNModule_base::fromObject(object);
    const int32_t type = event != nullptr ? event->type : 0;
    try {
        module->handleEvent(event);
    } catch (const std::exception& error) {
        module->reportCaughtException(faultInEvent, type, &error);
    } catch (...) {
        module->reportCaughtException(faultInEvent, type, nullptr);
    }
}

}  // extern "C"
