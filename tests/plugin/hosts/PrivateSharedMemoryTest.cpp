// A test's own /dev/shm: empty for the process that asked and its children, and nothing made there
// reaches the machine's /dev/shm, which stays mounted as it was.
#include "support/sessions/PrivateSharedMemory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace kelto::morva::test
{
namespace
{
namespace fs = std::filesystem;

// In a child: 0 when it has a /dev/shm of its own, empty, in which it makes `probe`; 1 when it
// could not have one; 2 when the one it has was not empty or took no file.
int childMakesProbe(const fs::path& probe)
{
    if (!usePrivateSharedMemory())
        return 1;
    std::error_code error;
    if (!fs::is_empty("/dev/shm", error) || error)
        return 2;
    const int fd = ::creat(probe.c_str(), 0600);
    return fd >= 0 && ::close(fd) == 0 ? 0 : 2;
}

TEST(PrivateSharedMemory, IsEmptyForItsProcessAndLeavesTheMachinesUntouched)
{
    const fs::path probe = "/dev/shm/morva-private-probe-" + std::to_string(::getpid());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(childMakesProbe(probe));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 1)
        GTEST_SKIP() << "this machine allows no mount namespace";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(probe));
    // The machine's /dev/shm is still the one this process sees: a file made here is there.
    const fs::path own = probe.string() + "-own";
    const int fd = ::creat(own.c_str(), 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_TRUE(fs::exists(own));
    fs::remove(own);
}

} // namespace
} // namespace kelto::morva::test
