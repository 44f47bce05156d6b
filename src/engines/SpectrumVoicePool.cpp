// SPECTRUM VOICE pool: slot table, per-voice block rendering and output interpolation.
#include "engines/SpectrumVoicePool.h"

#include "engines/EnginePool.h"

#include <algorithm>

namespace kelto::morva
{
namespace
{

constexpr double voiceRate = 48000.0;
constexpr std::size_t voiceBlockSize = 12;
constexpr std::size_t voiceArenaBytes = 32768;

using VoiceBlock = std::array<std::array<std::int16_t, 2>, voiceBlockSize>;

// Engine seam: one macro-oscillator voice (spectra::Voice) working in its own arena.
// init: set up the voice over the arena (the arena allocator's start and size).
// render: map the controls onto the voice's patch and modulations (note -119..120, engine
// rounded and limited to 0..23, the rest limited to their ranges) and render one block of
// (main, aux) 16-bit frames. Until the voice is wired in here it renders silence.
struct VoiceEngine
{
    void init(std::byte* /*arena*/, std::size_t /*bytes*/) noexcept {}

    void render(const SpectrumVoiceControls& /*controls*/, VoiceBlock& out) noexcept
    {
        out = {};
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

    StereoFrame consumeSourceSample(const SpectrumVoiceControls& controls) noexcept
    {
        if (blockIndex >= voiceBlockSize)
        {
            voice.render(controls, block);
            blockIndex = 0;
        }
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

struct SpectrumVoicePool::Impl : detail::PoolCore<SlotVoices, slotCount>
{
};

SpectrumVoicePool::SpectrumVoicePool() : impl(std::make_unique<Impl>()) {}
SpectrumVoicePool::~SpectrumVoicePool() = default;

void SpectrumVoicePool::prepare(double sampleRate) { impl->prepare(sampleRate); }
void SpectrumVoicePool::reset() { impl->reset(); }
bool SpectrumVoicePool::activate(std::uint32_t moduleId) { return impl->activate(moduleId); }
void SpectrumVoicePool::release(std::uint32_t moduleId) { impl->release(moduleId); }

std::array<float, 2> SpectrumVoicePool::process(std::uint32_t moduleId, std::size_t voice,
                                                const SpectrumVoiceControls& controls)
{
    if (voice >= voicesPerSlot)
        return {0.0f, 0.0f};
    auto* slot = impl->find(moduleId);
    if (slot == nullptr)
        return {0.0f, 0.0f};
    auto& adapter = slot->adapter.voices[voice];
    const StereoFrame frame =
        adapter.output.nextFromSource([&] { return adapter.consumeSourceSample(controls); });
    return {frame.first * controls.level, frame.second * controls.level};
}

double SpectrumVoicePool::hostRate() const { return impl->hostRate; }
std::uint32_t SpectrumVoicePool::slotModuleId(std::size_t slot) const { return impl->slotModuleId(slot); }
std::size_t SpectrumVoicePool::boundSlotCount() const { return impl->boundCount(); }

} // namespace kelto::morva
