// MORVA_SANITIZED is 1 in a build under AddressSanitizer or ThreadSanitizer (gcc or clang): their
// runtimes intercept allocation and locking themselves, so counting tests do not count there.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MORVA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MORVA_SANITIZED 1
#endif
#endif
#ifndef MORVA_SANITIZED
#define MORVA_SANITIZED 0
#endif
