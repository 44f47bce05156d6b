// The recipe of each example patch. Internal to the example table.
#pragma once

#include "plugin/patch/PatchSnapshot.h"

namespace kelto::morva::examples
{

// Played from notes.
PatchSnapshot subtractivePoly();
PatchSnapshot fmBells();
PatchSnapshot additiveOrgan();
PatchSnapshot modalMallets();
PatchSnapshot crossModulation();
PatchSnapshot spectrumSpeech();
PatchSnapshot formantChoir();
PatchSnapshot bellSampler();

// Playing by themselves.
PatchSnapshot wavetableDrift();
PatchSnapshot stringResonator();
PatchSnapshot granularCloud();
PatchSnapshot particleDust();
PatchSnapshot clockworkSequence();
PatchSnapshot latticeDrums();
PatchSnapshot chanceMelodies();
PatchSnapshot chaosOrbit();
PatchSnapshot sceneMorph();

// Processing the audio input.
PatchSnapshot inputEffects();

} // namespace kelto::morva::examples
