// ECHO ATLAS: four-head stereo tape echo with a gliding free or clock-synced delay time, wow,
// a tone-filtered, crossfed and driven feedback path, a captured-loop hold and a clear fade.
// Volts in and out; the state below lives in one of the power effect pool's Echo slots.
#pragma once

#include "modules/effects/EffectPoolFrame.h"

#include <array>
#include <cstdint>

namespace kelto::morva::detail
{

struct EchoState
{
    double delayTime = 0.375; // seconds, gliding toward the target
    double wowPhase = 0.0;
    double clockPeriod = 0.0; // samples; 0 = not synced
    double samplesSinceEdge = 0.0;
    bool clockSeen = false;
    bool clockArmed = false;
    bool freezeHeld = false; // previous hold request
    bool clearArmed = false;
    bool holdActive = false;
    bool captureArmed = true; // rings C and D are recording
    bool started = false;     // a sample has been processed since activation
    std::uint64_t loopLength = 0;
    std::uint64_t loopPosition = 0;
    std::array<double, 4> capturedRatios{0.25, 0.5, 0.75, 1.0};
    double loopCrossfade = 0.0;
    std::uint32_t clearState = 0; // 0 idle, 1 fading out, 2 fading in
    double clearGain = 1.0;
    std::array<double, 2> toneLowpass{};
    std::array<double, 2> previousLowpass{};
    std::array<double, 2> dcBlocker{};
    KeyedValue toneCoefficient{}; // of the tone in Hz
    KeyedValue dcCoefficient{};   // of the rate
    KeyedValue driveTanh{};       // tanh k of the drive factor k
};

struct EchoSlot
{
    EffectSlotHeader<16> header{};
    EffectPublication publication{};
    std::array<EffectRing, 4> rings{}; // A, B: left and right delay; C, D: left and right loop
    EchoState state{};

    void clearState() noexcept
    {
        for (auto& ring : rings)
            ring.clear();
        state = EchoState{};
    }

    bool sized() const noexcept
    {
        for (const auto& ring : rings)
            if (!ring.sized())
                return false;
        return true;
    }
};

// Ring length for a rate: ceil(2.1 x rate) + 8 samples.
std::size_t echoRingLength(double sampleRate) noexcept;

// One sample: left out, right out, wet left, wet right, heads 1-4. Fills the slot's flags and
// reading fields. Audio thread; the slot's rings must be sized.
std::array<float, 8> runEchoAtlas(EchoSlot& slot, const std::array<float, 32>& parameters,
                                  const std::array<float, 8>& in, double sampleRate) noexcept;

} // namespace kelto::morva::detail
