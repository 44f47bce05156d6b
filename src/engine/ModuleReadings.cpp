// Packing and unpacking of the per-type reading records.
#include "engine/ModuleReadingPublications.h"
#include "engine/ModuleSlot.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kelto::morva
{

// Packs reading records into fixed arrays of 64-bit words and rebuilds them, so that a publication
// can hand a reading from the audio thread to other threads as plain integers. Each pack function
// has an unpack twin, and the two share a bit layout that exists only in their code, so a change
// to one side must be made on the other. Most records keep their floats bit for bit, two per word,
// followed by a word of counts and flags; the envelope, contour and cascade readings are quantised
// to fit a single word. Records published with an identity also carry the module id in bits 32-63
// of one word, which the publication compares before it unpacks. SlotReadings::clear resets the
// words and records of a slot.
static_assert(moduleReadingFits<LadderResponseReading> && moduleReadingFits<DiodeResponseReading>
              && moduleReadingFits<TwinResponseReading> && moduleReadingFits<FormantResponseReading>
              && moduleReadingFits<SpectralResponseReading> && moduleReadingFits<ToneResponseReading>
              && moduleReadingFits<PhaseCanopyReading> && moduleReadingFits<SidebandReading>
              && moduleReadingFits<PrismReading> && moduleReadingFits<HarmonicReading>
              && moduleReadingFits<MemoryTerraceReading> && moduleReadingFits<ImpulseTerrainReadingFields>);

namespace
{

// Going through uint32_t makes the widening fill the high half with zeros, so the result can be
// ORed with whatever occupies bits 32-63.
std::uint64_t bits(float v) noexcept
{
    return std::bit_cast<std::uint32_t>(v);
}

std::uint64_t doubleWord(double v) noexcept
{
    return std::bit_cast<std::uint64_t>(v);
}

// The 64-bit one matters: shifting a plain int to bit 32 or above would be undefined. `bit` must
// stay below 64.
std::uint64_t flag(bool set, unsigned bit) noexcept
{
    return set ? (std::uint64_t { 1 } << bit) : 0;
}

// Only bit 0 of the byte counts, so 1 and 3 set the flag while 0 and 2 leave it clear.
std::uint64_t byteFlag(std::uint8_t value, unsigned bit) noexcept
{
    return flag((value & 1u) != 0, bit);
}

bool bitAt(std::uint64_t word, unsigned bit) noexcept
{
    return ((word >> bit) & 1u) != 0;
}

// The inverse of masking and shifting a value into place. `width` must be below 64, or the shift
// that builds the mask is undefined; the widest field read here is 20 bits.
std::uint64_t field(std::uint64_t word, unsigned first, unsigned width) noexcept
{
    return (word >> first) & ((std::uint64_t { 1 } << width) - 1);
}

// Floats two per word from word `first`; an odd count leaves the last high half zero.
template <std::size_t N, std::size_t F>
void putFloats(std::array<std::uint64_t, N>& words, std::size_t first, const std::array<float, F>& values) noexcept
{
    // The floats are ORed in, so the target words must start at zero. Value 5 with `first` 0 goes
    // to word 2, shifted by 32 into its high half.
    for (std::size_t i = 0; i < F; ++i)
        words[first + i / 2] |= bits(values[i]) << (32 * (i % 2));
}

// F comes first because it can't be deduced from the arguments: callers write getFloats<6>(w, 0)
// and N follows from the array. F must equal the count given to putFloats, or floats are lost or
// flag bits are read as floats.
template <std::size_t F, std::size_t N>
std::array<float, F> getFloats(const std::array<std::uint64_t, N>& words, std::size_t first) noexcept
{
    std::array<float, F> values {};
    for (std::size_t i = 0; i < F; ++i)
        values[i] = std::bit_cast<float>(static_cast<std::uint32_t>(words[first + i / 2] >> (32 * (i % 2))));
    return values;
}

// The argument must be finite and not negative, since a negative result would wrap to a huge
// unsigned number. The callers bound their values first.
std::uint32_t roundedQuantity(double v) noexcept
{
    return static_cast<std::uint32_t>(std::lround(v));
}

} // namespace

// ---- Envelope and contour words ----

std::uint64_t packEnvelopeWord(float level, float value, std::uint8_t channels, std::uint8_t stage) noexcept
{
    // Non-finite input becomes 0 before any conversion, because clamp lets NaN through and lround
    // has no defined result for it.
    const float l = std::isfinite(level) ? std::clamp(level, 0.0f, 10.0f) : 0.0f;
    const float v = std::isfinite(value) ? std::clamp(value, -20.0f, 20.0f) : 0.0f;
    // 20 * 1638.35 is 32767, so the clamped range just fits a signed 16-bit number. A value of 5.0
    // gives 8191.75, stored as 8192.
    const auto q = static_cast<std::int16_t>(std::lround(static_cast<double>(v) * 1638.35));
    // The level keeps its exact float bits in 0-31, the value takes 32-47, channels 48-55 and
    // stage 56-63. The cast to uint16_t comes before the widening so that a negative value doesn't
    // spread its sign bits over channels and stage.
    return bits(l) | (static_cast<std::uint64_t>(static_cast<std::uint16_t>(q)) << 32)
        | (static_cast<std::uint64_t>(channels) << 48) | (static_cast<std::uint64_t>(stage) << 56);
}

EnvelopeReading unpackEnvelopeWord(std::uint64_t word) noexcept
{
    EnvelopeReading r;
    r.level = lowHalfFloat(word);
    // The cast through int16_t brings the sign back, and the factor is 1 / 1638.35. The stored
    // 8192 reads back as about 5.0002, within the step of roughly 0.0006.
    r.value = static_cast<float>(static_cast<std::int16_t>(static_cast<std::uint16_t>(word >> 32))) * 0.00061037019f;
    r.channels = static_cast<std::uint8_t>(word >> 48);
    r.stage = static_cast<std::uint8_t>(word >> 56);
    return r;
}

// Position takes bits 0-11, rise 12-27, curve 28-39, strength 40-50 and output 51-61; bit 62 stays
// zero. Bit 63 is set whatever c.valid holds, so a packed word always differs from a cleared one.
std::uint64_t packTerrainContourWord(const TerrainContourReading& c) noexcept
{
    return static_cast<std::uint64_t>(quantiseUnit(c.position, 4095))
        | (static_cast<std::uint64_t>(quantiseUnit(c.rise, 65535)) << 12)
        | (static_cast<std::uint64_t>(quantiseUnit((c.curve + 1.0f) / 2.0f, 4095)) << 28)
        | (static_cast<std::uint64_t>(quantiseUnit(c.strength, 2047)) << 40)
        | (static_cast<std::uint64_t>(quantiseUnit(c.output / 10.0f, 2047)) << 51) | flag(true, 63);
}

// Callers should look at `valid` before the other fields: a zero word gives valid false, yet its
// curve reads as -1, because the stored 0..1 is stretched back to -1..1.
TerrainContourReading unpackTerrainContourWord(std::uint64_t word) noexcept
{
    TerrainContourReading c;
    c.position = static_cast<float>(field(word, 0, 12)) / 4095.0f;
    c.rise = static_cast<float>(field(word, 12, 16)) / 65535.0f;
    c.curve = 2.0f * (static_cast<float>(field(word, 28, 12)) / 4095.0f) - 1.0f;
    c.strength = static_cast<float>(field(word, 40, 11)) / 2047.0f;
    c.output = static_cast<float>(field(word, 51, 11)) / 2047.0f;
    c.valid = bitAt(word, 63);
    return c;
}

// ---- CASCADE VCF ----

namespace
{
// Each span is the logarithm of highest over lowest value: 161280 / 10 is 16128, and 50 / (1 /
// 1.9) is 95. Both directions use these constants, so changing a limit in the pack function means
// changing its span as well.
constexpr double cascadeLnCutoffSpan = 9.688312170871095; // ln 16128
constexpr double cascadeLnQSpan = 4.553876891600541;      // ln 95
constexpr double cascadeMinimumQ = 0.5263157894736842;    // 1 / 1.9
} // namespace

// Fills all 64 bits: cutoff 0-15, q 16-29, drive 30-37, sample rate 38-57, channels 58-62, valid
// 63. Cutoff and q are stored as logarithms, so their error is a constant ratio over the whole
// range, about 0.015 percent per cutoff step.
std::uint64_t packCascadeWord(float cutoff, float q, float drive, float sampleRate, std::uint8_t channels,
                              std::uint8_t valid) noexcept
{
    // An invalid reading is the zero word, which unpackCascadeWord turns into a default record.
    if ((valid & 1u) == 0)
        return 0;
    std::uint64_t q16 = 0;
    // Anything below 10, like NaN, keeps code 0 and reads back as 10. A cutoff of 1000 gives ln
    // 100 / ln 16128 * 65535, which rounds to 31151.
    if (cutoff >= 10.0f) // NaN fails
        q16 = roundedQuantity(std::log(std::min(static_cast<double>(cutoff), 161280.0) / 10.0) / cascadeLnCutoffSpan
                              * 65535.0);
    std::uint64_t q14 = 0;
    // The same comparison guards q: NaN and values under the minimum keep code 0, which reads back
    // as 1 / 1.9, and the cap at 50 gives the top code 16383.
    if (static_cast<double>(q) >= cascadeMinimumQ)
        q14 = roundedQuantity(std::log(std::min(static_cast<double>(q), 50.0) / cascadeMinimumQ) / cascadeLnQSpan
                              * 16383.0);
    // Maps drive 1..9 to 0..1 before quantising, in steps of 8 / 255, or about 0.03.
    const std::uint64_t q8 = quantiseUnit((drive - 1.0f) * 0.125f, 255);
    // Positive infinity takes the upper limit; NaN and negative infinity fail the `> 0` test and
    // take the lower one.
    const double sr = std::isfinite(sampleRate) ? std::clamp(static_cast<double>(sampleRate), 8000.0, 384000.0)
                                                : (sampleRate > 0.0f ? 384000.0 : 8000.0);
    // Stored in half units, so 44100 becomes 88200 and a rate ending in .5 survives. The maximum
    // of 768000 fits the 20 bits, which hold up to 1048575.
    const std::uint64_t rate = roundedQuantity(2.0 * sr);
    // Zero channels are stored as 1. The upper limit 16 is why the field has five bits instead of
    // four.
    const std::uint64_t ch = channels == 0 ? 1 : std::min<std::uint8_t>(channels, 16);
    return (q16 & 0xFFFFu) | ((q14 & 0x3FFFu) << 16) | ((q8 & 0xFFu) << 30) | ((rate & 0xFFFFFu) << 38)
        | ((ch & 0x1Fu) << 58) | flag(true, 63);
}

// Reverses the logarithmic codes with exp: code 0 gives a cutoff of 10, code 65535 gives 161280,
// and 31151 comes back as about 1000. A word without bit 63 returns the default record before any
// field is decoded.
CascadeResponseReading unpackCascadeWord(std::uint64_t word) noexcept
{
    CascadeResponseReading r;
    if (!bitAt(word, 63))
        return r;
    r.cutoff = static_cast<float>(10.0 * std::exp(static_cast<double>(field(word, 0, 16)) / 65535.0 * cascadeLnCutoffSpan));
    r.q = static_cast<float>(cascadeMinimumQ * std::exp(static_cast<double>(field(word, 16, 14)) / 16383.0 * cascadeLnQSpan));
    r.drive = static_cast<float>(1.0 + 8.0 * static_cast<double>(field(word, 30, 8)) / 255.0);
    r.sampleRate = static_cast<float>(static_cast<double>(field(word, 38, 20)) / 2.0);
    r.channels = static_cast<std::uint8_t>(field(word, 58, 5));
    r.valid = 1;
    return r;
}

// ---- Filter responses ----

std::array<std::uint64_t, 4> packLadderResponse(const LadderResponseReading& r) noexcept
{
    std::array<std::uint64_t, 4> w {};
    putFloats(w, 0, std::array { r.cutoff, r.resonance, r.drive, r.level, r.coefficient, r.sampleRate });
    // The six floats fill words 0 to 2 exactly. In the last word the channel count owns bits 0-7,
    // so flags start at bit 8.
    w[3] = r.channels | byteFlag(r.valid, 8);
    return w;
}

LadderResponseReading unpackLadderResponse(const std::array<std::uint64_t, 4>& w) noexcept
{
    const auto f = getFloats<6>(w, 0);
    // The record is filled by position, so this order must match both the float order in the pack
    // function and the member order of the struct. Swapping two float members would compile and
    // silently exchange their readings.
    return { f[0], f[1], f[2], f[3], f[4], f[5], static_cast<std::uint8_t>(w[3]),
             static_cast<std::uint8_t>(bitAt(w[3], 8)) };
}

std::array<std::uint64_t, 4> packDiodeResponse(const DiodeResponseReading& r) noexcept
{
    std::array<std::uint64_t, 4> w {};
    putFloats(w, 0, std::array { r.cutoff, r.resonance, r.drive, r.character, r.level, r.sampleRate });
    // Same word layout as the ladder response, but the floats differ in meaning: character stands
    // fourth and level fifth, so the two unpack functions aren't interchangeable.
    w[3] = r.channels | byteFlag(r.valid, 8);
    return w;
}

DiodeResponseReading unpackDiodeResponse(const std::array<std::uint64_t, 4>& w) noexcept
{
    const auto f = getFloats<6>(w, 0);
    return { f[0], f[1], f[2], f[3], f[4], f[5], static_cast<std::uint8_t>(w[3]),
             static_cast<std::uint8_t>(bitAt(w[3], 8)) };
}

std::array<std::uint64_t, 5> packTwinResponse(const TwinResponseReading& r) noexcept
{
    std::array<std::uint64_t, 5> w {};
    putFloats(w, 0, std::array { r.cutoff, r.frequencyA, r.frequencyB, r.resonance, r.morph, r.spread, r.drive, r.level });
    // Eight floats fill words 0 to 3, and the ninth, the sample rate, shares this word with the
    // metadata. That moves channels up to bits 32-39 and valid to bit 40.
    w[4] = bits(r.sampleRate) | (static_cast<std::uint64_t>(r.channels) << 32) | byteFlag(r.valid, 40);
    return w;
}

TwinResponseReading unpackTwinResponse(const std::array<std::uint64_t, 5>& w) noexcept
{
    const auto f = getFloats<8>(w, 0);
    return { f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], lowHalfFloat(w[4]),
             static_cast<std::uint8_t>(w[4] >> 32), static_cast<std::uint8_t>(bitAt(w[4], 40)) };
}

std::array<std::uint64_t, 6> packFormantResponse(const FormantResponseReading& r) noexcept
{
    std::array<std::uint64_t, 6> w {};
    putFloats(w, 0, std::array { r.root, r.first, r.second, r.third, r.vowel, r.focus, r.spread, r.drive, r.level,
                                 r.sampleRate });
    // Ten floats take words 0 to 4, which leaves word 5 for the channel count and the valid flag.
    w[5] = r.channels | byteFlag(r.valid, 8);
    return w;
}

FormantResponseReading unpackFormantResponse(const std::array<std::uint64_t, 6>& w) noexcept
{
    const auto f = getFloats<10>(w, 0);
    return { f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], static_cast<std::uint8_t>(w[5]),
             static_cast<std::uint8_t>(bitAt(w[5], 8)) };
}

std::array<std::uint64_t, 6> packSpectralResponse(const SpectralResponseReading& r) noexcept
{
    std::array<std::uint64_t, 6> w {};
    // The float order here is the contract with unpackSpectralResponse, which reads the ten values
    // back by index.
    putFloats(w, 0, std::array { r.centre, r.ridgeA, r.ridgeB, r.ridgeC, r.spread, r.resonance, r.tilt, r.drive,
                                 r.level, r.sampleRate });
    w[5] = r.channels | byteFlag(r.valid, 8);
    return w;
}

SpectralResponseReading unpackSpectralResponse(const std::array<std::uint64_t, 6>& w) noexcept
{
    const auto f = getFloats<10>(w, 0);
    return { f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], static_cast<std::uint8_t>(w[5]),
             static_cast<std::uint8_t>(bitAt(w[5], 8)) };
}

std::array<std::uint64_t, 7> packToneResponse(const ToneResponseReading& r) noexcept
{
    std::array<std::uint64_t, 7> w {};
    putFloats(w, 0, std::array { r.pivot, r.coefficient, r.leftTilt, r.rightTilt, r.leftLowGain, r.rightLowGain,
                                 r.leftHighGain, r.rightHighGain, r.drive, r.mix, r.level, r.sampleRate });
    w[6] = r.channels | byteFlag(r.valid, 8) | byteFlag(r.rightUnpatched, 9);
    return w;
}

ToneResponseReading unpackToneResponse(const std::array<std::uint64_t, 7>& w) noexcept
{
    const auto f = getFloats<12>(w, 0);
    // The last two initialisers follow the members, not the bits: bit 9, packed from
    // rightUnpatched, comes before bit 8, packed from valid.
    return { f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11],
             static_cast<std::uint8_t>(w[6]), static_cast<std::uint8_t>(bitAt(w[6], 9)),
             static_cast<std::uint8_t>(bitAt(w[6], 8)) };
}

// ---- PHASE CANOPY ----

std::array<std::uint64_t, 8> packPhaseCanopy(const PhaseCanopyReading& r) noexcept
{
    std::array<std::uint64_t, 8> w {};
    putFloats(w, 0, std::array { r.rate, r.lfoPhase, r.centre, r.depth, r.span, r.feedback, r.mix, r.stereo, r.level,
                                 r.sampleRate, r.leftFrequency, r.rightFrequency, r.leftCoefficient,
                                 r.rightCoefficient });
    // Fourteen floats fill words 0 to 6. Here channels and stages each own a byte, so the flags
    // begin at bit 16.
    w[7] = r.channels | (static_cast<std::uint64_t>(r.stages) << 8) | flag(r.valid, 16) | flag(r.rightUnpatched, 17)
        | flag(r.resetHigh, 18) | flag(r.crossfading, 19);
    return w;
}

PhaseCanopyReading unpackPhaseCanopy(const std::array<std::uint64_t, 8>& w) noexcept
{
    const auto f = getFloats<14>(w, 0);
    // Only the fourteen leading floats are set by position; the remaining members are assigned by
    // name below, so their order in the struct doesn't matter here.
    PhaseCanopyReading r { f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11], f[12], f[13] };
    r.channels = static_cast<std::uint8_t>(w[7]);
    r.stages = static_cast<std::uint8_t>(w[7] >> 8);
    r.valid = bitAt(w[7], 16);
    r.rightUnpatched = bitAt(w[7], 17);
    r.resetHigh = bitAt(w[7], 18);
    r.crossfading = bitAt(w[7], 19);
    return r;
}

// ---- SIDEBAND WEAVE ----

std::array<std::uint64_t, 14> packSideband(const SidebandReading& r, std::uint32_t moduleId) noexcept
{
    std::array<std::uint64_t, 14> w {};
    // Fifteen single values and six peaks make 21 floats, which take words 0 to 10 and leave the
    // high half of word 10 zero.
    putFloats(w, 0, std::array { r.leftShift, r.rightShift, r.spread, r.shiftCvDepth, r.regeneration, r.damping,
                                 r.mix, r.level, r.sampleRate, r.leftInput, r.rightInput, r.upperLeft, r.upperRight,
                                 r.lowerLeft, r.lowerRight, r.peaks[0], r.peaks[1], r.peaks[2], r.peaks[3],
                                 r.peaks[4], r.peaks[5] });
    // The phases are doubles and get a whole word each, so they keep their full precision.
    w[11] = doubleWord(r.leftPhase);
    w[12] = doubleWord(r.rightPhase);
    // The low half holds channels and flags and must stay below bit 32, where the module id
    // begins. The id sits in the last word because IdentifiedPublication looks there by default.
    w[13] = r.channels | flag(r.rightUnpatched, 8) | flag(r.resetHigh, 9) | flag(r.limited, 10) | flag(r.valid, 11)
        | (static_cast<std::uint64_t>(moduleId) << 32);
    return w;
}

// The module id isn't returned: IdentifiedPublication::read has already compared it and gives a
// default record on a mismatch.
SidebandReading unpackSideband(const std::array<std::uint64_t, 14>& w) noexcept
{
    const auto f = getFloats<21>(w, 0);
    SidebandReading r { f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11], f[12], f[13], f[14] };
    // The peaks follow the fifteen single values, so peak 0 is float 15 and peak 5 is float 20.
    for (std::size_t i = 0; i < 6; ++i)
        r.peaks[i] = f[15 + i];
    r.leftPhase = std::bit_cast<double>(w[11]);
    r.rightPhase = std::bit_cast<double>(w[12]);
    r.channels = static_cast<std::uint8_t>(w[13]);
    r.rightUnpatched = bitAt(w[13], 8);
    r.resetHigh = bitAt(w[13], 9);
    r.limited = bitAt(w[13], 10);
    r.valid = bitAt(w[13], 11);
    return r;
}

// ---- PRISM TABLE ----

std::array<std::uint64_t, 10> packPrism(const PrismReading& r, std::uint32_t moduleId) noexcept
{
    std::array<std::uint64_t, 10> w {};
    putFloats(w, 0, std::array { r.frequency, r.x, r.y, r.warp, r.edge, r.fmDepth, r.level, r.subLevel, r.sampleRate,
                                 r.main, r.quadrature, r.sub });
    w[6] = doubleWord(r.phase);
    w[7] = doubleWord(r.subPhase);
    w[8] = doubleWord(r.harmonicLevel);
    // Words 0 to 5 hold the twelve floats and 6 to 8 the three doubles, so this is the last word,
    // where the id is looked up. Bits 10-31 remain free.
    w[9] = r.voiceCount | flag(r.syncHigh, 8) | flag(r.valid, 9) | (static_cast<std::uint64_t>(moduleId) << 32);
    return w;
}

PrismReading unpackPrism(const std::array<std::uint64_t, 10>& w) noexcept
{
    const auto f = getFloats<12>(w, 0);
    PrismReading r { f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11] };
    r.phase = std::bit_cast<double>(w[6]);
    r.subPhase = std::bit_cast<double>(w[7]);
    r.harmonicLevel = std::bit_cast<double>(w[8]);
    r.voiceCount = static_cast<std::uint8_t>(w[9]);
    r.syncHigh = bitAt(w[9], 8);
    r.valid = bitAt(w[9], 9);
    return r;
}

// ---- HARMONIC BASIN ----

std::array<std::uint64_t, 13> packHarmonic(const HarmonicReading& r, std::uint32_t moduleId) noexcept
{
    std::array<std::uint64_t, 13> w {};
    // The eight single values lead and the other sixteen elements start at zero until the loop
    // copies the partials into 8 to 23. Together they fill words 0 to 11.
    std::array<float, 24> f { r.frequency, r.tilt, r.focus, r.width, r.stretch, r.fold, r.level, r.sampleRate };
    for (std::size_t i = 0; i < 16; ++i)
        f[8 + i] = r.partials[i];
    putFloats(w, 0, f);
    // Three counts take one byte each in bits 0-23, the flags take 24-26 and the module id the
    // high half.
    w[12] = r.voiceCount | (static_cast<std::uint64_t>(r.partialCount) << 8)
        | (static_cast<std::uint64_t>(r.activePartialCount) << 16) | flag(r.crossfading, 24) | flag(r.syncHigh, 25)
        | flag(r.valid, 26) | (static_cast<std::uint64_t>(moduleId) << 32);
    return w;
}

HarmonicReading unpackHarmonic(const std::array<std::uint64_t, 13>& w) noexcept
{
    const auto f = getFloats<24>(w, 0);
    HarmonicReading r { f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7] };
    for (std::size_t i = 0; i < 16; ++i)
        r.partials[i] = f[8 + i];
    r.voiceCount = static_cast<std::uint8_t>(w[12]);
    r.partialCount = static_cast<std::uint8_t>(w[12] >> 8);
    r.activePartialCount = static_cast<std::uint8_t>(w[12] >> 16);
    r.crossfading = bitAt(w[12], 24);
    r.syncHigh = bitAt(w[12], 25);
    r.valid = bitAt(w[12], 26);
    return r;
}

// ---- MEMORY TERRACE ----

std::array<std::uint64_t, 11> packMemoryTerrace(const MemoryTerraceReading& r, std::uint32_t moduleId) noexcept
{
    std::array<std::uint64_t, 11> w {};
    // Each array has eight floats and so covers four words: cell values 0 to 3, parameters 4 to 7.
    putFloats(w, 0, r.cellValues);
    putFloats(w, 4, r.parameters);
    w[8] = packFloatPair(r.headPosition, r.readValue);
    // Each cell's channel count gets five bits, so cell 7 lands in bits 35-39. The mask keeps a
    // count above 31 from spilling into the next cell, and the OR relies on the word starting at
    // zero.
    for (std::size_t k = 0; k < 8; ++k)
        w[9] |= static_cast<std::uint64_t>(r.cellChannels[k] & 0x1Fu) << (5 * k);
    // Bits 0-2 hold the write cell, 3-7 the read channels, 8-11 the write length, 12-15 four
    // flags, 16-23 the written mask and 24 the clipped flag. The small fields are masked so that
    // an oversized value loses its high bits instead of changing its neighbour.
    w[10] = static_cast<std::uint64_t>(r.writeCell & 7u) | (static_cast<std::uint64_t>(r.readChannels & 0x1Fu) << 3)
        | (static_cast<std::uint64_t>(r.writeLength & 0xFu) << 8) | byteFlag(r.writeMode, 12) | byteFlag(r.freeze, 13)
        | byteFlag(r.clear, 14) | byteFlag(r.valid, 15) | (static_cast<std::uint64_t>(r.writtenMask) << 16)
        | byteFlag(r.clipped, 24) | (static_cast<std::uint64_t>(moduleId) << 32);
    return w;
}

MemoryTerraceReading unpackMemoryTerrace(const std::array<std::uint64_t, 11>& w) noexcept
{
    MemoryTerraceReading r;
    r.cellValues = getFloats<8>(w, 0);
    r.parameters = getFloats<8>(w, 4);
    r.headPosition = lowHalfFloat(w[8]);
    r.readValue = highHalfFloat(w[8]);
    for (std::size_t k = 0; k < 8; ++k)
        r.cellChannels[k] = static_cast<std::uint8_t>(field(w[9], static_cast<unsigned>(5 * k), 5));
    r.writeCell = static_cast<std::uint8_t>(field(w[10], 0, 3));
    r.readChannels = static_cast<std::uint8_t>(field(w[10], 3, 5));
    r.writeLength = static_cast<std::uint8_t>(field(w[10], 8, 4));
    // These members are numbers, not bools, so each bit is turned back into exactly 0 or 1.
    r.writeMode = bitAt(w[10], 12) ? 1 : 0;
    r.freeze = bitAt(w[10], 13) ? 1 : 0;
    r.clear = bitAt(w[10], 14) ? 1 : 0;
    r.valid = bitAt(w[10], 15) ? 1 : 0;
    r.writtenMask = static_cast<std::uint8_t>(field(w[10], 16, 8));
    r.clipped = bitAt(w[10], 24) ? 1 : 0;
    return r;
}

// ---- VOLTAGE CAROUSEL ----

std::array<std::uint64_t, 4> packCarousel(const CarouselReading& r, std::uint32_t moduleId) noexcept
{
    std::array<std::uint64_t, 4> w {};
    // The id shares the first word with the step fields, which is why CarouselPublication names
    // word 0 as its id word. Steps use three bits for 0..7, while length has a fourth bit so that
    // 8 fits. Bits 13-20 stay zero, and the flags fill 24-31 right up to the id.
    w[0] = static_cast<std::uint64_t>(r.firstStep & 7u) | (static_cast<std::uint64_t>(r.length & 0xFu) << 3)
        | (static_cast<std::uint64_t>(r.currentStep & 7u) << 7) | (static_cast<std::uint64_t>(r.windowPosition & 7u) << 10)
        | (static_cast<std::uint64_t>(r.order & 7u) << 21) | flag(r.resetPending, 24) | flag(r.running, 25)
        | flag(r.pendulumBackward, 26) | flag(r.clockPatched, 27) | flag(r.stepped, 28) | flag(r.clockPeriodValid, 29)
        | flag(r.lastStepGated, 30) | flag(r.valid, 31) | (static_cast<std::uint64_t>(moduleId) << 32);
    w[1] = packFloatPair(r.tempo, r.runningTempo);
    w[2] = packFloatPair(r.gateWidth, r.stepWidth);
    w[3] = packFloatPair(r.gateLength, r.gateRemaining);
    return w;
}

CarouselReading unpackCarousel(const std::array<std::uint64_t, 4>& w) noexcept
{
    CarouselReading r;
    r.firstStep = static_cast<std::uint8_t>(field(w[0], 0, 3));
    r.length = static_cast<std::uint8_t>(field(w[0], 3, 4));
    r.currentStep = static_cast<std::uint8_t>(field(w[0], 7, 3));
    r.windowPosition = static_cast<std::uint8_t>(field(w[0], 10, 3));
    // Order starts at bit 21, not directly after windowPosition, which ends at bit 12.
    r.order = static_cast<std::uint8_t>(field(w[0], 21, 3));
    r.resetPending = bitAt(w[0], 24);
    r.running = bitAt(w[0], 25);
    r.pendulumBackward = bitAt(w[0], 26);
    r.clockPatched = bitAt(w[0], 27);
    r.stepped = bitAt(w[0], 28);
    r.clockPeriodValid = bitAt(w[0], 29);
    r.lastStepGated = bitAt(w[0], 30);
    r.valid = bitAt(w[0], 31);
    r.tempo = lowHalfFloat(w[1]);
    r.runningTempo = highHalfFloat(w[1]);
    r.gateWidth = lowHalfFloat(w[2]);
    r.stepWidth = highHalfFloat(w[2]);
    r.gateLength = lowHalfFloat(w[3]);
    r.gateRemaining = highHalfFloat(w[3]);
    return r;
}

// ---- Slot publications ----

void SlotReadings::clear(ModuleType type, bool all) noexcept
{
    // Relaxed stores are enough to keep each word whole, but they set no order between words, so a
    // reader may briefly see some cleared and others not.
    for (auto& word : envelopeWords)
        word.store(0, std::memory_order_relaxed);
    for (auto& word : contourWords)
        word.store(0, std::memory_order_relaxed);
    cascadeWord.store(0, std::memory_order_relaxed);
    // A plain publication has no module id to compare, so a record that isn't zeroed here would
    // still be read after the slot changes. A new type with its own publication needs a line in
    // this list.
    if (all || type == ModuleType::ladderMorva) ladder.publishZero();
    if (all || type == ModuleType::diodeRidge) diode.publishZero();
    if (all || type == ModuleType::twinMorph) twin.publishZero();
    if (all || type == ModuleType::formantChamber) formant.publishZero();
    if (all || type == ModuleType::spectralDelta) spectral.publishZero();
    if (all || type == ModuleType::toneHorizon) tone.publishZero();
    if (all || type == ModuleType::phaseCanopy) phaseCanopy.publishZero();
    if (all || type == ModuleType::harmonicBasin) harmonic.publishZero();
    if (all || type == ModuleType::prismTable) prism.publishZero();
    if (all || type == ModuleType::memoryTerrace) memoryTerrace.publishZero();
    if (all || type == ModuleType::sidebandWeave) sideband.publishZero();
    if (all || type == ModuleType::voltageCarousel) carousel.publishZero();
}

} // namespace kelto::morva
