#include "plugin/SampleFileReader.h"

#include "plugin/SampleDecoderProcess.h"
#include "plugin/SampleHeaderCheck.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelto::morva
{

namespace
{
constexpr std::size_t readChunkBytes = 1u << 24;

class Descriptor
{
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd() const noexcept { return fd_; }

private:
    int fd_;
};

class Mapping
{
public:
    Mapping(int fd, std::size_t size)
        : size_(size), data_(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0))
    {
    }
    ~Mapping()
    {
        if (valid())
            ::munmap(data_, size_);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    bool valid() const noexcept { return data_ != MAP_FAILED; }
    std::uint8_t* bytes() const noexcept { return static_cast<std::uint8_t*>(data_); }

private:
    std::size_t size_;
    void* data_;
};

SampleDecodeResult fail(SampleDecodeFailure failure)
{
    SampleDecodeResult r;
    r.failure = static_cast<std::uint8_t>(failure);
    r.message = sampleDecodeMessage(failure);
    return r;
}

SampleDecodeResult stoppedResult()
{
    SampleDecodeResult r;
    r.stopped = true;
    return r;
}

SampleDecodeFailure pathFailure(int error) noexcept
{
    return error == ENOENT || error == ENOTDIR ? SampleDecodeFailure::noFile : SampleDecodeFailure::unreadable;
}

// What a stat result says about a path that should name a sample file.
SampleDecodeFailure kindFailure(const struct stat& info, const SampleDecodeLimits& limits) noexcept
{
    if (S_ISDIR(info.st_mode))
        return SampleDecodeFailure::noFile;
    if (!S_ISREG(info.st_mode))
        return SampleDecodeFailure::notRegular;
    if (info.st_size < 1 || static_cast<std::uint64_t>(info.st_size) > limits.maxFileBytes)
        return SampleDecodeFailure::size;
    return SampleDecodeFailure::none;
}

// Reads exactly `size` bytes from the open handle, polling `stop` between chunks.
enum class ReadOutcome
{
    done,
    failed,
    stopped
};

ReadOutcome readWhole(int fd, std::uint8_t* destination, std::size_t size, const std::function<bool()>& stop)
{
    std::size_t done = 0;
    while (done < size)
    {
        if (stop())
            return ReadOutcome::stopped;
        const ssize_t n = ::read(fd, destination + done, std::min(size - done, readChunkBytes));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return ReadOutcome::failed;
        done += static_cast<std::size_t>(n);
    }
    return ReadOutcome::done;
}

SampleDecodeFailure decoderFailure(const SampleDecoderOutcome& outcome) noexcept
{
    return outcome.status == SampleDecoderOutcome::Status::refused ? outcome.failure : SampleDecodeFailure::unsafe;
}
} // namespace

const char* sampleDecodeMessage(SampleDecodeFailure failure) noexcept
{
    switch (failure)
    {
        case SampleDecodeFailure::none: return "";
        case SampleDecodeFailure::noFile: return "Sample file does not exist";
        case SampleDecodeFailure::size: return "Encoded sample file is empty or exceeds the configured limit";
        case SampleDecodeFailure::format: return "Sample format is unsupported or the file is damaged";
        case SampleDecodeFailure::channels: return "Only bounded mono or stereo samples are supported";
        case SampleDecodeFailure::sampleRate: return "Sample rate is outside the supported range";
        case SampleDecodeFailure::frames: return "Decoded sample exceeds the configured frame limit";
        case SampleDecodeFailure::incomplete: return "The sample decoder could not read all frames";
        case SampleDecodeFailure::notRegular: return "Sample path is not a regular file";
        case SampleDecodeFailure::unreadable: return "Sample file could not be read";
        case SampleDecodeFailure::differentContent: return "Content differs from the saved sample. Choose the original file.";
        case SampleDecodeFailure::unsafe: return "Sample file could not be decoded safely";
    }
    return "";
}

std::string sha256Hex(const void* data, std::size_t size)
{
    return juce::SHA256(data, size).toHexString().toLowerCase().toStdString();
}

SampleDecodeResult decodeSampleFile(const juce::File& file, const SampleDecodeLimits& limits,
                                    const std::function<bool()>& shouldStop, const std::string& expectedHash)
{
    const std::function<bool()> stop = [&] { return shouldStop && shouldStop(); };
    const juce::String path = file.getFullPathName();
    if (path.isEmpty())
        return fail(SampleDecodeFailure::noFile);

    // The path must name a regular file before it is opened (opening a FIFO or a device node can
    // block or act), and the opened handle must still be that file.
    struct stat named {};
    if (::stat(path.toRawUTF8(), &named) != 0)
        return fail(pathFailure(errno));
    if (const SampleDecodeFailure f = kindFailure(named, limits); f != SampleDecodeFailure::none)
        return fail(f);
    const Descriptor handle(::open(path.toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (handle.fd() < 0)
        return fail(pathFailure(errno));
    struct stat opened {};
    if (::fstat(handle.fd(), &opened) != 0)
        return fail(SampleDecodeFailure::unreadable);
    if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
        return fail(SampleDecodeFailure::notRegular);
    if (const SampleDecodeFailure f = kindFailure(opened, limits); f != SampleDecodeFailure::none)
        return fail(f);
    const std::optional<SampleContainer> container
        = sampleContainerForExtension(file.getFileExtension().toLowerCase().toStdString());
    if (!container)
        return fail(SampleDecodeFailure::format);

    // One read into a memory file: these bytes are hashed, checked and handed to the decoder.
    const auto size = static_cast<std::size_t>(opened.st_size);
    const Descriptor memory(::memfd_create("morva-sample", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (memory.fd() < 0 || ::ftruncate(memory.fd(), opened.st_size) != 0)
        return fail(SampleDecodeFailure::size);
    std::string hash;
    {
        const Mapping bytes(memory.fd(), size);
        if (!bytes.valid())
            return fail(SampleDecodeFailure::size);
        const ReadOutcome read = readWhole(handle.fd(), bytes.bytes(), size, stop);
        if (read == ReadOutcome::stopped)
            return stoppedResult();
        if (read == ReadOutcome::failed)
            return fail(SampleDecodeFailure::unreadable);
        hash = sha256Hex(bytes.bytes(), size);
        if (!expectedHash.empty() && expectedHash != hash)
            return fail(SampleDecodeFailure::differentContent);
        if (const SampleDecodeFailure f = checkSampleHeader(bytes.bytes(), size, *container, limits);
            f != SampleDecodeFailure::none)
            return fail(f);
    }
    ::fcntl(memory.fd(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    if (stop())
        return stoppedResult();

    SampleDecoderOutcome decoded = runSampleDecoder(memory.fd(), *container, limits, shouldStop);
    if (decoded.status == SampleDecoderOutcome::Status::stopped)
        return stoppedResult();
    if (decoded.status != SampleDecoderOutcome::Status::decoded)
        return fail(decoderFailure(decoded));

    auto asset = std::make_shared<DecodedSampleAsset>();
    asset->buffer = std::move(decoded.buffer);
    for (int c = 0; c < asset->buffer.getNumChannels(); ++c)
    {
        float* samples = asset->buffer.getWritePointer(c);
        std::replace_if(samples, samples + asset->buffer.getNumSamples(), [](float s) { return !std::isfinite(s); }, 0.0f);
    }
    asset->sampleRate = decoded.sampleRate;
    asset->hash = std::move(hash);
    asset->name = file.getFileNameWithoutExtension().toStdString();
    buildOverview(*asset);

    SampleDecodeResult result;
    result.asset = std::move(asset);
    return result;
}

void buildOverview(DecodedSampleAsset& asset) noexcept
{
    const int channels = asset.buffer.getNumChannels();
    const std::int64_t frames = asset.buffer.getNumSamples();
    if (channels < 1 || frames < 1)
        return;
    constexpr float high = 3.4028235e38f;
    const std::int64_t buckets = static_cast<std::int64_t>(asset.overview.size());
    for (std::int64_t b = 0; b < buckets; ++b)
    {
        const std::int64_t start = b * frames / buckets;
        const std::int64_t end = std::min(std::max((b + 1) * frames / buckets, start + 1), frames);
        float lo = high;
        float hi = -high;
        for (int c = 0; c < channels; ++c)
        {
            const float* samples = asset.buffer.getReadPointer(c);
            for (std::int64_t i = start; i < end; ++i)
            {
                lo = std::min(lo, samples[i]);
                hi = std::max(hi, samples[i]);
            }
        }
        asset.overview[static_cast<std::size_t>(b)] = { lo == high ? 0.0f : lo, hi == -high ? 0.0f : hi };
    }
}

} // namespace kelto::morva
