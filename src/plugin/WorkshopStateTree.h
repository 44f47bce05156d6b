// The workshop (macros, scenes, locks, morph) as the WORKSHOP child of the plug-in state tree.
// Both functions touch only their arguments; they run on the thread of the state writer or reader.
#pragma once

#include "plugin/patch/PatchSnapshot.h"

#include <juce_data_structures/juce_data_structures.h>

namespace kelto::morva
{

// Appends one WORKSHOP node to root when any field of the workshop differs from its default.
void writeWorkshop(juce::ValueTree& root, const PatchWorkshopState& workshop);

// Reads one WORKSHOP node into workshop: a node whose version is not 1 changes nothing; names and
// scalars replace, locks, targets and scene values append. Never refuses.
void readWorkshop(const juce::ValueTree& node, PatchWorkshopState& workshop);

} // namespace kelto::morva
