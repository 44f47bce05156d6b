// Grain-field adapter: one granular texture processor on 16-bit stereo frames at 32 kHz in
// 32-frame blocks behind the resampling frame, with mode and quality changes at block
// boundaries, a trigger latch and an optional private random state. GRANULAR FIELD and
// GRAIN CITADEL both drive it.
#pragma once

#include "engines/EnginePool.h"
#include "engines/GranularFieldPool.h"
#include "engines/grainfield/GranularProcessor.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kelto::morva
{

namespace detail
{

inline constexpr double grainFieldRate = 32000.0;
inline constexpr std::size_t grainFieldBlockSize = 32;
inline constexpr std::size_t grainFieldRingSize = 256;
inline constexpr std::size_t grainFieldLargeBufferBytes = 118784;
inline constexpr std::size_t grainFieldSmallBufferBytes = 65408;

using ShortFrame = std::array<std::int16_t, 2>;
using GrainFieldBlock = std::array<ShortFrame, grainFieldBlockSize>;

// Engine seam: one granular texture processor (grainfield::GranularProcessor) over the two
// audio buffers. init: Init over the buffers. setPlaybackMode / setQuality (channel count
// 2 - (q AND 1), low fidelity for q > 1, buffer reset on a change) / prepare.
// render: map the controls onto the processor's settings (clamped, non-finite values as 0, with
// the latched trigger and the gate level) and process one block.
// saveState / loadState: the processor's persistent data as grain-bank words (from word 4 on).
struct GrainProcessorEngine
{
    grainfield::GranularProcessor engine{};

    void init(std::byte* large, std::size_t largeBytes, std::byte* small, std::size_t smallBytes) noexcept;
    void setPlaybackMode(std::int32_t mode) noexcept;
    void setQuality(std::int32_t quality) noexcept;
    void prepare() noexcept;
    void render(const GranularFieldControls& controls, bool trigger, bool gate, const GrainFieldBlock& input,
                GrainFieldBlock& out) noexcept;
    // Writes the persistent blocks into out (count = words written); false when they do not fit.
    bool saveState(std::span<std::uint32_t> out, std::uint32_t& count) noexcept;
    bool loadState(std::span<const std::uint32_t> words) noexcept;
};

struct GrainFieldAdapter
{
    // Input frames stay in volts until a block is converted to 16 bits as a whole.
    using Frame = ResamplingFrame<2, std::array<float, 2>, grainFieldBlockSize, grainFieldRingSize>;

    GrainProcessorEngine processor{};
    alignas(16) std::array<std::byte, grainFieldLargeBufferBytes> largeBuffer{};
    alignas(16) std::array<std::byte, grainFieldSmallBufferBytes> smallBuffer{};
    GrainFieldBlock outputBlock{};
    Frame frame{};
    GranularFieldControls controls{};
    std::int32_t currentMode = 0;
    std::int32_t currentQuality = 0;
    std::uint8_t triggerHigh = 0;
    std::uint8_t triggerLatched = 0;
    std::uint8_t privateRandom = 0; // 1: the processor draws from randomState, not the shared generator
    std::uint32_t randomState = 0;

    // Clears the processor and its buffers and restarts the resampler at the host rate.
    void initialise(double rate) noexcept;
    // One host sample; returns (left, right) in volts, unscaled by any level.
    StereoFrame process(const GranularFieldControls& in) noexcept;
    // The same from the per-sample values; controls() gives this sample's controls when a block
    // is rendered. Nearly every host sample renders nothing and runs inline; the rest runs in a
    // separate function.
    template <class Controls>
    StereoFrame process(const GranularFieldSample& in, Controls&& controls) noexcept
    {
        const bool high = in.trigger >= 1.0f;
        if (high && triggerHigh == 0)
            triggerLatched = 1;
        triggerHigh = high ? 1 : 0;
        if (frame.feedsWithinBlock()) [[likely]]
            return frame.feedWithinBlock({in.left, in.right}, [](const Frame::Input& s) { return s; });
        return processOutOfLine(in, controls);
    }
    // One engine block from the collected input.
    void renderBlock(const Frame::Block& input, Frame::Ring& ring) noexcept;
    // A host sample that may render a block or prime the output.
    template <class Controls>
    [[gnu::noinline]] StereoFrame processOutOfLine(const GranularFieldSample& in, Controls& controls) noexcept
    {
        return frame.process(
            {in.left, in.right},
            [](const Frame::Input& s) { return s; },
            [&](const Frame::Block& block, Frame::Ring& ring) {
                this->controls = controls();
                renderBlock(block, ring);
            });
    }
    // Grain-bank record of the processor into out (count set on success).
    bool saveBank(std::span<std::uint32_t> out, std::uint32_t& count) noexcept;
    // Makes a grain-bank record the processor's state.
    bool loadBank(std::span<const std::uint32_t> words) noexcept;
};

} // namespace detail
} // namespace kelto::morva
