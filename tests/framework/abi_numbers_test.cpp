// Every number the host and a module exchange, against the numbers of the host interface
// itself rather than the header the framework is built from: a code renumbered in the header
// would otherwise pass every other test while no real host understood it.
#include <gtest/gtest.h>

#include <cstdint>

#include <qn/abi.h>

namespace {

struct Number {
    const char* name;
    int64_t value;     // as this build defines it
    int64_t expected;  // as the host interface fixes it
};

const Number kNumbers[] = {
    // HostRequest
    {"hostPinStatus", hostPinStatus, 0},
    {"hostPinQuery", hostPinQuery, 1},
    {"hostSampleClock", hostSampleClock, 3},
    {"hostPinSend", hostPinSend, 4},
    {"hostPinBuffer", hostPinBuffer, 7},
    {"hostPinBufferClock", hostPinBufferClock, 8},
    {"hostSleep", hostSleep, 10},
    {"hostPinCount", hostPinCount, 14},
    {"hostAddEvent", hostAddEvent, 19},
    {"hostProcessChanged", hostProcessChanged, 22},
    // PlugOpcode
    {"plugOpen", plugOpen, 0},
    {"plugClose", plugClose, 1},
    {"plugSetSampleRate", plugSetSampleRate, 2},
    {"plugSetBlockSize", plugSetBlockSize, 3},
    {"plugGetPinProperties", plugGetPinProperties, 6},
    {"plugCommand8", plugCommand8, 8},
    {"plugCommand12", plugCommand12, 12},
    {"plugGetProcessInfo", plugGetProcessInfo, 13},
    // EventType
    {"eventPinStatus", eventPinStatus, 0},
    {"eventType2", eventType2, 2},
    {"eventCall", eventCall, 21},
    // PinDirection
    {"pinInput", pinInput, 0},
    {"pinOutput", pinOutput, 1},
    // PinDatatype
    {"int16Value", int16Value, 0},
    {"byteValue", byteValue, 4},
    {"sampleStream", sampleStream, 5},
    {"floatValue", floatValue, 6},
    {"int32Value", int32Value, 8},
    // PinFlags
    {"pinRepeatLast", pinRepeatLast, 0x8},
    {"pinNotInModule", pinNotInModule, 0x400},
    {"pinAlsoInModule", pinAlsoInModule, 0x8000},
    // PlugState
    {"idle", idle, 0},
    {"oneShot", oneShot, 1},
    {"streaming", streaming, 2},
    // Records and exports
    {"frameworkVersion", QN_FRAMEWORK_VERSION, 2230},
    {"makeModule object kind", QN_OBJECT_KIND_MODULE, 1},
    {"PlugRecord magic", QN_PLUG_MAGIC, 0x514E504C},
    {"PlugRecord version", QN_PLUG_VERSION, 1},
    {"CallDescriptor size", QN_CALL_DESCRIPTOR_SIZE, 16},
    // The fault-report extension, as docs/hosting.md fixes it: codes outside the host
    // interface's tables, which a host that knows nothing of them never sends.
    {"plugReportFaults", plugReportFaults, 0x514E4601},
    {"hostFaultReport", hostFaultReport, 0x514E4602},
    {"guiReportFaults", guiReportFaults, 0x514E4601},
    {"guiHostFaultReport", guiHostFaultReport, 0x514E4602},
    {"fault report version", QN_FAULT_REPORT_VERSION, 1},
    {"faultInDispatcher", faultInDispatcher, 1},
    {"faultInProcess", faultInProcess, 2},
    {"faultInEvent", faultInEvent, 3},
    {"faultInGuiDispatcher", faultInGuiDispatcher, 4},
};

TEST(AbiNumbers, EveryCodeIsTheHostInterfacesNumber) {
    for (const Number& number : kNumbers) {
        EXPECT_EQ(number.value, number.expected) << number.name;
    }
}

}  // namespace
