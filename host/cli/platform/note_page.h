// The page of memory a child process shares with its parent for its latest note: what it is
// doing now, read by the parent once the child has ended, however it ended. Writing a note is
// a copy into memory, no system call, so a child may note every one of hundreds of thousands
// of short calls (a pipe message each cost a round trip through Wine's server). The child
// writes into the slot that is not current and then makes it current: a child ended in the
// middle of a write leaves its last whole note.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qnhost::platform {

// Laid out by both processes from zeroed memory: no constructor runs on it.
struct NotePage {
    static constexpr size_t kRoom = 1000;  // a longer note keeps its start

    uint32_t current;  // the slot of the latest whole note
    uint32_t lengths[2];
    char texts[2][kRoom];

    void write(std::string_view text) noexcept {
        std::atomic_ref<uint32_t> published(current);
        const uint32_t slot = 1u - (published.load(std::memory_order_relaxed) & 1u);
        const size_t length = std::min(text.size(), kRoom);
        std::memcpy(texts[slot], text.data(), length);
        lengths[slot] = static_cast<uint32_t>(length);
        published.store(slot, std::memory_order_release);
    }

    std::string read() {
        const uint32_t slot = std::atomic_ref<uint32_t>(current).load(std::memory_order_acquire);
        const size_t length = std::min<size_t>(lengths[slot & 1u], kRoom);
        return std::string(texts[slot & 1u], length);
    }
};

static_assert(std::atomic_ref<uint32_t>::is_always_lock_free,
              "the note's slot number is shared between processes");

}  // namespace qnhost::platform
