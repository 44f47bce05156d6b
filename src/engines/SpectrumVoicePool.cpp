// SPECTRUM VOICE pool: slot table, per-voice block rendering and output interpolation.
#include "engines/SpectrumVoicePool.h"

#include "dsp/SimdLanes.h"
#include "engines/EnginePool.h"
#include "engines/dspkit/BufferAllocator.h"
#include "engines/spectra/Voice.h"

#include <algorithm>
#include <cstddef>

namespace kelto::morva
{
namespace
{

constexpr double voiceRate = 48000.0;
constexpr std::size_t voiceBlockSize = 12;
constexpr std::size_t voiceArenaBytes = 32768;

using VoiceBlock = std::array<std::array<std::int16_t, 2>, voiceBlockSize>;

// Pool value (non-finite counts as 0) held in lo..hi.
float controlIn(float value, float lo, float hi) noexcept
{
    return std::clamp(finiteOrZero(value), lo, hi);
}

// The first 16 floats of the controls, note to decay, each held in its range (non-finite as 0).
constexpr std::size_t limitedCount = 16;
using ControlValues = std::array<float, limitedCount>;
static_assert(offsetof(SpectrumVoiceControls, decay) == (limitedCount - 1) * sizeof(float));
alignas(16) constexpr ControlValues controlLows{-119.0f, -1.0f, -1.0f, -1.0f, 0.0f, -1.0f, 0.0f, -1.0f,
                                                0.0f,    -1.0f, -1.0f, -1.0f, -1.0f, 0.0f, 0.0f, 0.0f};
alignas(16) constexpr ControlValues controlHighs{120.0f, 24.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
                                                 1.0f,   1.0f,  1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};

// controlIn of the first 16 controls, four at a time.
ControlValues limitedControls(const SpectrumVoiceControls& c) noexcept
{
    alignas(16) ControlValues v;
    const float* values = &c.note;
    for (std::size_t k = 0; k < limitedCount; k += 4)
        fast::clampFiniteLanes(dspkit::LoadLanes(values + k), dspkit::Lanes::load_aligned(&controlLows[k]),
                               dspkit::Lanes::load_aligned(&controlHighs[k]))
            .store_aligned(&v[k]);
    return v;
}

// One macro-oscillator voice (spectra::Voice) working in its own arena.
struct VoiceEngine
{
    spectra::Voice voice{};

    // Sets up the voice over the arena; every engine allocates from its start.
    void init(std::byte* arena, std::size_t bytes) noexcept
    {
        dspkit::BufferAllocator allocator(arena, bytes);
        voice.Init(&allocator);
    }

    // Maps the controls onto the voice's patch and modulations and renders one block of
    // (main, aux) 16-bit frames.
    void render(const SpectrumVoiceControls& c, VoiceBlock& out) noexcept
    {
        const ControlValues v = limitedControls(c);
        spectra::Patch patch;
        patch.note = v[0];
        patch.harmonics = v[4];
        patch.timbre = v[6];
        patch.morph = v[8];
        patch.fmAmount = v[10];
        patch.timbreAmount = v[11];
        patch.morphAmount = v[12];
        // Nearest slot, halves away from zero (2.5 selects 3), limited to 0..23.
        patch.engine = std::clamp(roundToInt(v[1]), 0, 23);
        patch.decay = v[15];
        patch.colour = controlIn(c.colour, 0.0f, 1.0f);

        spectra::Modulations modulations;
        modulations.engine = v[2];
        modulations.note = 0.0f;
        modulations.frequency = v[3];
        modulations.harmonics = v[5];
        modulations.timbre = v[7];
        modulations.morph = v[9];
        modulations.trigger = v[13];
        modulations.level = v[14];
        modulations.frequencyPatched = c.fmPatched != 0 ? 1 : 0;
        modulations.timbrePatched = c.timbrePatched != 0 ? 1 : 0;
        modulations.morphPatched = c.morphPatched != 0 ? 1 : 0;
        modulations.triggerPatched = c.triggerPatched != 0 ? 1 : 0;
        modulations.levelPatched = c.levelPatched != 0 ? 1 : 0;

        std::array<spectra::Voice::Frame, voiceBlockSize> frames{};
        voice.Render(patch, modulations, frames.data(), voiceBlockSize);
        for (std::size_t i = 0; i < voiceBlockSize; ++i)
            out[i] = {frames[i].main, frames[i].aux};
    }
};

struct VoiceAdapter
{
    alignas(16) std::array<std::byte, voiceArenaBytes> arena{};
    VoiceEngine voice{};
    VoiceBlock block{};
    std::uint64_t blockIndex = voiceBlockSize; // voiceBlockSize: used up
    double hostRate = defaultHostRate;
    detail::OutputInterpolator output{};

    void initialise(double rate) noexcept
    {
        voice.init(arena.data(), arena.size());
        restart(rate);
    }

    // Restarts the block and the interpolation; the voice keeps its state.
    void restart(double rate) noexcept
    {
        hostRate = clampHostRate(rate);
        output.initialise(voiceRate / hostRate);
        blockIndex = voiceBlockSize;
    }

    // One host sample; controls() gives the controls when a new block is rendered. One for one
    // within a block, as nearly every sample at 48 kHz runs, only moves the frames on; the rest
    // runs in a separate function.
    template <class Controls>
    StereoFrame next(Controls& controls) noexcept
    {
        if (output.passesOneForOne() && blockIndex < voiceBlockSize) [[likely]]
            return output.passOn(blockSample());
        return nextOutOfLine(controls);
    }

private:
    template <class Controls>
    [[gnu::noinline]] StereoFrame nextOutOfLine(Controls& controls) noexcept
    {
        return output.nextFromSource([&] { return consumeSourceSample(controls); });
    }

    // One voice sample; controls() gives the controls when a new block is rendered.
    template <class Controls>
    StereoFrame consumeSourceSample(Controls& controls) noexcept
    {
        if (blockIndex >= voiceBlockSize)
        {
            voice.render(controls(), block);
            blockIndex = 0;
        }
        return blockSample();
    }

    StereoFrame blockSample() noexcept
    {
        const auto& frame = block[static_cast<std::size_t>(blockIndex++)];
        return {sample16ToVolts(frame[0]), sample16ToVolts(frame[1])};
    }
};

struct SlotVoices
{
    std::array<VoiceAdapter, SpectrumVoicePool::voicesPerSlot> voices{};

    void initialise(double rate, std::uint32_t) noexcept
    {
        for (auto& v : voices)
            v.initialise(rate);
    }

    void prepare(double rate, std::uint32_t) noexcept
    {
        for (auto& v : voices)
            v.restart(rate);
    }
};

} // namespace

template <>
struct detail::PoolImpl<SpectrumVoicePool> : detail::PoolCore<SlotVoices, SpectrumVoicePool::slotCount>
{
};

namespace
{

// One host sample of one voice; controls() is called only for a block to render.
template <class Controls>
std::array<float, 2> processVoice(detail::PoolImpl<SpectrumVoicePool>& impl, std::uint32_t moduleId,
                                  std::size_t voice, float level, Controls&& controls)
{
    if (voice >= SpectrumVoicePool::voicesPerSlot)
        return {0.0f, 0.0f};
    auto* slot = impl.find(moduleId);
    if (slot == nullptr)
        return {0.0f, 0.0f};
    auto& adapter = slot->adapter.voices[voice];
    const StereoFrame frame = adapter.next(controls);
    const float gain = finiteOrZero(level);
    return {frame.first * gain, frame.second * gain};
}

} // namespace

std::array<float, 2> SpectrumVoicePool::process(std::uint32_t moduleId, std::size_t voice,
                                                const SpectrumVoiceControls& controls)
{
    return processVoice(*impl, moduleId, voice, controls.level, [&]() -> const SpectrumVoiceControls& { return controls; });
}

std::array<float, 2> SpectrumVoicePool::process(std::uint32_t moduleId, std::size_t voice, float level,
                                                const SpectrumVoiceControlSource& source)
{
    return processVoice(*impl, moduleId, voice, level, [&source, voice] { return source.build(source.context, voice); });
}

template class detail::PoolFrame<SpectrumVoicePool>;

} // namespace kelto::morva
