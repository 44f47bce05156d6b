#include "support/sessions/PrivateSharedMemory.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>

namespace kelto::morva::test
{
namespace
{
bool writeFile(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

// A mount namespace of the calling thread's; without the right to one, a user namespace in which
// this user is root, with a mount namespace in it.
bool enterMountNamespace()
{
    if (::unshare(CLONE_NEWNS) == 0)
        return true;
    const std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    return writeFile("/proc/self/setgroups", "deny") && writeFile("/proc/self/uid_map", "0 " + uid + " 1")
           && writeFile("/proc/self/gid_map", "0 " + gid + " 1");
}
} // namespace

bool usePrivateSharedMemory()
{
    if (!enterMountNamespace())
        return false;
    // Private first, so that the new mount never propagates back to the machine's namespace.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
           && ::mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") == 0;
}

} // namespace kelto::morva::test
