/*
 * Lowers the calling process's own resource limits.
 */
#include "plugin/platform/DecoderConfinement.h"

#include <sys/resource.h>

namespace kelto::morva::platform
{

namespace
{
constexpr rlim_t cpuSeconds = 60;

void limit(int resource, rlim_t value) noexcept
{
    // Soft and hard limit are equal, so an unprivileged process cannot raise them again.
    const rlimit both { value, value };
    ::setrlimit(resource, &both);
}
} // namespace

void limitDecoderResources(std::uint64_t addressSpaceBytes) noexcept
{
    if (addressSpaceBytes > 0)
        limit(RLIMIT_AS, static_cast<rlim_t>(addressSpaceBytes));
    // Counts processor time, so waiting for input uses none of it.
    limit(RLIMIT_CPU, cpuSeconds);
    limit(RLIMIT_CORE, 0);
    limit(RLIMIT_FSIZE, 0);
}

} // namespace kelto::morva::platform
