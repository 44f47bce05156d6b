#include "plugin/SampleDecoderProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cmath>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kelto::morva
{

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int pollSliceMs = 20;
// Room for the decoder's own code, its output buffer and the codec's working memory, on top of
// the mapped input.
constexpr std::uint64_t decoderWorkingBytes = 1ull << 30;

// A started decoder: killed and reaped when dropped unless it has already been reaped.
class DecoderChild
{
public:
    DecoderChild() = default;
    DecoderChild(const DecoderChild&) = delete;
    DecoderChild& operator=(const DecoderChild&) = delete;
    ~DecoderChild()
    {
        if (output >= 0)
            ::close(output);
        if (pid > 0)
        {
            ::kill(pid, SIGKILL);
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
            {
            }
        }
    }

    bool start(int inputFd, SampleContainer container, std::uint64_t addressSpace)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, inputFd, STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t signals;
        sigemptyset(&signals);
        posix_spawnattr_setsigmask(&attributes, &signals);
        sigfillset(&signals);
        sigdelset(&signals, SIGKILL);
        sigdelset(&signals, SIGSTOP);
        posix_spawnattr_setsigdefault(&attributes, &signals);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        const std::string path = sampleDecoderExecutable().getFullPathName().toStdString();
        std::string kind = std::to_string(static_cast<int>(container));
        std::string limit = std::to_string(addressSpace);
        const char* behaviour = sampleDecoderTestBehaviour.load();
        char* argv[] = { const_cast<char*>(path.c_str()), kind.data(), limit.data(), const_cast<char*>(behaviour), nullptr };
        char* environment[] = { nullptr };
        const int failed = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environment);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (failed != 0)
        {
            pid = -1;
            ::close(fds[0]);
            return false;
        }
        output = fds[0];
        return true;
    }

    enum class Read
    {
        done,
        ended,
        timedOut,
        stopped,
        failed
    };

    // Reads exactly `size` bytes of the child's output before the deadline.
    Read read(void* destination, std::size_t size, Clock::time_point deadline, const std::function<bool()>& stop)
    {
        auto* bytes = static_cast<char*>(destination);
        while (size > 0)
        {
            if (stop())
                return Read::stopped;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return Read::timedOut;
            pollfd ready { output, POLLIN, 0 };
            const int polled = ::poll(&ready, 1, static_cast<int>(std::min<long long>(left, pollSliceMs)));
            if (polled < 0 && errno != EINTR)
                return Read::failed;
            if (polled <= 0)
                continue;
            const ssize_t n = ::read(output, bytes, std::min<std::size_t>(size, 1u << 20));
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n < 0)
                return Read::failed;
            if (n == 0)
                return Read::ended;
            bytes += n;
            size -= static_cast<std::size_t>(n);
        }
        return Read::done;
    }

    // True when the child exits with status 0 before the deadline. A host that ignores SIGCHLD or
    // reaps every child itself leaves no status to read: the output already passed every check.
    bool exitedCleanly(Clock::time_point deadline, const std::function<bool()>& stop)
    {
        while (!stop() && Clock::now() < deadline)
        {
            int status = 0;
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid)
            {
                pid = -1;
                return WIFEXITED(status) && WEXITSTATUS(status) == 0;
            }
            if (done < 0 && errno == ECHILD)
            {
                pid = -1;
                return true;
            }
            if (done < 0 && errno != EINTR)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

private:
    pid_t pid = -1;
    int output = -1;
};

// Output the decoder's own checks should never let through.
bool plausible(const SampleDecoderHeader& h, const SampleDecodeLimits& limits)
{
    return h.channels >= 1 && h.channels <= 2 && h.frames >= 1 && h.frames <= static_cast<std::uint64_t>(SampleDecodeLimits {}.maxFrames)
        && std::isfinite(h.sampleRate) && h.sampleRate >= limits.minSampleRate && h.sampleRate <= limits.maxSampleRate;
}
} // namespace

juce::File sampleDecoderExecutable()
{
    // The object that holds this code: the plug-in's shared library, or the main program, which
    // the dynamic linker names by its argv[0] (perhaps a bare name): /proc/self/exe is then exact.
    Dl_info info {};
    link_map* object = nullptr;
    void* self = reinterpret_cast<void*>(&sampleDecoderExecutable);
    if (::dladdr1(self, &info, reinterpret_cast<void**>(&object), RTLD_DL_LINKMAP) == 0 || object == nullptr)
        return {};
    const bool mainProgram = object->l_name == nullptr || object->l_name[0] == '\0';
    const juce::File binary = mainProgram ? juce::File("/proc/self/exe").getLinkedTarget()
                                          : juce::File::getCurrentWorkingDirectory().getChildFile(info.dli_fname);
    return binary.getSiblingFile(sampleDecoderExecutableName);
}

SampleDecoderOutcome runSampleDecoder(int inputFd, SampleContainer container, const SampleDecodeLimits& limits,
                                      const std::function<bool()>& shouldStop)
{
    const std::function<bool()> stop = [&] { return shouldStop && shouldStop(); };
    SampleDecoderOutcome outcome;
    struct stat input {};
    if (::fstat(inputFd, &input) != 0)
        return outcome;
    DecoderChild child;
    if (!child.start(inputFd, container, static_cast<std::uint64_t>(input.st_size) + decoderWorkingBytes))
        return outcome;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limits.decodeTimeoutMs);

    const auto unsafeOrStopped = [&](DecoderChild::Read r) {
        outcome.status = r == DecoderChild::Read::stopped ? SampleDecoderOutcome::Status::stopped
                                                          : SampleDecoderOutcome::Status::unsafe;
        return std::move(outcome);
    };
    SampleDecoderHeader header;
    if (const auto r = child.read(&header, sizeof header, deadline, stop); r != DecoderChild::Read::done)
        return unsafeOrStopped(r);
    if (header.magic != sampleDecoderMagic || header.reserved != 0)
        return outcome;
    if (header.failure != 0)
    {
        if (header.failure < static_cast<std::uint32_t>(SampleDecodeFailure::format)
            || header.failure > static_cast<std::uint32_t>(SampleDecodeFailure::incomplete))
            return outcome;
        outcome.status = SampleDecoderOutcome::Status::refused;
        outcome.failure = static_cast<SampleDecodeFailure>(header.failure);
        return outcome;
    }
    if (!plausible(header, limits))
        return outcome;
    if (header.frames > static_cast<std::uint64_t>(limits.maxFrames))
    {
        outcome.status = SampleDecoderOutcome::Status::refused; // within the decoder's limit, not the caller's
        outcome.failure = SampleDecodeFailure::frames;
        return outcome;
    }

    const int channels = static_cast<int>(header.channels);
    const int frames = static_cast<int>(header.frames);
    try
    {
        outcome.buffer.setSize(channels, frames, false, false, false);
    }
    catch (...)
    {
        return outcome;
    }
    for (int c = 0; c < channels; ++c)
        if (const auto r = child.read(outcome.buffer.getWritePointer(c), sizeof(float) * static_cast<std::size_t>(frames),
                                      deadline, stop);
            r != DecoderChild::Read::done)
            return unsafeOrStopped(r);
    char extra = 0;
    if (const auto r = child.read(&extra, 1, deadline, stop); r != DecoderChild::Read::ended)
        return unsafeOrStopped(r == DecoderChild::Read::done ? DecoderChild::Read::failed : r);
    if (!child.exitedCleanly(deadline, stop))
        return unsafeOrStopped(stop() ? DecoderChild::Read::stopped : DecoderChild::Read::failed);
    outcome.status = SampleDecoderOutcome::Status::decoded;
    outcome.sampleRate = header.sampleRate;
    return outcome;
}

} // namespace kelto::morva
