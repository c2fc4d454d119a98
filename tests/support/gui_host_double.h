// The host side of a GUI object under test, for the GUI tests and the GUI fuzzer alike: a
// GuiHostCallback that records every request with its exact arguments and answers through
// `respond`, which may act on the request's ptr as a host would. The GUI object finds its host
// through the host handle it was made with.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <qn/gui_plug_record.h>

namespace qntest {

struct GuiRequest {
    GuiPlugRecord* record = nullptr;
    int32_t code = 0;
    int32_t index = 0;
    int32_t value = 0;
    void* ptr = nullptr;
    float opt = 0.0f;

    bool operator==(const GuiRequest&) const = default;
};

struct RecordingGuiHost {
    std::vector<GuiRequest> requests;
    std::function<intptr_t(const GuiRequest&)> respond = [](const GuiRequest&) {
        return intptr_t{0};
    };

    // The callback to make a GUI object with, together with this host as its handle.
    static intptr_t QN_CDECL callback(GuiPlugRecord* record, int32_t request, int32_t index,
                                      int32_t value, void* ptr, float opt) {
        auto* host = static_cast<RecordingGuiHost*>(record->hostHandle);
        const GuiRequest made{record, request, index, value, ptr, opt};
        host->requests.push_back(made);
        return host->respond(made);
    }
};

}  // namespace qntest
