// FORMANT RIDGE (a polynomial-stepped saw-to-triangle source through three parallel band-pass
// ridges that morph across four terrains, a tanh body, a normalised soft clipper and a sine sub) and
// SWARM HELIX (one to seven detuned saw-to-pulse strands derived from one master phase, panned with
// equal power, plus mono and a sine sub). V/oct with 0 V = 261.6255798 Hz; outputs in volts.
#pragma once

#include "dsp/KnobKeys.h"
#include "dsp/LaneNamespace.h"
#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

// The ridge filters' step gains a1, a2, a3 (from g = tan(pi fr / sr) and the damping) for one
// terrain, shift and focus setting (knobs and CVs) and sample period, kept until one of them changes.
struct RidgeTable
{
    std::array<float, 6> key {};
    bool valid = false;
    std::array<std::array<float, 4>, 3> gains {}; // [a1, a2, a3][ridge], padded to four lanes
    std::array<std::array<std::array<float, 4>, 3>, 3> splat {}; // [a1, a2, a3][ridge], each gain in four lanes (for the four-lane form)
};

// FORMANT RIDGE's settings from its knobs, kept while the knobs keep their bits.
struct RidgeSettings
{
    float tune = 0.0f;   // in volts
    float source = 0.0f; // the knobs limited
    float bodyMix = 0.0f;
    float drive = 0.0f;
    float damping = 0.0f; // from the focus
    float bodyGain = 0.0f;
    float driveK = 0.0f;    // the drive factor
    float driveNorm = 0.0f; // and its tanh
    float g = 0.0f;         // the output gain
};

// Per voice, each field an array over the voices so that vector lanes load a lane group of voices at once.
struct FormantRidgeState
{
    std::array<double, 16> phase {};
    std::array<double, 16> subPhase {};
    std::array<float, 16> previousSync {};
    std::array<std::array<float, 16>, 3> low {};  // [ridge][voice]: the ridge filters' low-pass integrators
    std::array<std::array<float, 16>, 3> band {}; // and band-pass integrators
    RidgeTable ridges {};
    KnobKeys<9> knobKeys {}; // every knob, in catalog order
    RidgeSettings settings {};
};
MORVA_MODULE_STATE(FormantRidgeState);

// Ridge centre frequencies (Hz) of the four terrains.
inline constexpr std::array<std::array<float, 3>, 4> terrainMaps { {
    { 420.0f, 1260.0f, 2740.0f },
    { 760.0f, 1080.0f, 2420.0f },
    { 330.0f, 1840.0f, 2680.0f },
    { 590.0f, 910.0f, 2260.0f },
} };

// SWARM HELIX's master phase. The strands read it multiplied by their ratios, so it is never
// reduced to 0..1 as a whole; it is held as whole cycles plus a fraction in [0, 1) whose sum is
// the unwrapped phase. The fraction keeps full double precision however long the voice runs, and
// the whole cycles reach a strand only as cycles x (ratio - 1) reduced to 0..1 (cycles x ratio
// differs from it by a whole number), so hours of running cost no pitch precision.
struct HelixPhase
{
    std::uint64_t cycles = 0;
    double fraction = 0.0;

    void reset() noexcept
    {
        cycles = 0;
        fraction = 0.0;
    }
    void advance(double increment) noexcept
    {
        fraction += increment;
        if (fraction >= 1.0)
        {
            const double whole = std::floor(fraction);
            fraction -= whole;
            cycles += static_cast<std::uint64_t>(whole);
        }
    }
    // frac(cycles x (ratio - 1)): the whole cycles' share of a strand's phase.
    double carried(double ratio) const noexcept
    {
        const double c = static_cast<double>(cycles) * (ratio - 1.0);
        return c - std::floor(c);
    }
    // frac(phase x ratio + offset) in 0..1 (the remainder after division by 1, plus 1 when negative:
    // subtracting the floor gives the same value exactly).
    double strand(double ratio, double offset) const noexcept
    {
        const double s = carried(ratio) + fraction * ratio + offset;
        return s - std::floor(s);
    }
    // frac(phase / 2).
    double half() const noexcept
    {
        return ((cycles & 1u) != 0 ? 0.5 : 0.0) + 0.5 * fraction;
    }
};

// Up to seven strands, padded to two groups of four vector lanes.
inline constexpr std::size_t maxStrands = 7;
inline constexpr std::size_t strandLanes = 8;

// The voices' pitches, each field [voice] for vector lanes: a voice's frequency and phase step are kept
// while its pitch volts and the sample rate stay the same.
struct HelixTuning
{
    std::array<float, 16> volts {};      // the exponents of the pitches last worked out
    std::array<double, 16> rate {};      // and the sample rates then (0: none yet)
    std::array<float, 16> frequency {};  // the limited frequencies from them
    std::array<double, 16> increment {}; // and the phase steps
};

// The voices' master phases (HelixPhase), each field [voice] for vector lanes.
struct HelixPhases
{
    std::array<std::uint64_t, 16> cycles {};
    std::array<double, 16> fraction {};

    HelixPhase operator[](std::size_t v) const noexcept
    {
        return { cycles[v], fraction[v] };
    }
    void set(std::size_t v, const HelixPhase& phase) noexcept
    {
        cycles[v] = phase.cycles;
        fraction[v] = phase.fraction;
    }
};

// A single voice's strand phases HelixPhase::carried for `cycles` whole cycles and the ratios of
// version `ratios`.
struct HelixCarried
{
    std::uint64_t cycles = 0;
    std::uint64_t ratios = 0; // StrandTable::ratioVersion; 0 = none yet
    std::array<double, strandLanes> carried {};
};

// Strand ratios and phase offsets for one `voices` and detune setting, pan gains for one `voices` and
// spread setting, each kept until its controls change. Lanes past the strand count have zero ratios,
// offsets, gains and weight.
struct StrandTable
{
    float voicesKnob = 0.0f;
    float detune = 0.0f;
    float spread = 0.0f;
    bool valid = false;
    std::size_t count = 0;
    std::uint64_t ratioVersion = 0; // counts the changes of the ratios
    std::array<float, strandLanes> position {}; // p, from -1 to +1
    std::array<float, strandLanes> shape {};    // p (0.72 + 0.28 |p|): the ratio is 2^(shape x detune / 1200)
    std::array<double, strandLanes> ratio {};
    std::array<double, strandLanes> offset {};
    std::array<float, strandLanes> stepRatio {}; // ratio in single precision, for the step size
    std::array<float, strandLanes> weight {};    // 1 for a strand, 0 past the count
    std::array<float, strandLanes> left {};
    std::array<float, strandLanes> right {};
    std::array<float, 4> scales {}; // what multiplies the left, right and mono sums: 1 / their norms (and 1 in the spare lane)
};

// Eight voices make a block: the lanes of a lane group of voices (four or eight) lie in one block.
inline constexpr std::size_t helixBlockVoices = 8;

// One strand of a block's voices, each field [voice]: the ratios, the carried strand phases
// (HelixPhase::carried), the ratios in single precision and the pan gains; and the strand's phase
// offset in each lane of a double lane group. A strand's fields lie together, so that a sample reads
// one run of memory for all strands.
struct HelixStrandLanes
{
    std::array<double, helixBlockVoices> ratio {};
    std::array<double, helixBlockVoices> carried {};
    std::array<double, 4> offset {};
    std::array<float, helixBlockVoices> stepRatio {};
    std::array<float, helixBlockVoices> left {};
    std::array<float, helixBlockVoices> right {};
};

// The strands of a block of voices for the lanes that run a lane group of voices at once, each field
// [voice] after the strands: ratios kept while a voice's strand count and detune stay the same, pan
// gains and their sums while its count and spread do, the carried strand phases while its whole cycles
// and ratios do.
struct HelixVoiceStrands
{
    std::array<HelixStrandLanes, maxStrands> strand {};
    std::array<float, helixBlockVoices> leftScale {}; // what multiplies the left and right sums: 1 / their norms
    std::array<float, helixBlockVoices> rightScale {};
    std::array<float, helixBlockVoices> ratioCount {}; // the strand count (0: none yet) and detune of the ratios
    std::array<float, helixBlockVoices> ratioDetune {};
    std::array<float, helixBlockVoices> panCount {}; // and of the pan gains, with their spread
    std::array<float, helixBlockVoices> panSpread {};
    std::array<std::uint64_t, helixBlockVoices> carriedCycles {};
    std::array<float, helixBlockVoices> checkedDetuneCv {}; // the detune and spread CVs and voice count
    std::array<float, helixBlockVoices> checkedSpreadCv {}; // of the last check of all the above
    std::array<float, helixBlockVoices> checkedVoices {};   // (0: none yet, or a knob moved since)
};

// SWARM HELIX's knobs for a sample: tune in volts, the voices, detune and spread knobs, width and colour
// limited, and the output gain; kept while the knobs keep their bits.
struct HelixKnobs
{
    float tune = 0.0f;
    float fmDepth = 0.0f;
    float voices = 0.0f;
    float detune = 0.0f;
    float spread = 0.0f;
    float width = 0.0f;
    float colour = 0.0f;
    float g = 0.0f;
};

struct SwarmHelixState
{
    HelixPhases phases {};
    HelixTuning tuning {};
    HelixCarried single {};
    std::array<float, 16> previousSync {};
    StrandTable strands {};
    std::array<HelixVoiceStrands, 16 / helixBlockVoices> voiceStrands {}; // [voice / helixBlockVoices]
    KnobKeys<9> knobKeys {}; // every knob, in catalog order
    HelixKnobs knobs {};
};
MORVA_MODULE_STATE(SwarmHelixState);

void processFormantRidge(ModuleContext& context) noexcept;
void processSwarmHelix(ModuleContext& context) noexcept;

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
