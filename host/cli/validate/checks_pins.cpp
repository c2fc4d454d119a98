// Pin descriptions and the open step.
#include <algorithm>
#include <climits>
#include <cstring>

#include "validate/check.h"

namespace qnhost::validate {

namespace {

// Every byte of the record is set to this value before each call, so a call that refuses an index
// and then leaves a byte different from it has written into the record.
constexpr unsigned char kPattern = 0x5A;

// Asks for indices 0, 1, 2 and so on until the first refusal. It then probes indices past the end,
// negative indices and the int extremes, and each of these must be refused without a write. Last,
// it asks again and requires the same name pointers.
void checkPinDescriptions(const CheckContext& context) {
    std::unique_ptr<HostedModule> module = context.session.makeInstance();
    PinProperties record;
    // Compares every byte of the record, padding included. Any byte the module changed counts as a
    // write.
    const auto untouched = [&record] {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
        for (size_t i = 0; i < sizeof record; ++i) {
            if (bytes[i] != kPattern) {
                return false;
            }
        }
        return true;
    };
    std::vector<const char*> names;
    int32_t count = 0;
    // Here count is the index being asked. At the first refusal it equals the number of pins
    // described: if indices 0 to 3 are accepted and 4 is refused, count is 4.
    for (;; ++count) {
        std::memset(&record, kPattern, sizeof record);
        if (!module->getPinProperties(count, record)) {
            require(untouched(),
                    "a refused index (" + std::to_string(count) + ") wrote into the record");
            break;
        }
        // This runs only after an index is accepted, so a module that never refuses stops here
        // instead of looping on.
        require(count < kMostPinDescriptions,
                "describes more than " + std::to_string(kMostPinDescriptions) + " pins");
        const std::string which = "pin " + std::to_string(count);
        require(record.name != nullptr, which + " has no name");
        require(record.direction == pinInput || record.direction == pinOutput,
                which + " has direction " + std::to_string(record.direction));
        names.push_back(record.name);
    }
    require(count > 0, "describes no pins");
    // Index count itself was already refused inside the loop. These indices cover the next one,
    // one far beyond, negatives, and both int limits.
    for (const int32_t index : {count + 1, count + 100, -1, -2, INT_MIN, INT_MAX}) {
        std::memset(&record, kPattern, sizeof record);
        require(!module->getPinProperties(index, record),
                "index " + std::to_string(index) + " is described (numbering has a gap beyond " +
                    std::to_string(count - 1) + ")");
        require(untouched(), "refused index " + std::to_string(index) + " wrote into the record");
    }
    // Asking again gives the same descriptions.
    for (int32_t index = 0; index < count; ++index) {
        // The return value is not checked. The names are compared as pointers, so a module that
        // builds a new string on each call fails even when the text is the same.
        PinProperties again{};
        module->getPinProperties(index, again);
        require(again.name == names[static_cast<size_t>(index)],
                "pin " + std::to_string(index) + " is described differently the second time");
    }
}

// What a host reads from the pin table's texts: each input's default text as a value of its
// pin (the same reading qnhost process and qn use), and each name as that one pin.
void checkPinTexts(const CheckContext& context) {
    // Called for its failure alone; the result is thrown away.
    context.inputs();  // a module without a pin table fails here, with the reason
    std::vector<std::string> faults;
    for (const PinInfo& pin : context.session.pins()) {
        if (std::optional<std::string> fault = PluginSession::defaultTextFault(pin)) {
            faults.push_back(std::move(*fault));
        }
        std::optional<std::string> fault = context.session.nameFault(pin);
        // A name fault is added only when that text is not already listed, so one clash reported
        // for several pins appears once. Default-text faults are not deduplicated.
        if (fault && std::find(faults.begin(), faults.end(), *fault) == faults.end()) {
            faults.push_back(std::move(*fault));
        }
    }
    if (faults.empty()) {
        return;
    }
    std::string reason =
        "an input's default text reads as a value of its pin (a stream input's as a finite "
        "number of volts within 1e6 either way) and each pin's name names that pin alone:";
    for (const std::string& fault : faults) {
        reason += "\n" + fault;
    }
    fail(reason);
}

void checkOpen(const CheckContext& context) {
    std::unique_ptr<HostedModule> module = context.session.makeInstance();
    const PlugProcessEntry before = module->record()->process;
    module->describePins();
    module->setRecording(true);
    // The requests are cleared after describePins, so only the requests made by open() are judged.
    module->clearRequests();
    module->open();
    const std::vector<Request>& requests = module->requests();
    require(!requests.empty(), "plugOpen makes no request (it should ask hostPinCount)");
    // The base's open() asks the count to build the pins; a derived open() that forgets to
    // call it first is the usual cause, so the message says it in those terms too.
    require(requests.front().code == hostPinCount,
            "plugOpen's first request is " + std::to_string(requests.front().code) +
                ", expected hostPinCount (14); a module built on QNModule_base calls the base "
                "open() first (it builds the pins)");
    // Keeps the index of the last hostProcessChanged request. The first request was just required
    // to be hostPinCount, so a value of 0 means no announcement was made.
    size_t changed = 0;
    for (size_t i = 1; i < requests.size(); ++i) {
        if (requests[i].code == hostProcessChanged) {
            changed = i;
        }
    }
    require(changed != 0, "plugOpen does not announce its process function (hostProcessChanged)");
    // The process entry read before open() must have been replaced by a new, non-null one.
    require(module->record()->process != before && module->record()->process != nullptr,
            "hostProcessChanged was sent but the record's process entry did not change");
}

}  // namespace

// Each entry gives the check's name, its one-line summary and the function that runs it.
std::vector<Check> pinChecks() {
    return {
        {"pin-descriptions", "numbered without gaps, refused beyond, silent when refused",
         checkPinDescriptions},
        {"pin-texts",
         "each input's default text reads as a value of its pin; no two pins share a name",
         checkPinTexts},
        {"open", "plugOpen asks the pin count, then announces its process function", checkOpen},
    };
}

}  // namespace qnhost::validate
