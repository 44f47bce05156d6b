// Whether this code is built with AddressSanitizer or ThreadSanitizer, whose runtimes reserve
// terabytes of shadow address space at start-up and make system calls of their own.
#pragma once

namespace kelto::morva::platform
{

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool sanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool sanitizedBuild = true;
#else
inline constexpr bool sanitizedBuild = false;
#endif
#else
inline constexpr bool sanitizedBuild = false;
#endif

} // namespace kelto::morva::platform
