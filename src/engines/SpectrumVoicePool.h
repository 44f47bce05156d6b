// SPECTRUM VOICE pool: 8 slots of four macro-oscillator voices, one per polyphonic channel.
// Each voice renders 12-sample blocks at 48 kHz, handed to the host rate by linear interpolation.
#pragma once

#include "engines/EnginePool.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelto::morva
{

// One voice's controls for one host sample, filled by the rack engine.
struct SpectrumVoiceControls
{
    float note = 0.0f;         // V/OCT x 12 + 60 + coarse + fine
    float engine = 0.0f;       // 0..23, unrounded
    float engineCv = 0.0f;     // input x 0.2
    float fmCv = 0.0f;         // input x 0.2
    float harmonics = 0.0f;
    float harmonicsCv = 0.0f;  // input x 0.2
    float timbre = 0.0f;
    float timbreCv = 0.0f;     // input x 0.2
    float morph = 0.0f;
    float morphCv = 0.0f;      // input x 0.2
    float fmAmount = 0.0f;     // -1..1
    float timbreAmount = 0.0f; // -1..1
    float morphAmount = 0.0f;  // -1..1
    float trigger = 0.0f;      // input x 0.1
    float levelCv = 1.0f;      // input x 0.1 limited to 0..1 when patched, else 1
    float decay = 0.0f;
    float colour = 0.0f;
    float level = 0.0f;        // output gain
    std::uint8_t enginePatched = 0;
    std::uint8_t fmPatched = 0;
    std::uint8_t harmonicsPatched = 0;
    std::uint8_t timbrePatched = 0;
    std::uint8_t morphPatched = 0;
    std::uint8_t triggerPatched = 0;
    std::uint8_t levelPatched = 0;
};
static_assert(offsetof(SpectrumVoiceControls, enginePatched) == 18 * sizeof(float), "18 floats, then the patched flags");

// Where a voice's controls come from when it needs them.
struct SpectrumVoiceControlSource
{
    const void* context = nullptr;
    SpectrumVoiceControls (*build)(const void* context, std::size_t voice) = nullptr;
};

class SpectrumVoicePool : public detail::PoolFrame<SpectrumVoicePool>
{
public:
    static constexpr std::size_t slotCount = 8;
    static constexpr std::size_t voicesPerSlot = 4;

    // Main and aux of one voice in volts, times the level; zeros for voice >= 4 or an unbound id.
    std::array<float, 2> process(std::uint32_t moduleId, std::size_t voice, const SpectrumVoiceControls& controls);

    // The same, with the controls built by source.build(source.context, voice) only when the
    // voice starts a block; `level` is the controls' level of this sample.
    std::array<float, 2> process(std::uint32_t moduleId, std::size_t voice, float level,
                                 const SpectrumVoiceControlSource& source);
};

extern template class detail::PoolFrame<SpectrumVoicePool>;

} // namespace kelto::morva
