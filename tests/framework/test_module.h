// A module for framework tests: describes whatever pins a test gives it and records every
// virtual operation the framework calls, in order.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <qn/QNModule_base.h>
#include "hosted_module.h"

namespace qntest {

// One logged virtual call: the operation's name and its integer arguments widened to intptr_t. The
// defaulted equality lets a test compare a whole log against an expected vector with one
// EXPECT_EQ.
struct Call {
    std::string name;
    std::vector<intptr_t> args;
    friend bool operator==(const Call&, const Call&) = default;
};

// Calls of modules that are already deleted still need a home.
inline std::vector<Call>& callLog() {
    // A function-local static, so there is one log for every TestModule in the process and it
    // outlives each instance; that is how the destructor's entry stays readable. Fixture clears it
    // after each construction.
    static std::vector<Call> log;
    return log;
}

// Each override appends to callLog before doing anything else, so a test can check the order in
// which the framework calls them. open, setSampleRate and setBlockSize then forward to
// QNModule_base; close only logs and does not call the base.
class TestModule : public QNModule_base {
  public:
    using QNModule_base::QNModule_base;
    // Logging here lets a test see exactly when the framework deletes the instance, for example
    // after a close request.
    ~TestModule() override { callLog().push_back({"destructor", {}}); }

    void onPlugStateChange(QNPin& pin) override {
        // Logs the pin's index and status exactly as the framework passes them, with no
        // interpretation.
        callLog().push_back({"onPlugStateChange", {pin.getIndex(), pin.getStatus()}});
    }
    void open() override {
        callLog().push_back({"open", {}});
        QNModule_base::open();
    }
    void close() override { callLog().push_back({"close", {}}); }
    void setSampleRate(float rate) override {
        // The bits, so that any rate, NaN included, can be logged.
        callLog().push_back(
            {"setSampleRate", {static_cast<intptr_t>(std::bit_cast<uint32_t>(rate))}});
        QNModule_base::setSampleRate(rate);
    }
    void setBlockSize(int32_t size) override {
        callLog().push_back({"setBlockSize", {size}});
        QNModule_base::setBlockSize(size);
    }
    // Records the index and a copy of the incoming record before checking anything, so even
    // refused indices show what the framework passed. A negative index or one at or past
    // descriptions.size() returns false and leaves the record as it was; otherwise only the five
    // listed fields are overwritten.
    bool getPinProperties(int32_t index, PinProperties* properties) override {
        fetched.push_back(index);
        seenRecords.push_back(*properties);
        // The negative check must come first: a negative index cast to size_t would become huge
        // rather than fail the bound.
        if (index < 0 || static_cast<size_t>(index) >= descriptions.size()) {
            return false;
        }
        const PinProperties& description = descriptions[static_cast<size_t>(index)];
        properties->variable = description.variable;
        properties->direction = description.direction;
        properties->datatype = description.datatype;
        properties->name = description.name;
        properties->flags = description.flags;
        return true;
    }
    void onCommand8() override { callLog().push_back({"onCommand8", {}}); }
    void onCommand8Index(int32_t index) override {
        callLog().push_back({"onCommand8Index", {index}});
    }
    void handleEventType2(int32_t timeStamp, int32_t value, int16_t shortValue) override {
        callLog().push_back({"handleEventType2", {timeStamp, value, shortValue}});
    }
    void onCommand12(int32_t value, int32_t index, void* ptr) override {
        callLog().push_back({"onCommand12", {value, index, reinterpret_cast<intptr_t>(ptr)}});
    }
    // Not an override; only the runs vector records it, not callLog.
    void run(int32_t bufferOffset, int32_t sampleCount) {
        runs.push_back({bufferOffset, sampleCount});
    }
    void scheduledOperation() { callLog().push_back({"scheduledOperation", {}}); }

    std::vector<PinProperties> descriptions;
    std::vector<int32_t> fetched;                   // indices getPinProperties was asked for
    std::vector<PinProperties> seenRecords;         // the records as they arrived
    // Eight slots that descriptions can point their variable at, so a test gives the framework
    // real addresses.
    float* variables[8] = {};                       // module variables for descriptions
    std::vector<std::pair<int32_t, int32_t>> runs;  // process runs received
};

// Has the module entry's signature but ignores index and kind: every call builds a new TestModule
// and hands back the record embedded in it.
inline QN_CDECL PlugRecord* makeTestModule(int32_t /*index*/, int32_t /*kind*/,
                                           HostCallback callback, void* hostHandle) {
    return (new TestModule(callback, hostHandle))->getPlugRecord();
}

// A recording host around a fresh TestModule.
struct Fixture {
    // The default path asks the host to record every request the module makes.
    Fixture() : Fixture(recordingOptions()) {}
    static qnhost::HostOptions recordingOptions() {
        qnhost::HostOptions options;
        options.record = true;
        return options;
    }
    // The TestModule is recovered from the record's object pointer. The log is cleared in the
    // body, which runs after the host exists, so anything logged during creation or by earlier
    // tests is dropped.
    explicit Fixture(qnhost::HostOptions options)
        : host(qnhost::HostedModule::create(&makeTestModule, options)),
          module(static_cast<TestModule*>(QNModule_base::fromObject(host->record()->object))) {
        callLog().clear();
    }
    std::unique_ptr<qnhost::HostedModule> host;
    TestModule* module;
};

// Starts from a value-initialised record, so direction and every unset field are zero; name is
// always "pin".
inline PinProperties description(int32_t datatype, void* variable = nullptr, uint32_t flags = 0) {
    PinProperties properties{};
    properties.datatype = datatype;
    properties.variable = variable;
    properties.flags = flags;
    properties.name = "pin";
    return properties;
}

// Every argument left out is 0, null or 0.0, matching what a request with no arguments records.
inline qnhost::Request request(int32_t code, int32_t index = 0, int32_t value = 0, intptr_t ptr = 0,
                               float opt = 0.0f) {
    return qnhost::Request{code, index, value, ptr, opt};
}

}  // namespace qntest
