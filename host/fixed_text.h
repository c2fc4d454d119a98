// Text built in a caller's buffer without allocating, taking a lock, reading the locale or
// throwing, so that a signal handler may build a message too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qnhost {

class FixedText {
  public:
    // Writes into `buffer`, which must hold at least one character and outlive the text. The
    // text is always terminated; what does not fit is dropped.
    explicit FixedText(std::span<char> buffer) noexcept;

    FixedText& operator<<(const char* part) noexcept;
    // In decimal.
    FixedText& operator<<(int64_t number) noexcept;
    // In hexadecimal, lower case, without a prefix.
    FixedText& appendHex(uint64_t number) noexcept;

    const char* c_str() const noexcept { return buffer.data(); }
    size_t size() const noexcept { return length; }

  private:
    std::span<char> buffer;
    size_t length = 0;
};

}  // namespace qnhost
