// AETHER VAULT: stereo reverberator. Predelay, two series all-pass diffusers per side and an
// eight-line feedback delay network with Householder mixing, per-line damping, low cut and a
// decay given in seconds to -60 dB; freeze makes the network lossless; clear fades and empties.
// Volts in and out; the state lives in one of the power effect pool's Vault slots.
#pragma once

#include "modules/effects/EffectPoolFrame.h"

#include <array>
#include <cstdint>

namespace kelto::morva::detail
{

// Line base times in seconds (1423 ... 3163 samples at 48 kHz).
inline constexpr std::array<double, 8> vaultLineSeconds{0.029645833, 0.033354167, 0.038895833, 0.042770833,
                                                        0.048770833, 0.054020833, 0.059395833, 0.065895833};

struct VaultState
{
    std::array<double, 8> lowpass{};
    std::array<double, 8> previousLowpass{};
    std::array<double, 8> lowCut{};
    std::array<double, 8> frozenLength{}; // samples
    double frozenSize = 0.0;
    bool frozen = false;
    double freezeAmount = 0.0;
    double modulationPhase = 0.0;
    std::uint32_t coefficientCounter = 0;
    double dampingCoefficient = 0.0;
    double lowCutCoefficient = 0.0;
    double dampingHz = 0.0; // as limited, for the reading
    double lowCutHz = 0.0;
    std::array<double, 8> decayGain{};
    bool clearArmed = false;
    std::uint32_t clearState = 0; // 0 idle, 1 fading out, 2 fading in
    double clearGain = 1.0;
};

struct VaultSlot
{
    EffectSlotHeader<16> header{};
    EffectPublication publication{};
    std::array<EffectRing, 8> lines{};
    std::array<EffectRing, 2> predelay{};
    std::array<EffectRing, 4> diffusers{}; // left 1, left 2, right 1, right 2
    VaultState state{};

    void clearState() noexcept
    {
        for (auto& ring : lines)
            ring.clear();
        for (auto& ring : predelay)
            ring.clear();
        for (auto& ring : diffusers)
            ring.clear();
        state = VaultState{};
    }

    bool sized() const noexcept
    {
        for (const auto& ring : lines)
            if (!ring.sized())
                return false;
        for (const auto& ring : predelay)
            if (!ring.sized())
                return false;
        for (const auto& ring : diffusers)
            if (!ring.sized())
                return false;
        return true;
    }
};

// Ring lengths for a rate: lines floor(0.2 x rate) + 16, predelay floor(0.205 x rate) + 16,
// diffusers floor(0.04 x rate) + 16 samples.
std::size_t vaultLineLength(double sampleRate) noexcept;
std::size_t vaultPredelayLength(double sampleRate) noexcept;
std::size_t vaultDiffuserLength(double sampleRate) noexcept;

// One sample: left out, right out, wet left, wet right, then four zeros. Fills the slot's flags
// and reading fields. Audio thread; the slot's rings must be sized.
std::array<float, 8> runAetherVault(VaultSlot& slot, const std::array<float, 32>& parameters,
                                    const std::array<float, 8>& in, double sampleRate) noexcept;

} // namespace kelto::morva::detail
