// Views of decoded sample buffers that the processor hands the engine for the sampler modules.
// The engine never frees or copies the frames; the processor keeps them alive (acknowledged hand-over).
#pragma once

#include <cstdint>

namespace kelto::morva
{

struct SamplePlaybackView
{
    const float* channel0 = nullptr; // first channel's frames
    const float* channel1 = nullptr; // second channel, or channel0 again for a mono buffer
    std::uint64_t frames = 0;        // at least 2 for a usable buffer
    double sampleRate = 0.0;         // Hz
    std::uint64_t generation = 0;    // publication generation of the buffer
    std::uint8_t channels = 0;       // 1 or 2

    bool operator==(const SamplePlaybackView&) const = default;
};

struct SamplePlaybackUpdate
{
    std::uint32_t moduleId = 0;
    std::uint8_t sampleSlot = 0; // 0..7
    SamplePlaybackView view;
};

inline constexpr std::size_t moduleSampleSlotCount = 8;

} // namespace kelto::morva
