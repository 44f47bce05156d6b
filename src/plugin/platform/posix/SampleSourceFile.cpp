// The path is opened once, non-blocking (a FIFO does not wait for a writer), and the opened handle
// is examined; anything but a regular file is closed again unread. Opening a device node reaches
// its driver here: this layer has no way to name a file without opening it.
#include "plugin/platform/SampleSourceFile.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>

namespace kelto::morva::platform
{

SampleSourceFile openSampleSourceFile(const char* path) noexcept
{
    SampleSourceFile file;
    Descriptor opened(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!opened.valid() || ::fstat(opened.fd(), &file.info) != 0)
    {
        file.error = errno;
        return file;
    }
    if (S_ISREG(file.info.st_mode))
        file.readable = std::move(opened);
    return file;
}

SampleSourceFile openSampleSourceFileBeneath(const char* folder, const char* relative) noexcept
{
    return openCheckedBeneath(folder, relative);
}

} // namespace kelto::morva::platform
