// The sample decoder process. Started by the plug-in for one file: limits its own memory and CPU
// time first, then reads the bytes on its standard input with JUCE's reader for the container
// named by its first argument and writes the protocol's header and frames to its standard output.
// Whatever the file does to the reader (a crash, a hang, a huge allocation) ends here, not in the
// host.
#include "tools/sampledecoder/MemoryDecode.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace kelto::morva;

constexpr rlim_t cpuSeconds = 60;

// Sanitizer runtimes reserve terabytes of shadow address space at start-up, so a sanitized build
// of the decoder keeps its other limits but cannot limit its address space; under
// AddressSanitizer its allocator refuses the large allocations instead.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MORVA_DECODER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MORVA_DECODER_SANITIZED 1
#endif
#endif
#ifdef MORVA_DECODER_SANITIZED
constexpr bool limitsAddressSpace = false;
#else
constexpr bool limitsAddressSpace = true;
#endif

void limitSelf(rlim_t addressSpace)
{
    const rlimit memory { addressSpace, addressSpace };
    const rlimit cpu { cpuSeconds, cpuSeconds };
    const rlimit none { 0, 0 };
    if (limitsAddressSpace)
        ::setrlimit(RLIMIT_AS, &memory);
    ::setrlimit(RLIMIT_CPU, &cpu);
    ::setrlimit(RLIMIT_CORE, &none);
    ::setrlimit(RLIMIT_FSIZE, &none);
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

// Test behaviours that stand for a decoder gone wrong.
void misbehave(const char* behaviour)
{
    if (std::strcmp(behaviour, "hang") == 0)
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    if (std::strcmp(behaviour, "crash") == 0)
        std::raise(SIGFPE);
    if (std::strcmp(behaviour, "garbage") == 0)
    {
        const char junk[64] = "not a decoder header, not frames either";
        writeAll(junk, sizeof junk);
        std::_Exit(0);
    }
}
} // namespace

#ifdef MORVA_DECODER_SANITIZED
extern "C" const char* __asan_default_options()
{
    return "max_allocation_size_mb=1024";
}
#endif

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    limitSelf(static_cast<rlim_t>(std::strtoull(argv[2], nullptr, 10)));
    if (argc > 3)
        misbehave(argv[3]);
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
