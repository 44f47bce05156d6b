// Shared helpers of the MATRIX SEQUENCER editor on a module panel: the panel's bank copy, the
// model-side bank edit, the bank-settings command and the wiring of each control family.
// Message thread only.
#pragma once

#include "canvas/ModulePanel.h"

#include <cmath>
#include <cstdint>
#include <functional>

namespace kelto::morva
{
class MorvaProcessor;

// The SELECTED TRACK START knob's text: the start counted from 1, and back.
juce::String sequencerTrackStartText(double value);
double sequencerTrackStartValue(const juce::String& text);
} // namespace kelto::morva

namespace kelto::morva::sequencerEditor
{
using Panel = RackCanvas::ModulePanel;

inline constexpr int matrixSequencerType = 18;

// Knob slots in creation order.
enum Knob : std::size_t
{
    pitchKnob = 0,
    gateKnob,
    lengthKnob,
    startKnob,
    velocityKnob,
    probabilityKnob,
    ratchetKnob,
    divisionKnob,
    timingKnob,
    laneValueKnob,
    repeatsKnob,
    chainLengthKnob,
};

// The panel's bank, or the default bank when the panel holds none.
const SequencerBank& bankOf(const Panel& panel);
// A copy of bankOf, to edit and install.
SequencerBank copyBank(const Panel& panel);
void installBank(Panel& panel, const SequencerBank& bank);
// The selected track's steps in the active pattern of bankOf.
std::array<SequencerStep, 16> selectedTrackSteps(const Panel& panel);
inline std::size_t activeIndex(const SequencerBank& bank) noexcept
{
    return std::min<std::size_t>(bank.selectedPattern, sequencerPatternCount - 1);
}

// Knob value rounded half away from zero, low 8 bits.
inline std::uint8_t knobByte(double value) noexcept
{
    return static_cast<std::uint8_t>(static_cast<long long>(std::llround(value)) & 0xFF);
}

// One project undo step.
void recordProjectStep(MorvaProcessor& processor);

// Edits the module's bank in the model under its mutex (revision + 1); false when the module is
// missing or is no MATRIX SEQUENCER.
bool updateModelBank(MorvaProcessor& processor, std::uint32_t moduleId, const std::function<void(SequencerBank&)>& change);
// The module's stored active pattern byte in the model, 0 when the module or its bank is gone.
std::uint8_t modelActivePattern(MorvaProcessor& processor, std::uint32_t moduleId);
// Sends the module's bank settings as one command (the whole patch when the ring is full).
void sendBankSettings(MorvaProcessor& processor, std::uint32_t moduleId);

// The four-pulse gate pattern of FILL 4 and CAP FILL for a track of length 1..16:
// step i < length is gated when (i * min(length, 4)) mod length < 4.
bool fourPulseGate(std::size_t i, std::size_t length);

// MUTATE's variation of a track: depends only on the steps, the stored track length, the module
// id, the stored active pattern byte and the track.
std::array<SequencerStep, 16> mutateTrack(std::array<SequencerStep, 16> steps, std::size_t length, std::uint32_t moduleId,
                                          std::uint8_t activePattern, std::uint32_t track);
// The 16 values a shape generator draws into lane `lane` of pattern `pattern` of module `moduleId`.
std::array<std::uint8_t, 16> modulationShape(Panel::ModulationGenerator generator, std::uint32_t moduleId,
                                             std::size_t pattern, std::size_t lane);

// Handlers of each control family, bound by the editor set-up.
void wireStepAndTrackControls(Panel& panel);
void wirePatternButtons(Panel& panel);
void wireArrangeButtons(Panel& panel);
void wireLaneControls(Panel& panel);
void wireChainAndFill(Panel& panel);

} // namespace kelto::morva::sequencerEditor
