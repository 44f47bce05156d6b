/*
 * Turns a sample file's bytes into float frames, or into a bare failure number at the first check
 * that does not hold. The bytes pass through ReaderBytes and then a stream that JUCE's reader
 * pulls from. What the reader claims about channels, rate and length is checked before the buffer
 * is allocated, because that length sets its size. The stream and the decode function share one
 * flag, raised when the end is reached and more is asked for, which later exposes a short FLAC
 * file.
 */
#include "tools/sampledecoder/MemoryDecode.h"

#include "plugin/SampleFileReader.h"
#include "tools/sampledecoder/ReaderBytes.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace kelto::morva
{

namespace
{
// A stream over the bytes the readers see that notes when a decoder asks for more at the end.
class WatchedMemoryStream final : public juce::InputStream
{
public:
    WatchedMemoryStream(const ReaderBytes& bytes, bool& readPastEnd)
        : bytes_(bytes), size_(static_cast<juce::int64>(bytes.size())), readPastEnd_(readPastEnd)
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
    // A seek beyond the end lands on the end and reports success without raising the flag; the
    // next read there raises it.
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
        // With 10 bytes in all, a read of 4 at position 8 returns 2 and leaves the flag alone; a
        // further read, starting at 10, raises it.
        const auto n = static_cast<int>(
            bytes_.copy(static_cast<std::uint64_t>(position_), destination, static_cast<std::size_t>(bytes)));
        position_ += n;
        return n;
    }

private:
    const ReaderBytes& bytes_;
    juce::int64 size_;
    juce::int64 position_ = 0;
    bool& readPastEnd_;
};

std::unique_ptr<juce::AudioFormat> formatFor(SampleContainer container)
{
    switch (container)
    {
        case SampleContainer::wav: return std::make_unique<juce::WavAudioFormat>();
        case SampleContainer::aiff: return std::make_unique<juce::AiffAudioFormat>();
        case SampleContainer::flac: return std::make_unique<juce::FlacAudioFormat>();
        case SampleContainer::ogg: return std::make_unique<juce::OggVorbisAudioFormat>();
    }
    return nullptr;
}

DecodedFrames failed(SampleDecodeFailure failure)
{
    DecodedFrames d;
    d.failure = static_cast<std::uint32_t>(failure);
    return d;
}
} // namespace

DecodedFrames decodeFromMemory(const void* data, std::size_t size, SampleContainer container)
{
    const SampleDecodeLimits limits;
    bool readPastEnd = false;
    // The reader's stream refers to these bytes and to the flag, so both are declared before the
    // reader and outlive it.
    const ReaderBytes bytes(data, size, container);
    const std::unique_ptr<juce::AudioFormat> format = formatFor(container);
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (format != nullptr)
        reader.reset(format->createReaderFor(new WatchedMemoryStream(bytes, readPastEnd), true));
    if (reader == nullptr)
        return failed(SampleDecodeFailure::format);

    const int channels = static_cast<int>(reader->numChannels);
    if (channels < 1 || channels > 2)
        return failed(SampleDecodeFailure::channels);
    const double rate = reader->sampleRate;
    // NaN would slip through both range comparisons, as each is false for it, hence the separate
    // finiteness test.
    if (!std::isfinite(rate) || rate < limits.minSampleRate || rate > limits.maxSampleRate)
        return failed(SampleDecodeFailure::sampleRate);
    const juce::int64 frames = reader->lengthInSamples;
    if (frames < 1)
        return failed(SampleDecodeFailure::noFrames);
    if (frames > limits.maxFrames)
        return failed(SampleDecodeFailure::frames);

    // JUCE's readers fill silence past the end of the data: a frame count the bytes cannot hold
    // is a truncated or lying file.
    const auto frameCount = static_cast<std::uint64_t>(frames);
    const bool pcm = container == SampleContainer::wav || container == SampleContainer::aiff;
    // Bits round up to whole bytes: 24-bit stereo takes 2 * 3 = 6 bytes per frame, so 1,000 frames
    // need a file of at least 6,000 bytes.
    const auto bytesPerFrame = static_cast<std::uint64_t>(channels) * ((reader->bitsPerSample + 7) / 8);
    if ((pcm && (bytesPerFrame == 0 || frameCount * bytesPerFrame > size))
        || (container == SampleContainer::ogg && frameCount > size * 4096u))
        return failed(SampleDecodeFailure::incomplete); // Ogg: a packet of at least one byte per 4,096 frames

    DecodedFrames decoded;
    decoded.buffer.setSize(channels, static_cast<int>(frames), false, true, false);
    // Opening the reader may already have touched the end; only the reads below should count.
    readPastEnd = false;
    constexpr juce::int64 chunk = 1 << 16;
    for (juce::int64 start = 0; start < frames; start += chunk)
    {
        // 150,000 frames go in pieces of 65,536, 65,536 and 18,928.
        const int n = static_cast<int>(std::min(chunk, frames - start));
        if (!reader->read(&decoded.buffer, static_cast<int>(start), n, start, true, channels > 1))
            return failed(SampleDecodeFailure::incomplete);
    }
    if (container == SampleContainer::flac && readPastEnd)
        return failed(SampleDecodeFailure::incomplete); // the stream ended before the frames it claims
    decoded.sampleRate = rate;
    return decoded;
}

} // namespace kelto::morva
