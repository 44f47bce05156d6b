// TRANSIENT QUARTET (four triggered attack-decay contours, each with a VCA normalled to 10 V) and
// CONTOUR BANK (four gated linear ADSR envelopes with retrigger and inverse outputs). Levels 0..1
// inside, volts outside; the stages feed the engine's envelope reading.
#pragma once

#include "dsp/LaneNamespace.h"
#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

// Eight channels of one TRANSIENT QUARTET contour (one vector of eight lanes or two of four): what a
// sample reads of a group of channels lies together.
struct TransientGroup
{
    static constexpr std::size_t channels = 8;
    using Field = std::array<float, channels>;

    Field level {};
    Field previousTrigger {};
    Field stage {}; // 0 idle, 1 attack, 2 decay
};

// One TRANSIENT QUARTET contour, channels 0..15 in groups of eight.
struct TransientContour
{
    std::array<TransientGroup, polyChannelCount / TransientGroup::channels> groups {};

    // Channel c's value of one field (the channels of a vector from c where c starts one).
    float* at(TransientGroup::Field TransientGroup::*field, std::size_t c) noexcept
    {
        return &(groups[c / TransientGroup::channels].*field)[c % TransientGroup::channels];
    }
};

struct TransientQuartetState
{
    std::array<TransientContour, 4> contours {}; // A..D
    std::array<std::uint8_t, 4> resting {};      // 1: every channel of the contour idle at level 0
};
MORVA_MODULE_STATE(TransientQuartetState);

// One CONTOUR BANK envelope, per channel.
struct ContourBankEnvelope
{
    std::array<float, 16> level {};
    std::array<float, 16> previousGate {};
    std::array<float, 16> previousRetrigger {};
    std::array<float, 16> stage {}; // 0 idle, 1 attack, 2 decay, 3 sustain, 4 release
};

struct ContourBankState
{
    std::array<ContourBankEnvelope, 4> envelopes {}; // A..D
};
MORVA_MODULE_STATE(ContourBankState);

// One sample of one module (audio thread; no allocation, no lock), called by RackEngine::processModule.
void processTransientQuartet(ModuleContext& context) noexcept;
void processContourBank(ModuleContext& context) noexcept;

// Channel 0's stage of envelope 0..3 of a TRANSIENT QUARTET or CONTOUR BANK slot, for the envelope
// reading (0 for other types). Audio thread, at block end.
std::uint8_t envelopeBankStage(const ModuleSlot& slot, std::size_t envelope) noexcept;

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
