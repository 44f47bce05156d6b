// Per-type reading records of the modules whose panels show more than an output value, and their
// packing into 64-bit words. Module processing leaves the fields in its slot every sample
// (ModuleSlot::reading<Record>(), or its own state where noted); block end packs and publishes them;
// the engine's readers unpack them on the message thread. Floats travel bit for bit; quantised fields
// are limited and rounded as each packer says.
//
// What processing stores, by type (channel 0 / voice 0 values):
//   LADDER MORVA VCF   slot.reading<LadderResponseReading>()
//   DIODE RIDGE VCF    slot.reading<DiodeResponseReading>()
//   TWIN MORPH VCF     slot.reading<TwinResponseReading>()
//   FORMANT CHAMBER    slot.reading<FormantResponseReading>()
//   SPECTRAL DELTA     slot.reading<SpectralResponseReading>()
//   TONE HORIZON       slot.reading<ToneResponseReading>()
//   PHASE CANOPY       slot.reading<PhaseCanopyReading>()
//   SIDEBAND WEAVE     slot.reading<SidebandReading>()
//   PRISM TABLE        slot.reading<PrismReading>()
//   HARMONIC BASIN     slot.reading<HarmonicReading>()
//   MEMORY TERRACE     slot.reading<MemoryTerraceReading>() (a copy of MemoryTerraceState::reading)
//   IMPULSE TERRAIN    slot.reading<ImpulseTerrainReadingFields>() (contours and envelope stages)
//   VOLTAGE CAROUSEL   VoltageCarouselState::reading; CASCADE VCF: CascadeVcfState's response fields;
//   CONTOUR            channel 0's ChannelState::stage; TRANSIENT QUARTET, CONTOUR BANK: envelopeBankStage.
// The `valid` flag of a record is set by the processing that writes it.
#pragma once

#include "engine/RealtimeSnapshot.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace kelto::morva
{

// ---- Envelope words (CONTOUR, TRANSIENT QUARTET, CONTOUR BANK, IMPULSE TERRAIN) ----

struct EnvelopeReading
{
    float level = 0.0f;        // volts, 0..10
    float value = 0.0f;        // volts, -20..20 in steps of 1/1638.35
    std::uint8_t channels = 0; // the level output's channel count
    std::uint8_t stage = 0;
};

// ---- IMPULSE TERRAIN's contours ----

struct TerrainContourReading
{
    float position = 0.0f; // 0..1
    float rise = 0.0f;     // 0..1
    float curve = 0.0f;    // -1..1
    float strength = 0.0f; // 0..1
    float output = 0.0f;   // 0..1 (the contour's output / 10)
    bool valid = false;
};

// What IMPULSE TERRAIN's processing leaves in its slot: contour 0 amplitude, 1 tone, with `output`
// in volts (packing divides by 10), and voice 0's envelope stage of each contour (0 idle, 1 rising,
// 2 falling; 4 while the choke countdown runs and the level is above 0).
struct ImpulseTerrainReadingFields
{
    std::array<TerrainContourReading, 2> contours {};
    std::array<std::uint8_t, 2> stages {};
};

// ---- CASCADE VCF ----

struct CascadeResponseReading
{
    float cutoff = 0.0f;     // Hz, 10..161,280
    float q = 0.0f;          // 0.526..50
    float drive = 0.0f;      // 1..9
    float sampleRate = 0.0f; // Hz, half-hertz steps
    std::uint8_t channels = 0;
    std::uint8_t valid = 0;
};

// ---- Filter responses copied whole (sequence-counted) ----

struct LadderResponseReading
{
    float cutoff = 0.0f, resonance = 0.0f, drive = 0.0f, level = 0.0f, coefficient = 0.0f, sampleRate = 0.0f;
    std::uint8_t channels = 0;
    std::uint8_t valid = 0;
};

struct DiodeResponseReading
{
    float cutoff = 0.0f, resonance = 0.0f, drive = 0.0f, character = 0.0f, level = 0.0f, sampleRate = 0.0f;
    std::uint8_t channels = 0;
    std::uint8_t valid = 0;
};

struct TwinResponseReading
{
    float cutoff = 0.0f, frequencyA = 0.0f, frequencyB = 0.0f, resonance = 0.0f, morph = 0.0f, spread = 0.0f,
          drive = 0.0f, level = 0.0f, sampleRate = 0.0f;
    std::uint8_t channels = 0;
    std::uint8_t valid = 0;
};

struct FormantResponseReading
{
    float root = 0.0f, first = 0.0f, second = 0.0f, third = 0.0f, vowel = 0.0f, focus = 0.0f, spread = 0.0f,
          drive = 0.0f, level = 0.0f, sampleRate = 0.0f;
    std::uint8_t channels = 0;
    std::uint8_t valid = 0;
};

struct SpectralResponseReading
{
    float centre = 0.0f, ridgeA = 0.0f, ridgeB = 0.0f, ridgeC = 0.0f, spread = 0.0f, resonance = 0.0f, tilt = 0.0f,
          drive = 0.0f, level = 0.0f, sampleRate = 0.0f;
    std::uint8_t channels = 0;
    std::uint8_t valid = 0;
};

struct ToneResponseReading
{
    float pivot = 0.0f, coefficient = 0.0f, leftTilt = 0.0f, rightTilt = 0.0f, leftLowGain = 0.0f,
          rightLowGain = 0.0f, leftHighGain = 0.0f, rightHighGain = 0.0f, drive = 0.0f, mix = 0.0f, level = 0.0f,
          sampleRate = 0.0f;
    std::uint8_t channels = 0;
    std::uint8_t rightUnpatched = 0;
    std::uint8_t valid = 0;
};

// ---- PHASE CANOPY ----

struct PhaseCanopyReading
{
    float rate = 0.0f, lfoPhase = 0.0f, centre = 0.0f, depth = 0.0f, span = 0.0f, feedback = 0.0f, mix = 0.0f,
          stereo = 0.0f, level = 0.0f, sampleRate = 0.0f, leftFrequency = 0.0f, rightFrequency = 0.0f,
          leftCoefficient = 0.0f, rightCoefficient = 0.0f;
    std::uint8_t channels = 0;
    std::uint8_t stages = 0;
    bool rightUnpatched = false;
    bool resetHigh = false;
    bool crossfading = false;
    bool valid = false;
};

// ---- SIDEBAND WEAVE ----

struct SidebandReading
{
    float leftShift = 0.0f, rightShift = 0.0f, spread = 0.0f, shiftCvDepth = 0.0f, regeneration = 0.0f,
          damping = 0.0f, mix = 0.0f, level = 0.0f, sampleRate = 0.0f, leftInput = 0.0f, rightInput = 0.0f,
          upperLeft = 0.0f, upperRight = 0.0f, lowerLeft = 0.0f, lowerRight = 0.0f;
    // Block maxima of |left in|, |right in|, |upper left|, |upper right|, |lower left|, |lower right|.
    std::array<float, 6> peaks {};
    double leftPhase = 0.0, rightPhase = 0.0;
    std::uint8_t channels = 0;
    bool rightUnpatched = false;
    bool resetHigh = false;
    bool limited = false;
    bool valid = false;
};

// ---- PRISM TABLE ----

struct PrismReading
{
    float frequency = 0.0f, x = 0.0f, y = 0.0f, warp = 0.0f, edge = 0.0f, fmDepth = 0.0f, level = 0.0f,
          subLevel = 0.0f, sampleRate = 0.0f, main = 0.0f, quadrature = 0.0f, sub = 0.0f;
    double phase = 0.0, subPhase = 0.0, harmonicLevel = 0.0;
    std::uint8_t voiceCount = 0;
    bool syncHigh = false;
    bool valid = false;
};

// ---- HARMONIC BASIN ----

struct HarmonicReading
{
    float frequency = 0.0f, tilt = 0.0f, focus = 0.0f, width = 0.0f, stretch = 0.0f, fold = 0.0f, level = 0.0f,
          sampleRate = 0.0f;
    std::array<float, 16> partials {}; // voice 0's partial amplitudes
    std::uint8_t voiceCount = 0;
    std::uint8_t partialCount = 0;
    std::uint8_t activePartialCount = 0;
    bool crossfading = false;
    bool syncHigh = false;
    bool valid = false;
};

// ---- Packing ----

// q(x, S): NaN -> 0, limited to 0..1, times S, rounded half away from zero.
inline std::uint32_t quantiseUnit(float x, std::uint32_t scale) noexcept
{
    double v = std::isnan(x) ? 0.0 : static_cast<double>(x);
    v = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
    return static_cast<std::uint32_t>(std::lround(v * static_cast<double>(scale)));
}

std::uint64_t packEnvelopeWord(float level, float value, std::uint8_t channels, std::uint8_t stage) noexcept;
EnvelopeReading unpackEnvelopeWord(std::uint64_t word) noexcept;

std::uint64_t packTerrainContourWord(const TerrainContourReading& contour) noexcept; // valid bit always set
TerrainContourReading unpackTerrainContourWord(std::uint64_t word) noexcept;

// From CASCADE VCF's response fields; 0 when `valid` is 0.
std::uint64_t packCascadeWord(float cutoff, float q, float drive, float sampleRate, std::uint8_t channels,
                              std::uint8_t valid) noexcept;
CascadeResponseReading unpackCascadeWord(std::uint64_t word) noexcept; // all zero when the valid bit is clear

std::array<std::uint64_t, 4> packLadderResponse(const LadderResponseReading& r) noexcept;
LadderResponseReading unpackLadderResponse(const std::array<std::uint64_t, 4>& w) noexcept;
std::array<std::uint64_t, 4> packDiodeResponse(const DiodeResponseReading& r) noexcept;
DiodeResponseReading unpackDiodeResponse(const std::array<std::uint64_t, 4>& w) noexcept;
std::array<std::uint64_t, 5> packTwinResponse(const TwinResponseReading& r) noexcept;
TwinResponseReading unpackTwinResponse(const std::array<std::uint64_t, 5>& w) noexcept;
std::array<std::uint64_t, 6> packFormantResponse(const FormantResponseReading& r) noexcept;
FormantResponseReading unpackFormantResponse(const std::array<std::uint64_t, 6>& w) noexcept;
std::array<std::uint64_t, 6> packSpectralResponse(const SpectralResponseReading& r) noexcept;
SpectralResponseReading unpackSpectralResponse(const std::array<std::uint64_t, 6>& w) noexcept;
std::array<std::uint64_t, 7> packToneResponse(const ToneResponseReading& r) noexcept;
ToneResponseReading unpackToneResponse(const std::array<std::uint64_t, 7>& w) noexcept;
std::array<std::uint64_t, 8> packPhaseCanopy(const PhaseCanopyReading& r) noexcept;
PhaseCanopyReading unpackPhaseCanopy(const std::array<std::uint64_t, 8>& w) noexcept;
// The records that carry the module id in bits 32-63 of their last word.
std::array<std::uint64_t, 14> packSideband(const SidebandReading& r, std::uint32_t moduleId) noexcept;
SidebandReading unpackSideband(const std::array<std::uint64_t, 14>& w) noexcept;
std::array<std::uint64_t, 10> packPrism(const PrismReading& r, std::uint32_t moduleId) noexcept;
PrismReading unpackPrism(const std::array<std::uint64_t, 10>& w) noexcept;
std::array<std::uint64_t, 13> packHarmonic(const HarmonicReading& r, std::uint32_t moduleId) noexcept;
HarmonicReading unpackHarmonic(const std::array<std::uint64_t, 13>& w) noexcept;


} // namespace kelto::morva
