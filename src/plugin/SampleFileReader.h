// Reading one sample file: opened once, and read only when what was opened is a regular file
// within the size limit; read into a private input file, counted in the sample memory budget, and
// hashed (SHA-256) chunk by chunk as it is read, compared with the saved identity before anything
// decodes it, checked by our own header rules, and only then decoded from those same bytes by the
// decoder process (WAV, AIFF, FLAC, Ogg Vorbis), unless the process already holds that content
// decoded from the same container. A load that meets its content being decoded by another waits
// for that decode and reads again. A stop request is seen between any two chunks. Decode worker
// thread.
#pragma once

#include "plugin/DecodedSampleAsset.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kelto::morva
{

class SharedSampleStore;

struct SampleDecodeLimits
{
    std::uint64_t maxFileBytes = 536870912; // 512 MiB
    std::int64_t maxFrames = 11520000;
    double minSampleRate = 4000.0;
    double maxSampleRate = 768000.0;
    int decodeTimeoutMs = 60000; // wall time the decoder process may take
};

// Failure numbers 1..14; 1..7 run in this order, the later ones where their own check runs. 0 is
// success.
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
    notRegular = 8,        // the path names a folder, a FIFO, a device or a socket
    unreadable = 9,        // exists but cannot be opened or read
    differentContent = 10, // the bytes do not hash to the saved identity
    unsafe = 11,           // the decoder process crashed, hung or answered garbage
    noFrames = 12,          // the file's audio holds no frame at all
    decoderNotStarted = 13, // the decoder process could not be started (a broken installation)
    memory = 14,            // the decoded buffer would pass the process-wide sample memory budget
};

// The bytes read, hashed and checked for a stop request at a time.
inline constexpr std::size_t sampleReadChunkBytes = 1u << 20;

struct SampleDecodeResult
{
    std::shared_ptr<const DecodedSampleAsset> asset; // null on failure; shared by equal content
    std::uint8_t failure = 0;
    std::string message;
    bool stopped = false; // the caller asked to stop; nothing was decided
};

// The message of a failure number ("" for 0); a decoder that could not be started is named in the
// result's own message, after this one, and a memory refusal's message gives the sizes instead.
const char* sampleDecodeMessage(SampleDecodeFailure failure) noexcept;

// Decodes `file`; a non-empty `expectedHash` must match the bytes before any decoder sees them.
// Content that a live asset of `store` already holds, read as the same container, is not decoded
// again: that asset is the result. The input copy and the buffer are reserved from its budget.
// `shouldStop` is polled before every chunk read and hashed, during the header check and while
// decoding; when it answers true the result is empty with `stopped` set. A file inside `folder`
// (when that is not empty) is opened beneath it: a link that leads out of it is refused as
// unreadable.
SampleDecodeResult decodeSampleFile(SharedSampleStore& store, const juce::File& file, const SampleDecodeLimits& limits = {},
                                    const std::function<bool()>& shouldStop = {},
                                    const std::string& expectedHash = {}, const juce::File& folder = {});

// 64 lower-case hexadecimal digits of the SHA-256 of the bytes.
std::string sha256Hex(const void* data, std::size_t size);

// Fills the 512-bucket min/max waveform summary from the asset's buffer.
void buildOverview(DecodedSampleAsset& asset) noexcept;

} // namespace kelto::morva
