// The MATRIX SEQUENCER face: sections, status lamps, SOURCE switch, the 16 x 16 step matrix with
// playheads, knob captions with the track window display, and the jack bay. Message thread only.
#pragma once

#include "canvas/ModulePanel.h"

namespace kelto::morva
{

// Paints the sequencer's own face over the background and header, in the face's ink colour.
void paintSequencerFace(RackCanvas::ModulePanel& panel, juce::Graphics& g, juce::Colour ink);

// The step matrix with its playheads, the face's only part that the engine moves, and the panel
// area it draws in.
void paintSequencerMatrix(RackCanvas::ModulePanel& panel, juce::Graphics& g, juce::Colour ink);
juce::Rectangle<int> sequencerMatrixBounds() noexcept;

// Where the face captions a jack of its jack bay: a strip just above the jack. The legends of the
// outputs beside the inputs sit there too, clear of the output numbers of the bay below them.
juce::Rectangle<int> sequencerJackCaptionBounds(juce::Rectangle<int> jack) noexcept;

// The colour of matrix cell (track, step) before its shading: playhead, gate, skip, window and
// mute rules. lit tells whether the cell is drawn lit.
juce::Colour sequencerCellColour(const SequencerStep& step, const SequencerTrackSettings& track, int stepIndex,
                                 bool playhead, bool selectedCell, bool& lit);

} // namespace kelto::morva
