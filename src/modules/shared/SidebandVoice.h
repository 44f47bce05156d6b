// SIDEBAND WEAVE's stereo frequency shifter voice. Each side is DC-blocked, upsampled 2x by a
// polyphase IIR half-band, turned into an analytic signal by two all-pass chains ~90 degrees
// apart, multiplied by a complex table oscillator (PLUS = up-shift, MINUS = down-shift) and
// decimated back. Regeneration feeds the outputs back crossed between the sides through a DC
// blocker, a damping low-pass and a 10 V tanh limiter; the dry path runs through all-passes
// matching the wet path's phase. Double precision; states below 1e-25 flush to 0.
// Audio thread only; plain data, no allocation.
#pragma once

#include "modules/shared/HarmonicVoice.h"

#include <array>
#include <cstdint>

namespace kelto::morva {

struct SidebandSettings {
    double leftShift = 0.0;     // Hz, signed
    double rightShift = 0.0;    // Hz, signed
    double regeneration = 0.0;  // -0.85..0.85
    double damping = 0.0;       // one-pole coefficient 0..1
    double mix = 0.0;           // 0..1
    double level = 0.0;         // 0..1
};

// SidebandRate (engine/RateTables.h) is the engine's rate record: sampleRate, halfSamplePeriod
// (0.5 / rate), decay2Pi (exp(-2 pi / rate), the input DC pole), decay15Pi (exp(-15 pi / rate),
// the feedback DC pole) and tanhTable (tanh(i / 512)).
// Fills the tanh table (independent of the rate). Message thread.
void fillSidebandSaturation(SidebandRate& rate);
// Sets the four rate fields for a sample rate. Message thread.
void setSidebandSampleRate(SidebandRate& rate, double sampleRate);

// The dry path's all-pass coefficients, in order (the wet path's phase response).
extern const std::array<double, 18> sidebandDryChain;

// One value per side: [0] left, [1] right. The voice runs both sides in the two lanes of a vector.
using SideValues = std::array<double, 2>;

struct SidebandVoice {
    std::array<SideValues, 8> interpolator {};
    std::array<std::array<SideValues, 2>, 10> chainA {}; // quadrature filter: two states a section
    std::array<std::array<SideValues, 2>, 10> chainB {};
    SideValues delayed {};
    std::array<SideValues, 8> decimatorPlus {};
    std::array<SideValues, 8> decimatorMinus {};
    std::array<SideValues, 18> dry {};
    SideValues phase {};
    SideValues inputPrevious {};
    SideValues inputDc {};
    SideValues feedbackPrevious {};
    SideValues feedbackDc {};
    SideValues damped {};
    double lastLeftPlus = 0.0;
    double lastRightMinus = 0.0;
    float lastReset = 0.0f;
    std::uint8_t chainIndex = 0; // which state of every quadrature section takes the next input

    // One sample: {PLUS left, PLUS right, MINUS left, MINUS right}. A reset rising through 1.0
    // restarts both oscillators at phase 0. Non-finite inputs and settings count as 0.
    std::array<double, 4> next(std::array<double, 2> input, SidebandSettings settings, const SidebandRate& rate,
                               const HarmonicSine& sine, float reset);
};

} // namespace kelto::morva
