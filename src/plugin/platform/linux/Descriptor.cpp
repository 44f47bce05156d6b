/*
 * Makes the pipe with close-on-exec set atomically, so a program started meanwhile by another
 * thread inherits neither end.
 */
#include "plugin/platform/Descriptor.h"

#include <fcntl.h>

namespace kelto::morva::platform
{

Pipe makeClosingPipe() noexcept
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    return { Descriptor(fds[0]), Descriptor(fds[1]) };
}

} // namespace kelto::morva::platform
