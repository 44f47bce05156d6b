// The words MIDI learn shows: a controller ("CC 74 ch 1"), a target ("CASCADE VCF CUTOFF",
// "Rack Control 05"), the status line while learning and after. Message thread only.
#pragma once

#include "plugin/MorvaProcessor.h"

#include <juce_core/juce_core.h>

namespace kelto::morva
{

juce::String midiControllerText(const MidiLearnBinding& binding);
juce::String midiTargetText(const PatchSnapshot& patch, MidiLearnTarget target);
juce::String midiLearnWaitingText(const PatchSnapshot& patch, MidiLearnTarget target);
juce::String midiLearnOutcomeText(const PatchSnapshot& patch, const MorvaProcessor::MidiLearnEvent& event);
inline constexpr const char* midiLearnCancelledText = "MIDI learn cancelled.";

} // namespace kelto::morva
