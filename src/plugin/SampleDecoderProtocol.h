// What passes between the plug-in and its sample decoder process. The plug-in hands the child
// the file's bytes as its standard input (a sealed memory file) and the container kind as its one
// argument; the child writes one header and then, on success, every channel's frames as 32-bit
// floats, channel after channel, to its standard output. Plain data, shared by both sides.
#pragma once

#include <cstdint>

namespace kelto::morva
{

// The container formats the decoder reads, checked by content before it runs.
enum class SampleContainer : std::uint8_t
{
    wav = 1,
    aiff = 2,
    flac = 3,
    ogg = 4,
};

inline constexpr std::uint32_t sampleDecoderMagic = 0x4b4d5344; // "KMSD"
inline constexpr const char* sampleDecoderExecutableName = "morva-sample-decoder";

struct SampleDecoderHeader
{
    std::uint32_t magic = sampleDecoderMagic;
    std::uint32_t failure = 0; // 0, or a failure number 3..7 or 12 of the reader's checks
    std::uint32_t channels = 0;
    std::uint32_t reserved = 0;
    std::uint64_t frames = 0;
    double sampleRate = 0.0;
};
static_assert(sizeof(SampleDecoderHeader) == 32);

} // namespace kelto::morva
