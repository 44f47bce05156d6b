/*
 * Runs the decoder as a child process, with the sample file as its standard input and a pipe as
 * its standard output, and reads back a header followed by raw float samples. runSampleDecoder
 * checks the header before it uses a size from it, reserves memory, reads the channels, and
 * accepts the result only after the end of output and a clean exit. One deadline covers the reads
 * and the exit. Whichever way it returns, DecoderChild's destructor kills and reaps a decoder that
 * has not been reaped.
 */
#include "plugin/SampleDecoderProcess.h"

#include "plugin/SharedSampleStore.h"
#include "plugin/platform/BinaryLocation.h"
#include "plugin/platform/Descriptor.h"
#include "plugin/platform/DecoderSpawn.h"
#include "plugin/platform/SampleInputFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cmath>
#include <string>
#include <thread>
#include <utility>

#include <fcntl.h>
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
// Longest single wait in poll, and so about how late a stop is noticed while the pipe is quiet.
constexpr int pollSliceMs = 20;
// Room for the decoder's own code, its output buffer and the codec's working memory, on top of
// the mapped input.
constexpr std::uint64_t decoderWorkingBytes = 1ull << 30;

// posix_spawn's attributes and file actions for one decoder, destroyed when dropped.
struct SpawnSetup
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

    SpawnSetup(int inputFd, int outputFd)
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, inputFd, STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        // File actions run in the order they were added, so this comes after both descriptors have
        // been duplicated.
        platform::closeInheritedDescriptors(actions);
        posix_spawnattr_init(&attributes);
        sigset_t signals;
        // A spawned process inherits the host's blocked and ignored signals; the empty mask and
        // the default actions undo both. SIGKILL and SIGSTOP are left out below because their
        // action cannot be changed.
        sigemptyset(&signals);
        posix_spawnattr_setsigmask(&attributes, &signals);
        sigfillset(&signals);
        sigdelset(&signals, SIGKILL);
        sigdelset(&signals, SIGSTOP);
        posix_spawnattr_setsigdefault(&attributes, &signals);
        posix_spawnattr_setpgroup(&attributes, 0); // a group of its own, led by the decoder
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    }
    ~SpawnSetup()
    {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

std::string decoderPath()
{
    const char* path = sampleDecoderTestExecutable.load();
    return path != nullptr ? std::string(path) : sampleDecoderExecutable().getFullPathName().toStdString();
}

// A started decoder and its process group: the group is killed and the decoder reaped when
// dropped unless it has already been reaped.
class DecoderChild
{
public:
    DecoderChild() = default;
    DecoderChild(const DecoderChild&) = delete;
    DecoderChild& operator=(const DecoderChild&) = delete;
    ~DecoderChild()
    {
        output.reset();
        // pid is -1 before a start and after the reap; the test keeps killGroup from signalling a
        // group that is not this decoder's.
        if (pid > 0)
        {
            killGroup();
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
            {
            }
        }
    }

    // 0 when started, else posix_spawn's error number.
    int start(const std::string& path, int inputFd, SampleContainer container, std::uint64_t addressSpace)
    {
        platform::Pipe channel = platform::makeClosingPipe();
        // Must not return 0, which means started, so a cleared errno becomes EMFILE.
        if (!channel.read.valid())
            return errno != 0 ? errno : EMFILE;
        std::string kind = std::to_string(static_cast<int>(container));
        std::string limit = std::to_string(addressSpace);
        const char* behaviour = sampleDecoderTestBehaviour.load();
        // A null behaviour ends the list early, and the decoder then gets just its path, the
        // container and the address-space limit.
        char* argv[] = { const_cast<char*>(path.c_str()), kind.data(), limit.data(), const_cast<char*>(behaviour), nullptr };
        char* environment[] = { nullptr };
        int failed = 0;
        {
            const SpawnSetup setup(inputFd, channel.write.fd());
            failed = ::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attributes, argv, environment);
        }
        if (failed != 0)
        {
            // posix_spawn may leave pid unspecified on failure, and the destructor acts on a
            // positive one.
            pid = -1;
            return failed;
        }
        // Only the read end is kept: the end of output shows only once no process holds the write
        // end.
        output = std::move(channel.read);
        return 0;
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
            // Checked before the clock, so a stop wins over a timeout that falls due together with
            // it.
            if (stop())
                return Read::stopped;
            // Whole milliseconds: with 0.7 ms left the count is 0 and the read times out.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return Read::timedOut;
            pollfd ready { output.fd(), POLLIN, 0 };
            // With 7 ms left it waits up to 7, with 500 left up to 20; then stop and deadline are
            // looked at again.
            const int polled = ::poll(&ready, 1, static_cast<int>(std::min<long long>(left, pollSliceMs)));
            if (polled < 0 && errno != EINTR)
                return Read::failed;
            if (polled <= 0)
            {
                // Whatever the decoder wrote is in the pipe once it has exited; anything of its
                // group still holding the pipe open is killed, so the rest reads to the end.
                if (decoderExited())
                    killGroup();
                continue;
            }
            // At most 1 MiB at a time, so stop and deadline are checked in between on a long
            // channel; a short read just advances the pointer and loops.
            const ssize_t n = ::read(output.fd(), bytes, std::min<std::size_t>(size, 1u << 20));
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
            if (!decoderExited())
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            killGroup(); // before the reap, while the group's id still names this group
            int status = 0;
            const pid_t done = ::waitpid(pid, &status, 0);
            pid = -1;
            return done < 0 ? errno == ECHILD : WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        // pid is still set here, so the destructor kills and reaps the decoder.
        return false;
    }

private:
    // The decoder has exited (it stays unreaped, so its pid keeps naming its group).
    bool decoderExited() const
    {
        // With WNOHANG and no exited child, waitid succeeds and si_pid is 0, hence the zeroed
        // info. WNOWAIT keeps the child waitable for the later waitpid.
        siginfo_t info {};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
            return errno == ECHILD;
        return info.si_pid == pid;
    }

    // A negative id addresses the whole group, so pid must be positive here.
    void killGroup() const { ::kill(-pid, SIGKILL); }

    pid_t pid = -1;
    platform::Descriptor output;
};

// Output the decoder's own checks should never let through.
bool plausible(const SampleDecoderHeader& h, const SampleDecodeLimits& limits)
{
    // Measures frames against the default limit, not the caller's: a count above only the caller's
    // maxFrames is well-formed output, which runSampleDecoder reports as refused.
    return h.channels >= 1 && h.channels <= 2 && h.frames >= 1 && h.frames <= static_cast<std::uint64_t>(SampleDecodeLimits {}.maxFrames)
        && std::isfinite(h.sampleRate) && h.sampleRate >= limits.minSampleRate && h.sampleRate <= limits.maxSampleRate;
}
} // namespace

juce::File sampleDecoderExecutable()
{
    const std::string binary = platform::binaryHoldingThisCode();
    return binary.empty() ? juce::File() : juce::File(juce::String(binary)).getSiblingFile(sampleDecoderExecutableName);
}

SampleDecoderOutcome runSampleDecoder(SharedSampleStore& store, int inputFd, SampleContainer container,
                                      const SampleDecodeLimits& limits, const std::function<bool()>& shouldStop)
{
    // An empty shouldStop means the decode is not stopped; calling an empty std::function would
    // throw.
    const std::function<bool()> stop = [&] { return shouldStop && shouldStop(); };
    SampleDecoderOutcome outcome;
    struct stat input {};
    if (::fstat(inputFd, &input) != 0)
        return outcome;
    DecoderChild child;
    const std::string executable = decoderPath();
    // The limit grows with the input: a file of 10,000,000 bytes gives 1,083,741,824.
    outcome.startError = child.start(executable, inputFd, container, static_cast<std::uint64_t>(input.st_size) + decoderWorkingBytes);
    if (outcome.startError != 0)
    {
        outcome.status = SampleDecoderOutcome::Status::notStarted;
        outcome.executable = executable;
        return outcome;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limits.decodeTimeoutMs);

    // Moves outcome away, so a call must be followed by return at once.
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
        // Only the failures from format to incomplete, and noFrames, are accepted from the
        // decoder; another number returns without being reported as a refusal.
        const bool readerCheck = header.failure >= static_cast<std::uint32_t>(SampleDecodeFailure::format)
            && header.failure <= static_cast<std::uint32_t>(SampleDecodeFailure::incomplete);
        if (!readerCheck && header.failure != static_cast<std::uint32_t>(SampleDecodeFailure::noFrames))
            return outcome;
        outcome.status = SampleDecoderOutcome::Status::refused;
        outcome.failure = static_cast<SampleDecodeFailure>(header.failure);
        return outcome;
    }
    // Must precede the casts and the size arithmetic below, which rely on one or two channels and
    // a bounded frame count.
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
    SampleMemoryReservation memory = store.reserve(
        SharedSampleStore::assetBytes(channels, frames), SampleMemoryUse::buffer, stop,
        platform::SampleInputFile::heldBytes(static_cast<std::size_t>(input.st_size)));
    if (!memory.refusal.empty())
    {
        // The reservation is given stop too, so a refusal is reported as stopped when a stop has
        // been asked for.
        if (stop())
            return unsafeOrStopped(DecoderChild::Read::stopped);
        outcome.status = SampleDecoderOutcome::Status::refused;
        outcome.failure = SampleDecodeFailure::memory;
        outcome.message = std::move(memory.refusal);
        return outcome;
    }
    outcome.memory = std::move(memory.ticket);
    const auto channelFrames = static_cast<std::size_t>(frames);
    // Channels lie one after another: stereo with 48000 frames takes 384000 bytes, and the second
    // channel starts 48000 floats in.
    outcome.frames = platform::PageMemory(sizeof(float) * channelFrames * static_cast<std::size_t>(channels));
    auto* const first = static_cast<float*>(outcome.frames.data());
    if (first == nullptr)
        return outcome;
    float* const channelData[2] = { first, first + (channels == 2 ? channelFrames : 0) };
    // The AudioBuffer only refers to these pages and does not own them, so outcome.frames must
    // live as long as it does.
    outcome.buffer = juce::AudioBuffer<float>(channelData, channels, frames);
    for (int c = 0; c < channels; ++c)
        if (const auto r = child.read(outcome.buffer.getWritePointer(c), sizeof(float) * static_cast<std::size_t>(frames),
                                      deadline, stop);
            r != DecoderChild::Read::done)
            return unsafeOrStopped(r);
    char extra = 0;
    // One more byte is asked for and must not come: done here means more output than the header
    // announced, which counts as failed.
    if (const auto r = child.read(&extra, 1, deadline, stop); r != DecoderChild::Read::ended)
        return unsafeOrStopped(r == DecoderChild::Read::done ? DecoderChild::Read::failed : r);
    // A false result may also come from a stop, so stop is asked again to tell the two apart.
    if (!child.exitedCleanly(deadline, stop))
        return unsafeOrStopped(stop() ? DecoderChild::Read::stopped : DecoderChild::Read::failed);
    outcome.status = SampleDecoderOutcome::Status::decoded;
    outcome.sampleRate = header.sampleRate;
    return outcome;
}

} // namespace kelto::morva
