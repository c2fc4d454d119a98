// What a process has taken from its C runtime and its operating system, read so that a
// library that leaves something behind at every load shows up after a few hundred loads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#if defined(_WIN32)
#include <malloc.h>
#include <windows.h>
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

#include "under_asan.h"

namespace churntest {

// Bytes in blocks of the C runtime's heap that are handed out and not yet taken back. On
// Windows the heap is walked block by block; with glibc its own statistics count them. Nothing
// to compare elsewhere, or under ASan, whose allocator keeps its own books (LeakSanitizer
// checks there).
inline std::optional<size_t> heapInUse() {
#if defined(_WIN32)
    size_t used = 0;
    _HEAPINFO block{};
    int status = _HEAPOK;
    while ((status = _heapwalk(&block)) == _HEAPOK) {
        if (block._useflag == _USEDENTRY) {
            used += block._size;
        }
    }
    // A walk that stops anywhere but the end read a damaged heap: no figure to trust.
    if (status != _HEAPEND && status != _HEAPEMPTY) {
        return std::nullopt;
    }
    return used;
#elif defined(__GLIBC__) && !QN_UNDER_ASAN
    return mallinfo2().uordblks;
#else
    return std::nullopt;
#endif
}

// The thread-local slot the system would hand out next. A library that allocates one at load
// and keeps it makes this number grow by one per load, until no slot is left for anyone.
inline std::optional<uint32_t> nextThreadLocalSlot() {
#if defined(_WIN32)
    const DWORD slot = TlsAlloc();
    if (slot == TLS_OUT_OF_INDEXES) {
        return std::nullopt;
    }
    TlsFree(slot);
    return static_cast<uint32_t>(slot);
#else
    return std::nullopt;
#endif
}

}  // namespace churntest
