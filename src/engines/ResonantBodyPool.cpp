// RESONANT BODY pool: strum latch, input and output scaling around 24-sample resonator blocks.
#include "engines/ResonantBodyPool.h"

#include "dsp/OscillatorLanes.h"
#include "engines/EnginePool.h"
#include "engines/dspkit/LaneForms.h"
#include "engines/resonant/Part.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace kelto::morva
{
namespace
{

constexpr double partRate = 48000.0;
constexpr std::size_t partBlockSize = 24;
constexpr std::size_t partRingSize = 128;
constexpr std::size_t reverbMemoryBytes = 131072;

using PartFrame = detail::ResamplingFrame<1, float, partBlockSize, partRingSize>;

// Engine seam: one resonator part with its reverb memory.
// init: clear the part and Init it over the (zeroed) reverb memory.
// render: set model and polyphony (clamped), build the patch (knob + 0.2 x CV, 0..1) and the
// performance state (strum, internal exciter, note -96..120, fm x 12 x amount within +-48),
// and process one block of engine input (x 0.2, within +-2) into the odd and even buffers, which
// the part writes whole.
struct PartEngine
{
    static_assert(std::is_trivially_copyable_v<resonant::Part>);

    resonant::Part part;

    void init(std::byte* reverbMemory, std::size_t bytes) noexcept
    {
        static_assert(reverbMemoryBytes >= resonant::kReverbMemoryWords * sizeof(std::uint16_t));
        (void)bytes;
        std::memset(static_cast<void*>(&part), 0, sizeof part);
        part.Init(reinterpret_cast<std::uint16_t*>(reverbMemory));
    }

    static float unitControl(float knob, float cv) noexcept
    {
        return std::clamp(finiteOrZero(finiteOrZero(knob) + 0.2f * finiteOrZero(cv)), 0.0f, 1.0f);
    }

    void render(const ResonantBodyControls& controls, bool strum,
                const std::array<float, partBlockSize>& input,
                std::array<float, partBlockSize>& odd, std::array<float, partBlockSize>& even) noexcept
    {
        part.SetModel(static_cast<resonant::PartModel>(std::clamp<std::int32_t>(controls.model, 0, 5)));
        part.SetPolyphony(std::clamp<std::int32_t>(controls.polyphony, 1, 4));

        resonant::Patch patch;
        patch.structure = unitControl(controls.structure, controls.structureCv);
        patch.brightness = unitControl(controls.brightness, controls.brightnessCv);
        patch.damping = unitControl(controls.damping, controls.dampingCv);
        patch.position = unitControl(controls.position, controls.positionCv);

        resonant::PerformanceState performance;
        performance.strum = strum;
        performance.internal_exciter = controls.internalExciter != 0;
        performance.transpose = 0.0f;
        performance.note = std::clamp(finiteOrZero(controls.note), -96.0f, 120.0f);
        performance.fm = std::clamp(finiteOrZero(finiteOrZero(controls.fm) * 12.0f * finiteOrZero(controls.fmAmount)),
                                    -48.0f, 48.0f);
        performance.chord = 0;

        part.Process(performance, patch, input.data(), odd.data(), even.data(), partBlockSize);
    }
};

// The block's odd and even outputs in volts as frames (odd, even), four at a time.
void outputVolts(const std::array<float, partBlockSize>& odd, const std::array<float, partBlockSize>& even,
                 std::array<StereoFrame, partBlockSize>& out) noexcept
{
    static_assert(partBlockSize % 4 == 0 && sizeof(StereoFrame) == 2 * sizeof(float));
    float* const volts = &out[0].first;
    for (std::size_t i = 0; i < partBlockSize; i += 4)
    {
        // std::clamp(finiteOrZero(x * 5), -10, 10), four samples at a time.
        const dspkit::Lanes o = fast::clampFiniteLanes(dspkit::LoadLanes(&odd[i]) * 5.0f, 10.0f);
        const dspkit::Lanes e = fast::clampFiniteLanes(dspkit::LoadLanes(&even[i]) * 5.0f, 10.0f);
        const dspkit::LanePairs frames = dspkit::Interleave(o, e);
        frames.even.store_aligned(&volts[2 * i]);
        frames.odd.store_aligned(&volts[2 * i + 4]);
    }
}

struct ResonantAdapter
{
    PartEngine part{};
    alignas(16) std::array<std::byte, reverbMemoryBytes> reverbMemory{};
    PartFrame frame{};
    std::array<float, partBlockSize> odd{};
    std::array<float, partBlockSize> even{};
    std::uint8_t strumPending = 0;
    std::uint8_t strumHigh = 0;

    void initialise(double rate, std::uint32_t) noexcept
    {
        std::memset(reverbMemory.data(), 0, reverbMemory.size());
        part.init(reverbMemory.data(), reverbMemory.size());
        frame.initialise(rate, partRate);
        strumPending = 0;
        strumHigh = 0;
    }

    void prepare(double rate, std::uint32_t moduleId) noexcept { initialise(rate, moduleId); }

    // One block through the part into the ring. Kept out of line: it runs once per 24 frames,
    // and the per-sample path stays short without it.
    [[gnu::noinline]] void renderBlock(const ResonantBodyControls& controls, const PartFrame::Block& block,
                                       PartFrame::Ring& ring) noexcept
    {
        part.render(controls, strumPending != 0, block, odd, even);
        strumPending = 0;
        alignas(16) std::array<StereoFrame, partBlockSize> volts;
        outputVolts(odd, even, volts);
        ring.push(volts.data(), volts.size());
    }

    // One host sample; controls() gives this sample's controls when a block is rendered. One for one
    // within a block, as nearly every sample at 48 kHz runs, renders nothing and runs inline; the
    // rest runs in a separate function.
    template <class Controls>
    StereoFrame process(const ResonantBodySample& in, Controls& controls) noexcept
    {
        const bool high = in.strum >= 0.1f;
        if (high && strumHigh == 0)
            strumPending = 1;
        strumHigh = high ? 1 : 0;

        if (frame.passesWithinBlock()) [[likely]]
            return frame.passWithinBlock({in.audio}, engineInput);
        return processOutOfLine(in.audio, controls);
    }

private:
    // Engine input: x 0.2 (non-finite -> 0), within +-2.
    static constexpr auto engineInput = [](const PartFrame::Input& s) {
        return std::clamp(finiteOrZero(s[0]) * 0.2f, -2.0f, 2.0f);
    };

    template <class Controls>
    [[gnu::noinline]] StereoFrame processOutOfLine(float audio, Controls& controls) noexcept
    {
        return frame.process({audio}, engineInput,
                             [&](const PartFrame::Block& block, PartFrame::Ring& ring) { renderBlock(controls(), block, ring); });
    }
};

} // namespace

template <>
struct detail::PoolImpl<ResonantBodyPool> : detail::PoolCore<ResonantAdapter, ResonantBodyPool::slotCount>
{
};

namespace
{

template <class Controls>
std::array<float, 2> processSlot(detail::PoolImpl<ResonantBodyPool>& impl, std::uint32_t moduleId,
                                 const ResonantBodySample& sample, Controls&& controls)
{
    auto* slot = impl.find(moduleId);
    if (slot == nullptr)
        return {0.0f, 0.0f};
    const StereoFrame out = slot->adapter.process(sample, controls);
    return {out.first * sample.level, out.second * sample.level};
}

} // namespace

std::array<float, 2> ResonantBodyPool::process(std::uint32_t moduleId, const ResonantBodyControls& controls)
{
    return processSlot(*impl, moduleId, {controls.audio, controls.strum, controls.level},
                       [&]() -> const ResonantBodyControls& { return controls; });
}

std::array<float, 2> ResonantBodyPool::process(std::uint32_t moduleId, const ResonantBodySample& sample,
                                               const ControlSource<ResonantBodyControls>& source)
{
    return processSlot(*impl, moduleId, sample, [&] { return source.build(source.context); });
}

template class detail::PoolFrame<ResonantBodyPool>;

} // namespace kelto::morva
