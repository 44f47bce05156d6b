// The default patch's held notes, shared by the engine benchmark and the hand-written voice beside it.
#pragma once

#include "support/RackHarness.h"

#include <cstddef>
#include <cstdint>

namespace kelto::morva::bench
{

// Voice v's held note: 48, 51, 54, ...
inline std::uint8_t heldNote(int voice)
{
    return static_cast<std::uint8_t>(48 + 3 * voice);
}

// Holds `voices` notes on a built default patch, MIDI POLY CV set to that many voices, and renders the
// first block (the notes start there).
inline void holdDefaultPatchNotes(test::RackHarness& rack, int voices, std::size_t block)
{
    for (int v = 0; v < voices; ++v)
        rack.noteOn(heldNote(v));
    rack.setParameter(test::defaultPatch::midiCv, 0, static_cast<float>(voices));
    rack.renderBlock(block);
}

} // namespace kelto::morva::bench
