// Without a system-call filter the decoder can only shed the descriptors it inherited.
#include "plugin/platform/DecoderConfinement.h"

#include <algorithm>

#include <sys/resource.h>
#include <unistd.h>

namespace kelto::morva::platform
{

namespace
{
constexpr rlim_t mostDescriptorsClosed = 1 << 16;
}

bool confineDecoderToItsDescriptors() noexcept
{
    rlimit open {};
    const rlim_t end = ::getrlimit(RLIMIT_NOFILE, &open) == 0 ? std::min(open.rlim_cur, mostDescriptorsClosed)
                                                               : mostDescriptorsClosed;
    for (rlim_t fd = STDERR_FILENO + 1; fd < end; ++fd)
        ::close(static_cast<int>(fd));
    return false;
}

bool decoderSystemCallFilterAvailable() noexcept
{
    return false;
}

} // namespace kelto::morva::platform
