#include "plugin/SampleFileReader.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelto::morva
{

namespace
{
// A stream over bytes already in memory that notes when a decoder asks for more at the end.
class WatchedMemoryStream final : public juce::InputStream
{
public:
    WatchedMemoryStream(const void* data, std::size_t size, bool& readPastEnd)
        : data_(static_cast<const char*>(data)), size_(static_cast<juce::int64>(size)), readPastEnd_(readPastEnd)
    {
    }
    juce::int64 getTotalLength() override { return size_; }
    bool isExhausted() override
    {
        // libFLAC asks this before each read instead of reading at the end.
        if (position_ >= size_)
            readPastEnd_ = true;
        return position_ >= size_;
    }
    juce::int64 getPosition() override { return position_; }
    bool setPosition(juce::int64 position) override
    {
        position_ = std::clamp<juce::int64>(position, 0, size_);
        return true;
    }
    int read(void* destination, int bytes) override
    {
        if (bytes <= 0)
            return 0;
        if (position_ >= size_)
        {
            readPastEnd_ = true;
            return 0;
        }
        const int n = static_cast<int>(std::min<juce::int64>(bytes, size_ - position_));
        std::memcpy(destination, data_ + position_, static_cast<std::size_t>(n));
        position_ += n;
        return n;
    }

private:
    const char* data_;
    juce::int64 size_;
    juce::int64 position_ = 0;
    bool& readPastEnd_;
};

class FileHandle
{
public:
    explicit FileHandle(const char* path) : fd_(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) {}
    ~FileHandle()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int fd() const noexcept { return fd_; }

private:
    int fd_;
};

enum class Kind
{
    wav,
    aiff,
    flac,
    ogg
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

// Reads exactly `size` bytes from the open handle; false on an error or an early end.
bool readWhole(int fd, char* destination, std::size_t size)
{
    std::size_t done = 0;
    while (done < size)
    {
        const ssize_t n = ::read(fd, destination + done, std::min<std::size_t>(size - done, 1u << 24));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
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
    }
    return "";
}

std::string sha256Hex(const void* data, std::size_t size)
{
    return juce::SHA256(data, size).toHexString().toLowerCase().toStdString();
}

SampleDecodeResult decodeSampleFile(const juce::File& file, const SampleDecodeLimits& limits,
                                    const std::function<bool()>& shouldStop)
{
    const auto stopRequested = [&] { return shouldStop && shouldStop(); };
    const juce::String path = file.getFullPathName();
    if (path.isEmpty() || !file.existsAsFile())
        return fail(SampleDecodeFailure::noFile);

    // Everything below works on the one opened handle: what was checked is what is read.
    juce::MemoryBlock bytes;
    {
        FileHandle handle(path.toRawUTF8());
        if (handle.fd() < 0)
            return fail(errno == ENOENT ? SampleDecodeFailure::noFile : SampleDecodeFailure::size);
        struct stat info {};
        if (::fstat(handle.fd(), &info) != 0)
            return fail(SampleDecodeFailure::size);
        if (!S_ISREG(info.st_mode))
            return fail(SampleDecodeFailure::noFile);
        if (info.st_size < 1 || static_cast<std::uint64_t>(info.st_size) > limits.maxFileBytes)
            return fail(SampleDecodeFailure::size);
        const auto size = static_cast<std::size_t>(info.st_size);
        try
        {
            bytes.setSize(size, false);
        }
        catch (...)
        {
            return fail(SampleDecodeFailure::size);
        }
        if (!readWhole(handle.fd(), static_cast<char*>(bytes.getData()), size))
            return fail(SampleDecodeFailure::incomplete);
    }
    if (stopRequested())
        return stoppedResult();

    juce::String extension = file.getFileExtension().toLowerCase();
    if (extension == ".wave")
        extension = ".wav";
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    const std::pair<juce::AudioFormat*, Kind> formats[] = {
        { &wav, Kind::wav }, { &aiff, Kind::aiff }, { &flac, Kind::flac }, { &ogg, Kind::ogg }
    };

    bool readPastEnd = false;
    std::unique_ptr<juce::AudioFormatReader> reader;
    Kind kind = Kind::wav;
    for (const auto& [format, k] : formats)
    {
        if (!format->getFileExtensions().contains(extension, true))
            continue;
        reader.reset(format->createReaderFor(new WatchedMemoryStream(bytes.getData(), bytes.getSize(), readPastEnd), true));
        if (reader != nullptr)
        {
            kind = k;
            break;
        }
    }
    if (reader == nullptr)
        return fail(SampleDecodeFailure::format);

    const int channels = static_cast<int>(reader->numChannels);
    if (channels < 1 || channels > 2)
        return fail(SampleDecodeFailure::channels);
    const double rate = reader->sampleRate;
    if (!std::isfinite(rate) || rate < limits.minSampleRate || rate > limits.maxSampleRate)
        return fail(SampleDecodeFailure::sampleRate);
    const juce::int64 frames = reader->lengthInSamples;
    if (frames < 1 || frames > limits.maxFrames)
        return fail(SampleDecodeFailure::frames);

    // JUCE's readers fill silence past the end of the data: a frame count the bytes cannot hold
    // is a truncated or lying file.
    const auto byteCount = static_cast<std::uint64_t>(bytes.getSize());
    const auto frameCount = static_cast<std::uint64_t>(frames);
    if (kind == Kind::wav || kind == Kind::aiff)
    {
        const std::uint64_t bytesPerFrame
            = static_cast<std::uint64_t>(channels) * static_cast<std::uint64_t>((reader->bitsPerSample + 7) / 8);
        if (bytesPerFrame == 0 || frameCount * bytesPerFrame > byteCount)
            return fail(SampleDecodeFailure::incomplete);
    }
    else if (kind == Kind::ogg && frameCount > byteCount * 4096u)
        return fail(SampleDecodeFailure::incomplete); // a packet of at least one byte per 4,096 frames

    auto asset = std::make_shared<DecodedSampleAsset>();
    try
    {
        asset->buffer.setSize(channels, static_cast<int>(frames), false, true, false);
    }
    catch (...)
    {
        return fail(SampleDecodeFailure::incomplete);
    }
    readPastEnd = false;
    constexpr juce::int64 chunk = 1 << 16;
    for (juce::int64 start = 0; start < frames; start += chunk)
    {
        if (stopRequested())
            return stoppedResult();
        const int n = static_cast<int>(std::min(chunk, frames - start));
        if (!reader->read(&asset->buffer, static_cast<int>(start), n, start, true, channels > 1))
            return fail(SampleDecodeFailure::incomplete);
    }
    if (kind == Kind::flac && readPastEnd)
        return fail(SampleDecodeFailure::incomplete); // the stream ended before the frames it claims

    for (int c = 0; c < channels; ++c)
    {
        float* samples = asset->buffer.getWritePointer(c);
        for (juce::int64 i = 0; i < frames; ++i)
            if (!std::isfinite(samples[i]))
                samples[i] = 0.0f;
    }
    asset->sampleRate = rate;
    asset->hash = sha256Hex(bytes.getData(), bytes.getSize());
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
