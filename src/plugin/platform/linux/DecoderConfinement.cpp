// No new privileges, then a seccomp allow-list written as a classic BPF program: the architecture
// must be this build's, and the call one of the few the decoding needs; anything else kills the
// process. Sanitizer runtimes make calls of their own (leak checks, reports), so a sanitized
// decoder keeps only the first step.
#include "plugin/platform/DecoderConfinement.h"
#include "plugin/platform/SanitizedBuild.h"

#include <cerrno>
#include <cstddef>
#include <vector>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

namespace kelto::morva::platform
{

namespace
{
#if defined(__x86_64__)
constexpr std::uint32_t filteredArchitecture = sanitizedBuild ? 0 : AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t filteredArchitecture = sanitizedBuild ? 0 : AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t filteredArchitecture = 0; // no filter for this build
#endif

#ifdef SECCOMP_RET_KILL_PROCESS
constexpr std::uint32_t refuse = SECCOMP_RET_KILL_PROCESS;
#else
constexpr std::uint32_t refuse = SECCOMP_RET_KILL;
#endif

// What the decoding does once its input is mapped: memory, reading, writing its output, the
// clock, the machine's memory size (the C library's sort asks for it), signal returns and exiting.
constexpr long allowedCalls[] = {
    SYS_read, SYS_write, SYS_readv, SYS_writev, SYS_lseek, SYS_close, SYS_fstat, SYS_newfstatat,
    SYS_mmap, SYS_munmap, SYS_mremap, SYS_mprotect, SYS_madvise, SYS_brk,
    SYS_futex, SYS_clock_gettime, SYS_clock_nanosleep, SYS_nanosleep, SYS_sched_yield,
    SYS_sysinfo, SYS_getpid, SYS_gettid, SYS_rt_sigprocmask, SYS_rt_sigreturn, SYS_exit, SYS_exit_group,
};

std::vector<sock_filter> allowList()
{
    std::vector<sock_filter> program {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, filteredArchitecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, refuse),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
#ifdef __x86_64__
    // The x32 calls share this architecture's tag and are told apart by one bit of the number.
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, __X32_SYSCALL_BIT, 0, 1));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, refuse));
#endif
    for (const long call : allowedCalls)
    {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, 1));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, refuse));
    return program;
}
} // namespace

bool decoderSystemCallFilterAvailable() noexcept
{
    return filteredArchitecture != 0 && (::prctl(PR_GET_SECCOMP, 0, 0, 0, 0) >= 0 || errno != EINVAL);
}

bool confineDecoderToItsDescriptors() noexcept
{
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || filteredArchitecture == 0)
        return false;
    try
    {
        std::vector<sock_filter> program = allowList();
        const sock_fprog filter { static_cast<unsigned short>(program.size()), program.data() };
        return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0) == 0;
    }
    catch (...)
    {
        return false;
    }
}

} // namespace kelto::morva::platform
