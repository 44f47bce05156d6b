// PHASE CANOPY's all-pass sweep: an exponential sweep of `span` octaves around `centre`, scaled
// by `depth`, with the right channel's LFO offset by half of `stereo`. Pure; any thread.
#pragma once

#include "dsp/LaneNamespace.h"

#include <array>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE {

// {left, right} all-pass frequencies in Hz, each limited to 20..maximum.
std::array<float, 2> phaseCanopyFrequencies(double phase, float centre, float span, float depth, float stereo,
                                            float maximum);

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
