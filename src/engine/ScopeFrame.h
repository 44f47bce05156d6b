// SCOPE's captured screen and its publication: one frame of up to 16 channels of each input, sampled
// at scopePointCount points spread evenly over `span` samples, published whole at block end and read
// by the editor. publish: audio thread (no allocation, no lock); read: any thread, three attempts.
#pragma once

#include "dsp/ChannelCount.h"
#include "engine/RealtimeSnapshot.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace kelto::morva
{

inline constexpr std::size_t scopePointCount = 128;
inline constexpr std::size_t scopeInputCount = 2; // X/1 and Y/2

struct ScopeFrame
{
    using Trace = std::array<float, scopePointCount>;

    std::uint32_t moduleId = 0;
    std::uint32_t span = 0;        // samples one screen spans
    std::uint32_t number = 0;      // counts the module's published frames, from 1
    std::array<std::uint8_t, scopeInputCount> channels {}; // 0 for an unpatched input, else 1..16
    std::array<std::array<Trace, polyChannelCount>, scopeInputCount> traces {};
};

// One point of the XY view: X/1's value and Y/2's, in volts.
struct ScopePoint
{
    float x = 0.0f;
    float y = 0.0f;
};

// The channel count of the XY view: the larger input's, none while either input is unpatched.
inline std::size_t scopeXyChannels(const ScopeFrame& frame) noexcept
{
    return frame.channels[0] == 0 || frame.channels[1] == 0 ? 0 : std::max(frame.channels[0], frame.channels[1]);
}

// Point `index` of XY channel `channel`: each input reads channel min(channel, its count - 1), as a
// module reads a polyphonic cable.
inline ScopePoint scopeXyPoint(const ScopeFrame& frame, std::size_t channel, std::size_t index) noexcept
{
    const auto trace = [&frame, channel](std::size_t input) -> const ScopeFrame::Trace& {
        const std::size_t count = std::max<std::size_t>(frame.channels[input], 1);
        return frame.traces[input][std::min(channel, count - 1)];
    };
    return { trace(0)[index], trace(1)[index] };
}

// Two header words, then the traces two floats a word.
inline constexpr std::size_t scopeFrameWords = 2 + scopeInputCount * polyChannelCount * scopePointCount / 2;

struct ScopePublication : RealtimeSnapshot<scopeFrameWords>
{
    // Audio thread.
    void publish(const ScopeFrame& frame) noexcept;
    // Any thread: the last frame published for moduleId; none when another module's (or nothing) was
    // published last or no consistent copy was had.
    std::optional<ScopeFrame> read(std::uint32_t moduleId) const noexcept;
};

} // namespace kelto::morva
