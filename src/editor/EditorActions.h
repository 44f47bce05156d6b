// The pieces of the editor's AUTO PATCH, INSPIRE PATCH and GUIDE actions that need no window:
// the inspiration seed draw, the options taken from the mode box and the guide text.
// Message thread only.
#pragma once

#include "plugin/patch/PatchSnapshot.h"
#include "workshop/assistance/InspirationPlanner.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

namespace kelto::morva
{

// Advances state by SplitMix64 steps and returns the seed for the next inspiration: one step when
// the current guide is not inspired, else steps until the drawn value differs from the guide's
// seed modulo 6.
std::uint64_t drawInspirationSeed(std::uint64_t& state, const PatchGuide& current);

// Options of INSPIRE PATCH for the mode box's selected id (1 MIDI KEYBOARD, anything else self-playing).
InspireOptions inspireOptionsForMode(int selectedId);

// The text the GUIDE call-out shows for a patch guide.
juce::String patchGuideText(const PatchGuide& guide);

// The read-only text view of the GUIDE call-out, sized for an editor of the given width.
std::unique_ptr<juce::TextEditor> makeGuideView(const juce::String& text, int editorWidth);

} // namespace kelto::morva
