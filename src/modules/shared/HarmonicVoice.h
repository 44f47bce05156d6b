// HARMONIC BASIN's additive voice: sixteen sine partials with a tilted, bell-emphasised spectrum,
// summed into MAIN (all partials), ODD and EVEN mixes whose weights each sum to 1. Partials at or
// above 0.45 x sample rate drop out and their level goes to the audible ones. The spectrum cache
// keeps the shape per module and recomputes it only when the partial count, tilt, focus or width
// change. Audio thread only; plain data, no allocation.
#pragma once

#include "dsp/LaneNamespace.h"
#include "engine/RateTables.h" // HarmonicSine, the engine's table (header only)
#include "modules/shared/ShapeMath.h"

#include <array>
#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE {

// Fills the engine's sine table (entry i = sin(2 pi i / 4096), entry 4096 repeats entry 0),
// computed in double precision. Message thread.
void fillHarmonicSine(HarmonicSine& table);

// A partial's phase: turns in units of 2^-64, so adding a step wraps by itself and rounds nothing.
using HarmonicPhase = std::uint64_t;

// Linear-interpolated sine of a phase from the table: the top 12 bits pick the point, the next 20 the
// fraction towards the following one.
float harmonicSineLookup(const HarmonicSine& table, HarmonicPhase phase);

struct HarmonicSettings {
    float frequency = 0.0f;   // Hz
    float tilt = 0.0f;        // 0..1
    float focus = 0.0f;       // 0..1
    float width = 0.0f;       // 0.05..1
    float stretch = 0.0f;     // -0.2..0.2
    float fold = 0.0f;        // not read here
    float level = 0.0f;       // not read here
    float sampleRate = 48000.0f;
};

// Frequency ratio of partial n (1..16) under a stretch.
float harmonicPartialRatio(float stretch, int n);

// How the voices of harmonicSums() stand towards their cache.
enum HarmonicBank : std::uint8_t { harmonicBankLoose = 0, harmonicBankSettled, harmonicBankFading, harmonicBankSpread };

struct HarmonicSpectrumCache {
    std::array<float, 16> raw {};
    HarmonicWeights weights {};
    float tilt = 0.0f;
    float focus = 0.0f;
    float width = 0.0f;
    std::int32_t count = 0;
    std::int32_t audible = 0;
    std::uint8_t valid = 0;
    // Partials past the last with an amplitude in `weights` (none from `top` on).
    std::int32_t top = 0;
    // harmonicPartialRatio of partials 1..16 at `stretch`, kept while the stretch stays, and the same
    // widened to double for the phase steps.
    std::array<float, 16> ratios {};
    std::array<double, 16> wideRatios {};
    float stretch = 0.0f;
    std::uint8_t ratiosValid = 0;
    // Counts the reshapes of `weights`, so a voice that holds them knows when to take them again.
    std::uint64_t generation = 0;
    // How harmonicSums() found its voices as its last call began (a HarmonicBank): settled on the cache (nothing in a
    // settled bank moves but the phases, so the same fields and settings find it settled again), or on the cache's
    // shape in one crossfade, step for step (which the same fields and settings keep in step), or spread over a few
    // samples of it.
    std::uint8_t bank = 0;
    // How many samples the first voice of a fading bank has left beyond the voice nearest its fade's end.
    std::int32_t fadeLead = 0;
    // The amplitudes that every voice of a bank fading in step takes this sample; of a spread one, the target's less
    // the voices' previous ones.
    HarmonicWeights faded {};
    // The partials past the last with an amplitude in a spread bank's crossfade.
    std::int32_t spreadTop = 0;
    // The passes of eight voices of harmonicSums() (bit p for voices 8p .. 8p + 7) whose phases lanePasses[p] holds,
    // and those whose phase steps it holds for the fields, sample time and stretch they last ran with.
    std::uint8_t lanePhases = 0;
    std::uint8_t steppedPasses = 0;
    // Of the stepped passes, those whose slots hold one voice's phases and steps (voices that sound alike): only their
    // first slot's phases move on, the others' are out of date.
    std::uint8_t alikePasses = 0;
    // The odd and even amplitudes of a bank's lane sums added (each set is +0 where the other has its partials): of
    // `weights` at generation pairedGeneration - 1, or of `faded` while pairedGeneration is 0.
    std::array<float, 16> paired {};
    std::uint64_t pairedGeneration = 0;
    // A pass's phases and their steps partial by partial, a voice a lane (slot j holds voice laneOrder[j] of the
    // pass). While the pass's bit of lanePhases is set, its voices' own phases are out of date.
    struct LanePass {
        std::array<std::array<HarmonicPhase, 8>, 16> phases;
        std::array<std::array<HarmonicPhase, 8>, 16> steps;
    };
    static constexpr std::array<std::uint8_t, 8> laneOrder { 0, 1, 4, 5, 2, 3, 6, 7 };
    std::array<LanePass, 2> lanePasses {};

    // Normalised weights for the settings and partial count (1..16); valid until the next call.
    const HarmonicWeights* get(HarmonicSettings settings, int partialCount);

    // get() for settings already sanitised and a count already within 0..16; also leaves `ratios`
    // at the settings' stretch.
    const HarmonicWeights& weightsFor(const HarmonicSettings& sanitised, int partialCount);
};

struct HarmonicVoice {
    std::array<HarmonicPhase, 16> phases {};
    // Finite and never negative; the odd set holds +0 at the even partials and the even set at the odd ones.
    HarmonicWeights amplitudes {};
    HarmonicWeights previous {};
    std::int32_t count = 0;
    std::int32_t fadeRemaining = 0;
    std::int32_t fadeLength = 0;
    std::uint8_t initialised = 0;
    // The cache and its generation whose weights `amplitudes` holds unchanged (none while null): held only while no
    // crossfade runs, and a generation's weights are for the partial count the voice last took.
    const HarmonicSpectrumCache* heldCache = nullptr;
    std::uint64_t heldGeneration = 0;
    // Rounds the voice up to whole cache lines, so that voices side by side have their phases at one place in a line
    // (two lines each where the first voice starts one).
    std::array<std::uint8_t, 32> lineRest {};

    // One sample: {MAIN, ODD, EVEN}. sampleTime is 1 / sample rate; fadeSamples the smoothing
    // length over which a change of partial count crossfades; sine may be null (uses sinf).
    std::array<float, 3> next(HarmonicSettings settings, int partialCount, float sampleTime, int fadeSamples,
                              HarmonicSpectrumCache& cache, const HarmonicSine* sine);
};

static_assert(sizeof(HarmonicVoice) % 64 == 0);

// What sets each voice of harmonicSums() apart: its frequency, tilt, focus and stretch, finite and within their
// limits, and its partial count.
struct HarmonicVoiceFields {
    std::array<float, 16> frequency;
    std::array<float, 16> tilt;
    std::array<float, 16> focus;
    std::array<float, 16> stretch;
    std::array<std::int32_t, 16> count;
};

// The {MAIN, ODD, EVEN} sums of voices 0..n-1 (n at most 16) in one pass, each voice with the `shared` settings
// (made safe as next() makes them) and its own fields: the same bits as next() gives each voice, four voices side by
// side. `unchanged` tells that the fields, settings, n and sample time are those of the last call with this cache
// (and nothing else ran the voices or the cache since), which spares finding again a bank that was settled.
struct HarmonicSums {
    std::array<float, 16> main;
    std::array<float, 16> odd;
    std::array<float, 16> even;
};
void harmonicSums(std::array<HarmonicVoice, 16>& voices, const HarmonicSettings& shared,
                  const HarmonicVoiceFields& fields, std::size_t n, float sampleTime, int fadeSamples,
                  HarmonicSpectrumCache& cache, const HarmonicSine* sine, HarmonicSums& sums,
                  bool unchanged = false);

// Puts the phases that harmonicSums() keeps in the cache's lane passes back in the voices: before anything but
// harmonicSums() reads or sets the voices' phases.
void harmonicPhasesBack(std::array<HarmonicVoice, 16>& voices, HarmonicSpectrumCache& cache);

// Starts every phase of voice v again from 0, where harmonicSums() keeps it.
void harmonicRestart(std::array<HarmonicVoice, 16>& voices, HarmonicSpectrumCache& cache, std::size_t v);

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
