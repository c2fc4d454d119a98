// What an instance leaves behind: plugClose deletes it together with everything it owns.
#include "realtime/module_heap.h"
#include "validate/check.h"

namespace qnhost::validate {

namespace {

constexpr size_t kFramesShown = 8;

// One instance's life with the calls a host makes: open, runs with inputs streaming and idle,
// configuration, an event of another type, close.
void liveOnce(const CheckContext& context) {
    std::unique_ptr<HostedModule> module = openInstance(context, 256);
    fillRandomInputs(*module, context);
    setAllInputs(*module, context, streaming);
    module->process(0, 256);
    module->setSampleRate(48000.0f);
    module->setBlockSize(128);
    setAllInputs(*module, context, idle);
    for (int run = 0; run < 4; ++run) {
        module->process(0, 128);
        module->advanceSampleClock(128);
    }
    EventRecord event{};
    event.type = eventType2;
    module->sendEvent(event);
    module->deliverQueuedEvents();
    module->close();
}

std::string bytes(size_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

void checkCloseReleases(const CheckContext& context) {
    // What a library sets up once, on first use, belongs to no instance: a first life is not
    // counted.
    liveOnce(context);
    realtime::openHeapLedger();
    try {
        liveOnce(context);
    } catch (...) {
        realtime::closeHeapLedger();
        throw;
    }
    const realtime::HeapLeft left = realtime::closeHeapLedger();
    if (left.blocks > 0 || left.unrecorded > 0) {
        const size_t blocks = left.blocks + left.unrecorded;
        std::string reason = "plugClose left " + std::to_string(blocks) +
                             (blocks == 1 ? " heap block" : " heap blocks") + " (" +
                             bytes(left.bytes) + (left.unrecorded > 0 ? " and more" : "") +
                             ") that the instance's calls allocated; plugClose deletes an "
                             "instance with everything it owns";
        for (const realtime::HeldBlock& block : left.shown) {
            reason += '\n';
            reason += bytes(block.size) + " allocated from:";
            for (size_t frame = 0; frame < block.stack.size() && frame < kFramesShown; ++frame) {
                reason += "\n  #" + std::to_string(frame) + " " + block.stack[frame];
            }
        }
        fail(reason);
    }
    const std::string blind = realtime::heapLedgerBlindness();
    if (!blind.empty()) {
        passWithNote("nothing seen, but qnhost cannot see " + blind);
    }
}

}  // namespace

std::vector<Check> leftoverChecks() {
    return {
        {"close-releases",
         "plugClose releases every heap block the instance's calls allocated since makeModule",
         checkCloseReleases, Level::kDefault, true},
    };
}

}  // namespace qnhost::validate
