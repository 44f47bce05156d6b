// The path is resolved once into a handle that only names the file (no driver open, no FIFO
// wait); that file is examined, and only a regular file is then opened for reading through the
// handle itself, never through the path again.
#include "plugin/platform/SampleSourceFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <utility>

#include <fcntl.h>

namespace kelto::morva::platform
{

namespace
{
// The name under which the kernel reopens the file a descriptor refers to.
struct DescriptorPath
{
    explicit DescriptorPath(int fd) noexcept
    {
        constexpr char prefix[] = "/proc/self/fd/";
        std::copy(prefix, prefix + sizeof prefix - 1, text);
        std::to_chars(text + sizeof prefix - 1, text + sizeof text - 1, fd);
    }
    char text[32] {}; // the last byte stays 0
};
} // namespace

SampleSourceFile openSampleSourceFile(const char* path) noexcept
{
    SampleSourceFile file;
    const Descriptor named(::open(path, O_PATH | O_CLOEXEC));
    if (!named.valid() || ::fstat(named.fd(), &file.info) != 0)
    {
        file.error = errno;
        return file;
    }
    if (!S_ISREG(file.info.st_mode))
        return file;
    Descriptor readable(::open(DescriptorPath(named.fd()).text, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat opened {};
    if (!readable.valid() || ::fstat(readable.fd(), &opened) != 0 || !S_ISREG(opened.st_mode)
        || opened.st_dev != file.info.st_dev || opened.st_ino != file.info.st_ino)
        return file;
    file.info = opened;
    file.readable = std::move(readable);
    return file;
}

} // namespace kelto::morva::platform
