// The path is resolved once into a handle that only names the file (no driver open, no FIFO
// wait); that file is examined, and only a regular file is then opened for reading through the
// handle itself, never through the path again. A path beneath a folder is resolved by openat2.
#include "plugin/platform/SampleSourceFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <utility>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif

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

// Examines the file a path-only handle names and opens it for reading when it is a regular file.
SampleSourceFile examineNamed(const Descriptor& named) noexcept
{
    SampleSourceFile file;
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
} // namespace

SampleSourceFile openSampleSourceFile(const char* path) noexcept
{
    return examineNamed(Descriptor(::open(path, O_PATH | O_CLOEXEC)));
}

SampleSourceFile openSampleSourceFileBeneath(const char* folder, const char* relative) noexcept
{
#if defined(SYS_openat2) && __has_include(<linux/openat2.h>)
    const Descriptor base(::open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!base.valid())
    {
        SampleSourceFile file;
        file.error = errno;
        return file;
    }
    open_how how {};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, base.fd(), relative, &how, sizeof how);
    // A kernel before 5.6, or a sandbox that filters the call, leaves the checked real path.
    if (!(fd < 0 && (errno == ENOSYS || errno == EPERM)))
        return examineNamed(Descriptor(static_cast<int>(fd)));
#endif
    return openCheckedBeneath(folder, relative);
}

} // namespace kelto::morva::platform
