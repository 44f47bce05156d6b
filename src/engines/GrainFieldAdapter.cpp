// Grain-field adapter: trigger latch, 16-bit conversion, mode and quality at block boundaries.
#include "engines/GrainFieldAdapter.h"

#include "engines/dspkit/Random.h"

#include <algorithm>
#include <cstring>

namespace kelto::morva::detail
{

namespace
{
// While it lives, the processor's random draws on this thread come from the adapter's own
// state, when the adapter has a private one; the previous override is restored afterwards.
class PrivateRandomScope
{
public:
    explicit PrivateRandomScope(GrainFieldAdapter& adapter) noexcept : previous(dspkit::Random::override_)
    {
        if (adapter.privateRandom == 1)
            dspkit::Random::override_ = &adapter.randomState;
    }

    ~PrivateRandomScope() { dspkit::Random::override_ = previous; }

    PrivateRandomScope(const PrivateRandomScope&) = delete;
    PrivateRandomScope& operator=(const PrivateRandomScope&) = delete;

private:
    std::uint32_t* previous;
};
} // namespace

void GrainFieldAdapter::initialise(double rate) noexcept
{
    PrivateRandomScope scope(*this);
    processor = GrainProcessorEngine{};
    std::memset(largeBuffer.data(), 0, largeBuffer.size());
    std::memset(smallBuffer.data(), 0, smallBuffer.size());
    processor.init(largeBuffer.data(), largeBuffer.size(), smallBuffer.data(), smallBuffer.size());
    processor.setPlaybackMode(0);
    processor.setQuality(0);
    processor.prepare();
    currentMode = 0;
    currentQuality = 0;
    frame.initialise(rate, grainFieldRate);
    outputBlock = {};
    triggerHigh = 0;
    triggerLatched = 0;
}

StereoFrame GrainFieldAdapter::process(const GranularFieldControls& in) noexcept
{
    controls = in;
    const bool high = in.trigger >= 1.0f;
    if (high && triggerHigh == 0)
        triggerLatched = 1;
    triggerHigh = high ? 1 : 0;

    return frame.process(
        {in.left, in.right},
        [](const Frame::Input& s) { return ShortFrame{voltsToSample16(s[0]), voltsToSample16(s[1])}; },
        [this](const Frame::Block& block, Frame::Ring& ring) { renderBlock(block, ring); });
}

void GrainFieldAdapter::renderBlock(const GrainFieldBlock& input, Frame::Ring& ring) noexcept
{
    PrivateRandomScope scope(*this);
    const std::int32_t mode = std::clamp(controls.mode, 0, 3);
    const std::int32_t quality = std::clamp(controls.quality, 0, 3);
    if (mode != currentMode)
    {
        processor.setPlaybackMode(mode);
        currentMode = mode;
    }
    if (quality != currentQuality)
    {
        processor.setQuality(quality);
        currentQuality = quality;
    }
    processor.prepare();
    processor.render(controls, triggerLatched != 0, triggerHigh != 0, input, outputBlock);
    processor.prepare();
    triggerLatched = 0;
    for (const auto& f : outputBlock)
        ring.push({std::clamp(finiteOrZero(sample16ToVolts(f[0])), -5.0f, 5.0f),
                   std::clamp(finiteOrZero(sample16ToVolts(f[1])), -5.0f, 5.0f)});
}

bool GrainFieldAdapter::saveBank(std::span<std::uint32_t> out, std::uint32_t& count) noexcept
{
    return processor.saveState(out, count);
}

bool GrainFieldAdapter::loadBank(std::span<const std::uint32_t> words) noexcept
{
    PrivateRandomScope scope(*this);
    return processor.loadState(words);
}

} // namespace kelto::morva::detail
