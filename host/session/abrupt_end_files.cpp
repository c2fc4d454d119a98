/*
 * Tracks up to 16 file names in atomic slots without locks. Registering claims the first empty
 * slot with a compare-exchange, and a name that finds the table full is dropped silently. Names
 * are matched by pointer, not by text.
 */
#include "session/abrupt_end_files.h"

#include <array>
#include <atomic>

#include "session/abrupt_end.h"

namespace qnhost::platform {

namespace {

std::array<std::atomic<const char*>, 16> trackedFiles{};

}  // namespace

void removeOnAbruptEnd(const char* path) noexcept {
    for (std::atomic<const char*>& file : trackedFiles) {
        const char* empty = nullptr;
        if (file.compare_exchange_strong(empty, path)) {
            return;
        }
    }
}

void forgetOnAbruptEnd(const char* path) noexcept {
    for (std::atomic<const char*>& file : trackedFiles) {
        const char* expected = path;
        file.compare_exchange_strong(expected, nullptr);
    }
    forgetPlatformFileState(path);
}

void removeTrackedFiles(RemoveFile remove) noexcept {
    for (std::atomic<const char*>& file : trackedFiles) {
        // exchange takes each name out before removing it, so two threads removing at once never
        // remove one file twice.
        if (const char* path = file.exchange(nullptr)) {
            remove(path);
        }
    }
}

}  // namespace qnhost::platform
