// Reading one sample file: opened once, checked on the open handle (a regular file within the size
// limit), read whole into memory, hashed (SHA-256) and decoded from those same bytes through JUCE's
// readers (WAV, AIFF, FLAC, Ogg Vorbis), then checked against the limits. Decode worker thread.
#pragma once

#include "plugin/DecodedSampleAsset.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kelto::morva
{

struct SampleDecodeLimits
{
    std::uint64_t maxFileBytes = 536870912; // 512 MiB
    std::int64_t maxFrames = 11520000;
    double minSampleRate = 4000.0;
    double maxSampleRate = 768000.0;
};

// Failure numbers 1..7 in the order the checks run; 0 is success.
enum class SampleDecodeFailure : std::uint8_t
{
    none = 0,
    noFile = 1,
    size = 2,
    format = 3,
    channels = 4,
    sampleRate = 5,
    frames = 6,
    incomplete = 7,
};

struct SampleDecodeResult
{
    std::shared_ptr<DecodedSampleAsset> asset; // null on failure
    std::uint8_t failure = 0;
    std::string message;
    bool stopped = false; // the caller asked to stop; nothing was decided
};

// The message of a failure number ("" for 0).
const char* sampleDecodeMessage(SampleDecodeFailure failure) noexcept;

// Decodes `file`. `shouldStop` is polled between chunks; when it answers true the result is empty
// with `stopped` set.
SampleDecodeResult decodeSampleFile(const juce::File& file, const SampleDecodeLimits& limits = {},
                                    const std::function<bool()>& shouldStop = {});

// 64 lower-case hexadecimal digits of the SHA-256 of the bytes.
std::string sha256Hex(const void* data, std::size_t size);

// Fills the 512-bucket min/max waveform summary from the asset's buffer.
void buildOverview(DecodedSampleAsset& asset) noexcept;

} // namespace kelto::morva
