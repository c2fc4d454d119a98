// QN_UNDER_ASAN is 1 in builds under AddressSanitizer, whose allocator keeps its own books.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define QN_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QN_UNDER_ASAN 1
#endif
#endif
#ifndef QN_UNDER_ASAN
#define QN_UNDER_ASAN 0
#endif
