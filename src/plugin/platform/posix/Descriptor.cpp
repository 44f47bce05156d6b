/*
 * Makes the pipe, then marks each end close-on-exec in a separate step.
 */
#include "plugin/platform/Descriptor.h"

#include <fcntl.h>

namespace kelto::morva::platform
{

Pipe makeClosingPipe() noexcept
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    // Owned before the fcntl calls, so a failure there closes both ends on return.
    Pipe pipe { Descriptor(fds[0]), Descriptor(fds[1]) };
    if (::fcntl(fds[0], F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(fds[1], F_SETFD, FD_CLOEXEC) != 0)
        return {};
    return pipe;
}

} // namespace kelto::morva::platform
