// SIDEBAND WEAVE's stereo frequency shifter voices. Each side is DC-blocked, upsampled 2x by a
// polyphase IIR half-band, turned into an analytic signal by two all-pass chains ~90 degrees
// apart, multiplied by a complex table oscillator (PLUS = up-shift, MINUS = down-shift) and
// decimated back. Regeneration feeds the outputs back crossed between the sides through a DC
// blocker, a damping low-pass and a 10 V tanh limiter; the dry path runs through all-passes
// matching the wet path's phase. Double precision; states below 1e-25 flush to 0. A bank runs
// several voices side by side in vector lanes, each lane with the bits of a voice run alone.
// Audio thread only; plain data, no allocation.
#pragma once

#include "dsp/LaneNamespace.h"
#include "modules/shared/HarmonicVoice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE {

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

// The state of `Voices` voices, a row of lanes per field: lane 2 v is voice v's left side, 2 v + 1
// its right.
template <std::size_t Voices>
struct SidebandBank {
    static constexpr std::size_t lanes = 2 * Voices;
    using Row = std::array<double, lanes>;

    std::array<Row, 8> interpolator {};
    std::array<std::array<Row, 2>, 10> chainA {}; // quadrature filter: a state per upsampled step
    std::array<std::array<Row, 2>, 10> chainB {};
    Row delayed {};
    std::array<Row, 8> decimatorPlus {};
    std::array<Row, 8> decimatorMinus {};
    std::array<Row, 18> dry {};
    Row phase {};
    Row inputPrevious {};
    Row inputDc {};
    Row feedbackPrevious {};
    Row feedbackDc {};
    Row damped {};
    Row crossed {}; // the next feedback source: the last MINUS of the right side, PLUS of the left
    std::array<float, Voices> lastReset {};
};

// One sample of a bank's lanes: input, shift and regeneration in, PLUS and MINUS out.
template <std::size_t Voices>
struct SidebandFrame {
    using Row = typename SidebandBank<Voices>::Row;
    Row input {};
    Row shift {};
    Row regeneration {};
    Row plus {};
    Row minus {};
};

// The settings a bank's voices share, made safe by sidebandShared.
struct SidebandShared {
    double damping = 0.0;
    double mix = 0.0;
    double level = 0.0;
};

// damping, mix and level of the settings; a value that is not finite counts as 0.
SidebandShared sidebandShared(const SidebandSettings& settings);

// v, or 0 when it is not finite.
inline double sidebandFinite(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

// Voice v's lanes of a frame from its input and settings; values that are not finite count as 0.
template <std::size_t Voices>
inline void setSidebandVoice(SidebandFrame<Voices>& frame, std::size_t v, std::array<double, 2> input,
                             const SidebandSettings& settings)
{
    const std::size_t left = 2 * v;
    const double regeneration = std::clamp(sidebandFinite(settings.regeneration), -0.85, 0.85);
    frame.input[left] = sidebandFinite(input[0]);
    frame.input[left + 1] = sidebandFinite(input[1]);
    frame.shift[left] = sidebandFinite(settings.leftShift);
    frame.shift[left + 1] = sidebandFinite(settings.rightShift);
    frame.regeneration[left] = regeneration;
    frame.regeneration[left + 1] = regeneration;
}

// A reset rising through 1.0 restarts both of voice v's oscillators at phase 0 (not finite counts as 0).
template <std::size_t Voices>
inline void resetSidebandVoice(SidebandBank<Voices>& bank, std::size_t v, float reset)
{
    if (!std::isfinite(reset))
        reset = 0.0f;
    if (reset >= 1.0f && bank.lastReset[v] < 1.0f) {
        bank.phase[2 * v] = 0.0;
        bank.phase[2 * v + 1] = 0.0;
    }
    bank.lastReset[v] = reset;
}

// One sample of voices 0..voices-1: the frame's PLUS and MINUS rows from its input rows.
template <std::size_t Voices>
void runSidebandBank(SidebandBank<Voices>& bank, SidebandFrame<Voices>& frame, std::size_t voices,
                     const SidebandShared& shared, const SidebandRate& rate, const HarmonicSine& sine);

struct SidebandVoice : SidebandBank<1> {
    // One sample: {PLUS left, PLUS right, MINUS left, MINUS right}. A reset rising through 1.0
    // restarts both oscillators at phase 0. Non-finite inputs and settings count as 0.
    std::array<double, 4> next(std::array<double, 2> input, SidebandSettings settings, const SidebandRate& rate,
                               const HarmonicSine& sine, float reset);
};

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
