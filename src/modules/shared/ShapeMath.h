// Shared shape math of the module processing and the panels' drawing: the CURVE ATELIER
// function contour family, the FORMANT CHAMBER formant frequencies and the HARMONIC BASIN
// weight normalisation. Pure functions; any thread; no allocation.
#pragma once

#include "dsp/LaneNamespace.h"

#include <array>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE {

// Formant frequencies F1..F3 in Hz of the vowels A, E, I, O, U.
inline constexpr std::array<std::array<float, 3>, 5> formantVowels { {
    { 800.0f, 1150.0f, 2900.0f },
    { 400.0f, 1700.0f, 2600.0f },
    { 350.0f, 2000.0f, 2800.0f },
    { 450.0f, 800.0f, 2830.0f },
    { 325.0f, 700.0f, 2530.0f },
} };

// Levels of the step contour (family 4), one per eighth of the phase.
inline constexpr std::array<float, 8> functionContourSteps { 0.0f, 0.35f, 0.7f, 1.0f, 0.55f, 0.85f, 0.25f, 0.0f };

// Normalised partial weights; index k holds partial k + 1.
struct HarmonicWeights {
    std::array<float, 16> all {};
    std::array<float, 16> odd {};
    std::array<float, 16> even {};
};

// Contour value 0..1 at phase t (0 outside the open interval 0..1); shape 0..7 morphs the eight
// families, warp bends time and bend shapes the value (both -1..1).
float functionContour(float t, float shape, float warp, float bend);

// The power that a warp or bend amount gives functionContour: 2^(2 x amount), amount limited to 1
// at the top, 0.25 below -1, a non-number counting 0.
float contourExponent(float amount);

// functionContour with the warp and bend already turned into their powers by contourExponent (the
// same bits): a caller that holds a bend for many phases works its power out once.
float functionContourWith(float t, float shape, float warpExponent, float bendExponent);

// Formant frequencies for a vowel position 0..4, spread around 1 kHz and moved with the pitch
// (110 Hz plays the table), each limited to 20..limitHz.
std::array<float, 3> formantFrequencies(float pitchHz, float position, float spread, float limitHz);

// The first count weights normalised to sum 1 for all partials, the odd and the even partials.
HarmonicWeights harmonicNormalise(const std::array<float, 16>& weights, int count);

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
