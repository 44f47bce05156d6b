// The Standalone on a JACK server of the caller's own: its JACK names, and the settings that choose
// the JACK device with the dummy backend's system ports.
#pragma once

#include <juce_core/juce_core.h>

namespace kelto::morva::test
{

inline constexpr const char* standaloneClient = "Kelto Redivad Morva";
inline constexpr const char* standaloneMidiPort = "Kelto Redivad Morva MIDI:midi_in";
inline constexpr const char* standaloneLeftOut = "Kelto Redivad Morva:out_1";
inline constexpr const char* standaloneRightOut = "Kelto Redivad Morva:out_2";

// Writes the Standalone's settings under home (its HOME), choosing the JACK device.
void writeStandaloneJackSettings(const juce::File& home);

} // namespace kelto::morva::test
