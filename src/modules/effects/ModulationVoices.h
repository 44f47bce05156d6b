// The modulated short-delay algorithm of CHROME CURRENT (flanger), VELVET CHOIR (four-voice
// chorus) and DRIFT ENSEMBLE (three-head ensemble vibrato): a stereo pair of delay lines read by
// one to four LFO-modulated voices with a cubic wet tap and a linear feedback tap through a tone
// lowpass and a low cut, optional polarity flip and dry/wet mix. Volts in and out.
#pragma once

#include "modules/effects/EffectPoolFrame.h"

#include <array>
#include <cstdint>
#include <limits>

namespace kelto::morva::detail
{

inline constexpr std::uint8_t freeModulationType = 255; // no module type

// VELVET CHOIR's phase offsets of each channel and voice (index channel * 4 + voice) as the sines and
// cosines of their turns: the spread's, worked out again when the spread changes, and the wander's.
struct ChoirOffsets
{
    float spread = std::numeric_limits<float>::quiet_NaN();
    alignas(16) std::array<double, 8> sine{};
    alignas(16) std::array<double, 8> cosine{};
    alignas(16) std::array<double, 8> wanderSine{};
    alignas(16) std::array<double, 8> wanderCosine{};
};

// Running state of one slot with its start values (activation, release, reset).
struct ModulationState
{
    std::array<double, 4> voiceGains{1.0, 0.0, 0.0, 0.0};
    alignas(16) std::array<std::array<double, 4>, 2> smoothedDelays{}; // samples, per channel and voice
    std::array<double, 2> feedbackSignal{};
    std::array<double, 2> toneLowpass{};
    std::array<double, 2> previousLowpass{};
    std::array<double, 2> lowCutOutput{};
    std::array<double, 2> wetLowpass{};
    double lfoPhase = 0.0;
    double wanderPhase = 0.0;
    double toneCoefficient = 0.0;
    double lowCutCoefficient = 0.0;
    double delaySmoothing = 0.0;
    double polarityStep = 0.0; // per sample, at the rate
    double fadeStep = 0.0;
    KeyedValue toneCurve{};
    KeyedValue lowCutCurve{};
    KeyedValue smoothingCurve{};
    KeyedValue rateCvCurve{};
    double toneHz = 0.0; // as limited, for the reading
    double polarity = 1.0;
    std::uint32_t coefficientCounter = 0;
    bool initialised = false;
    bool resetArmed = false;
    ChoirOffsets choirOffsets{};
};

struct ModulationSlot
{
    std::uint8_t type = freeModulationType;
    EffectSlotHeader<16> header{};
    EffectPublication publication{};
    std::array<EffectRing, 2> lines{};
    ModulationState state{};

    void clearState() noexcept
    {
        for (auto& line : lines)
            line.clear();
        state = ModulationState{};
        header.clearRunningState();
    }

    void free() noexcept
    {
        clearState();
        header.clear();
        type = freeModulationType;
        publishZeroRecord(publication);
    }

    bool sized() const noexcept { return lines[0].sized() && lines[1].sized(); }
};

// Line length for a rate: ceil(0.1 x rate) + 16 samples.
std::size_t modulationLineLength(double sampleRate) noexcept;

// One sample of the slot's type: left out, right out, wet left, wet right, motion, three zeros.
// Fills the slot's flags and reading fields. Audio thread; the slot's lines must be sized.
std::array<float, 8> runModulationVoices(ModulationSlot& slot, const std::array<float, 32>& parameters,
                                         const std::array<float, 8>& in, double sampleRate) noexcept;

} // namespace kelto::morva::detail
