// The sample decoder process. Started by the plug-in for one file: limits its own memory and CPU
// time first, maps the bytes on its standard input, confines itself to its standard descriptors,
// then decodes them with JUCE's reader for the container named by its first argument and writes the
// protocol's header and frames to its standard output. Whatever the file does to the reader (a
// crash, a hang, a huge allocation, a call it should never make) ends here, not in the host.
#include "plugin/platform/DecoderConfinement.h"
#include "plugin/platform/SanitizedBuild.h"
#include "tools/sampledecoder/MemoryDecode.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using namespace kelto::morva;

// A sanitized build of the decoder keeps its other limits but cannot limit its address space;
// under AddressSanitizer its allocator refuses the large allocations instead.
constexpr bool limitsAddressSpace = !platform::sanitizedBuild;

bool named(const char* behaviour, const char* name)
{
    return behaviour != nullptr && std::strcmp(behaviour, name) == 0;
}

bool writeAll(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t n = ::write(STDOUT_FILENO, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Test behaviours that stand for a decoder gone wrong, before it is confined.
void misbehave(const char* behaviour)
{
    if (named(behaviour, "hang"))
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    if (named(behaviour, "crash"))
        std::raise(SIGFPE);
    if (named(behaviour, "garbage"))
    {
        const char junk[64] = "not a decoder header, not frames either";
        writeAll(junk, sizeof junk);
        std::_Exit(0);
    }
    if (named(behaviour, "grandchild"))
    {
        // A process of its own that keeps the output open after the decoder has gone, for longer
        // than the plug-in's time-out.
        if (::fork() == 0)
            std::this_thread::sleep_for(std::chrono::seconds(90));
        std::_Exit(0);
    }
}

// Test behaviours of a confined decoder that reaches beyond its descriptors: opening a file (its
// own executable) or starting a process. Where nothing stops them the decoding goes on as usual.
void misbehaveConfined(const char* behaviour, const char* self)
{
    if (named(behaviour, "open"))
    {
        const int fd = ::open(self, O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    }
    if (named(behaviour, "fork"))
    {
        const pid_t child = ::fork();
        if (child == 0)
            std::_Exit(0);
        int status = 0;
        if (child > 0)
            ::waitpid(child, &status, 0);
    }
}
} // namespace

// Read by AddressSanitizer's runtime in a sanitized build; nothing calls it otherwise.
extern "C" const char* __asan_default_options()
{
    return "max_allocation_size_mb=1024";
}

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    platform::limitDecoderResources(limitsAddressSpace ? std::strtoull(argv[2], nullptr, 10) : 0);
    const char* behaviour = argc > 3 ? argv[3] : nullptr;
    misbehave(behaviour);
    const int kind = std::atoi(argv[1]);
    if (kind < static_cast<int>(SampleContainer::wav) || kind > static_cast<int>(SampleContainer::ogg))
        return 2;

    struct stat input {};
    if (::fstat(STDIN_FILENO, &input) != 0 || input.st_size < 1)
        return 2;
    const auto size = static_cast<std::size_t>(input.st_size);
    void* bytes = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, STDIN_FILENO, 0);
    if (bytes == MAP_FAILED)
        return 2;
    platform::confineDecoderToItsDescriptors();
    misbehaveConfined(behaviour, argv[0]);

    const DecodedFrames decoded = decodeFromMemory(bytes, size, static_cast<SampleContainer>(kind));
    SampleDecoderHeader header;
    header.failure = decoded.failure;
    if (decoded.failure == 0)
    {
        header.channels = static_cast<std::uint32_t>(decoded.buffer.getNumChannels());
        header.frames = static_cast<std::uint64_t>(decoded.buffer.getNumSamples());
        header.sampleRate = decoded.sampleRate;
    }
    if (!writeAll(&header, sizeof header))
        return 3;
    for (int c = 0; c < static_cast<int>(header.channels); ++c)
        if (!writeAll(decoded.buffer.getReadPointer(c), sizeof(float) * header.frames))
            return 3;
    return 0;
}
