// IMPULSE TERRAIN's per-sample pieces in a plain float (a single channel) and in vector lanes across the
// voices, each lane with the plain form's bits: the cached 2^x and log2, the phases, the bank reads
// (the four families of a point side by side, one voice at a time) and the terrain wave. Audio thread.
#pragma once

#include "dsp/ExactExp2Lanes.h"
#include "dsp/GateBits.h"
#include "dsp/LaneHalves.h"
#include "dsp/OscillatorLanes.h"
#include "dsp/SameBits.h"
#include "modules/percussion/ImpulseTerrain.h"
#include "modules/shared/ChannelLoads.h"
#include "modules/shared/PrismWaveBank.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE::terrain
{

using fast::FloatLanes;
using fast::QuadLanes;

// The four families at one point, a voice a row.
using VoiceFamilies = std::array<std::array<float, prismFamilyCount>, polyChannelCount>;

// One sample's per-voice values between the voice loops and the lanes, filled up to the end of the last
// lane group.
struct TerrainSample
{
    osc::Channels trigger, choke;
    osc::Channels amp, tone;   // the contours' values
    osc::Channels x, y;        // the terrain position with its depths
    osc::Channels frequency;
    osc::Channels levelMix;    // between the band-limit level and the one above
    std::array<std::int32_t, polyChannelCount> level;
    std::array<double, polyChannelCount> position;         // the phases
    std::array<std::int32_t, polyChannelCount> point, pointMirrored; // where the bank is read
    osc::Channels fraction, fractionMirrored;                         // and how far on to the next point
    alignas(16) VoiceFamilies at, atMirrored;
};

// a + (b - a) t.
template <typename V>
V lerp(V a, V b, V t) noexcept
{
    return a + (b - a) * t;
}

// Families 0 and 1 mixed by x, 2 and 3 likewise, and the two mixed by y.
template <typename V>
V terrainWave(const std::array<V, prismFamilyCount>& f, V x, V y) noexcept
{
    return lerp(lerp(f[0], f[1], x), lerp(f[2], f[3], x), y);
}

// Reads the four families (one a lane) on a level a fraction of the way from a point to the next: from
// the shared bank's side-by-side points, or gathered from any other bank.
class TerrainTable
{
public:
    explicit TerrainTable(const PrismWaveBank& bank) noexcept : bank_(bank), points_(prismLanePoints(bank)) {}

    // Level 0..7 (7 reads the top level, 6).
    [[gnu::always_inline]] QuadLanes operator()(std::size_t level, std::size_t point, QuadLanes fraction) const noexcept
    {
        if (points_ == nullptr) [[unlikely]]
            return gathered(std::min(level, prismLevelCount - 1), point, fraction);
        const PrismLanePoint& p = points_[level * prismTableSize + point];
        return QuadLanes::load_aligned(p.value.data()) + QuadLanes::load_aligned(p.step.data()) * fraction;
    }

private:
    [[gnu::noinline, gnu::cold]] QuadLanes gathered(std::size_t level, std::size_t point, QuadLanes fraction) const noexcept
    {
        const std::size_t next = (point + 1) % prismTableSize;
        const auto at = [&](std::size_t i) {
            return QuadLanes { bank_[0][level][i], bank_[1][level][i], bank_[2][level][i], bank_[3][level][i] };
        };
        const QuadLanes value = at(point);
        return value + (at(next) - value) * fraction;
    }

    const PrismWaveBank& bank_;
    const PrismLanePoint* points_;
};

// The families a fraction of the way from `point` to the next on `level` and the one above, mixed by `mix`.
[[gnu::always_inline]] inline QuadLanes familiesAt(const TerrainTable& table, std::int32_t level, std::int32_t point,
                                                   float fraction, float mix) noexcept
{
    const auto lower = static_cast<std::size_t>(level);
    const auto at = static_cast<std::size_t>(point);
    const QuadLanes a = table(lower, at, QuadLanes(fraction));
    return lerp(a, table(lower + 1, at, QuadLanes(fraction)), QuadLanes(mix));
}

// The families of voices 0..end-1 at both their read points.
inline void readBank(const TerrainTable& table, TerrainSample& sample, std::size_t end) noexcept
{
    for (std::size_t v = 0; v < end; ++v)
    {
        const std::int32_t level = sample.level[v];
        const float mix = sample.levelMix[v];
        familiesAt(table, level, sample.point[v], sample.fraction[v], mix).store_aligned(sample.at[v].data());
        familiesAt(table, level, sample.pointMirrored[v], sample.fractionMirrored[v], mix)
            .store_aligned(sample.atMirrored[v].data());
    }
}

// A position +0..1 as a table point (the floor of position x table size, wrapped) and the fraction above it.
inline void pointOf(double position, std::int32_t* point, float* fraction) noexcept
{
    const double scaled = position * static_cast<double>(prismTableSize);
    const auto whole = static_cast<std::int32_t>(scaled); // the floor, as scaled >= +0
    *fraction = static_cast<float>(scaled - static_cast<double>(whole));
    *point = whole & static_cast<std::int32_t>(prismTableSize - 1);
}

// Channels a lane loop step covers.
constexpr std::size_t laneWidth(fast::LaneTag<float>) noexcept
{
    return 1;
}
constexpr std::size_t laneWidth(fast::LaneTag<FloatLanes>) noexcept
{
    return fast::laneCount;
}

// unit: non-finite reads as 0, then limited to 0..1.
template <typename V>
V unitLanes(V v) noexcept
{
    return fast::clampLanes(osc::finiteLanes(v), V(0.0f), V(1.0f));
}

// value + (target - value) limited to -step..step.
template <typename V>
V towardsLanes(V value, V target, float step) noexcept
{
    return value + fast::clampLanes(target - value, V(-step), V(step));
}

// Channels c.. whose count is above 0.
inline bool chokingLanes(const TerrainVoiceArray<std::int32_t>& counts, std::size_t c, fast::LaneTag<float>) noexcept
{
    return counts[c] > 0;
}
inline fast::Lanes<FloatLanes>::Mask chokingLanes(const TerrainVoiceArray<std::int32_t>& counts, std::size_t c,
                                                  fast::LaneTag<FloatLanes>) noexcept
{
    using L = fast::Lanes<FloatLanes>;
    return xsimd::bool_cast(L::Int::load_unaligned(&counts[c]) > L::Int(0));
}

// |x|, clearing the sign bit as std::fabs does.
inline float magnitude(float x) noexcept
{
    return std::fabs(x);
}
inline FloatLanes magnitude(const FloatLanes& x) noexcept
{
    return xsimd::abs(x);
}

// The lanes of channels below n, as bits.
inline std::uint32_t lanesBelow(std::size_t c, std::size_t n) noexcept
{
    return n - c >= fast::laneCount ? (1u << fast::laneCount) - 1u : (1u << (n - c)) - 1u;
}

// The lanes whose bits match, as bits.
inline std::uint32_t sameBitLanes(const FloatLanes& a, const FloatLanes& b) noexcept
{
    using L = fast::Lanes<FloatLanes>;
    return laneBits(xsimd::bool_cast(L::bits(a) == L::bits(b)));
}

// 2^octaves of channels c.., the kept result while every channel below n repeats its last argument's bits.
inline float recallExp2(float octaves, TerrainVoiceArray<float>& last, TerrainVoiceArray<float>& result,
                        std::size_t c, std::size_t) noexcept
{
    if (!sameBits(octaves, last[c]))
    {
        last[c] = octaves;
        result[c] = std::exp2(octaves);
    }
    return result[c];
}
inline FloatLanes recallExp2(const FloatLanes& octaves, TerrainVoiceArray<float>& last,
                             TerrainVoiceArray<float>& result, std::size_t c, std::size_t n) noexcept
{
    const FloatLanes old = fast::loadLanes(&last[c]);
    const FloatLanes kept = fast::loadLanes(&result[c]);
    if ((~sameBitLanes(octaves, old) & lanesBelow(c, n)) == 0)
        return kept;
    const FloatLanes ratio = osc::exactExp2Lanes(octaves);
    fast::storeLanes(fast::withinChannels(octaves, old, c, n), &last[c]);
    fast::storeLanes(fast::withinChannels(ratio, kept, c, n), &result[c]);
    return ratio;
}

// log2 of channels c.., worked out again for a channel below n whose argument's bits changed.
inline float recallLog2(float x, TerrainVoiceArray<float>& last, TerrainVoiceArray<float>& result, std::size_t c,
                        std::size_t) noexcept
{
    if (!sameBits(x, last[c]))
    {
        last[c] = x;
        result[c] = std::log2(x);
    }
    return result[c];
}
inline FloatLanes recallLog2(const FloatLanes& x, TerrainVoiceArray<float>& last, TerrainVoiceArray<float>& result,
                             std::size_t c, std::size_t n) noexcept
{
    std::uint32_t changed = ~sameBitLanes(x, fast::loadLanes(&last[c])) & lanesBelow(c, n);
    if (changed != 0)
    {
        alignas(32) std::array<float, fast::laneCount> values;
        fast::storeLanes(x, values.data());
        for (; changed != 0; changed &= changed - 1)
        {
            const auto i = static_cast<std::size_t>(std::countr_zero(changed));
            last[c + i] = values[i];
            result[c + i] = std::log2(values[i]);
        }
    }
    return fast::loadLanes(&result[c]);
}

// Positions in lanes (fast::DoubleLanes) as pointOf gives them.
inline void pointsOf(const fast::DoubleLanes& position, std::int32_t* point, float* fraction) noexcept
{
    using D = fast::DoubleLanes;
    const D scaled = position * D(static_cast<double>(prismTableSize));
    alignas(D::arch_type::alignment()) double at[D::size];
    scaled.store_aligned(at);
    for (std::size_t i = 0; i < D::size; ++i)
    {
        const auto whole = static_cast<std::int32_t>(at[i]);
        fraction[i] = static_cast<float>(at[i] - static_cast<double>(whole));
        point[i] = whole & static_cast<std::int32_t>(prismTableSize - 1);
    }
}

// Channels c..: the phases one step of f on and the read points of them and of the mirrored phases
// offset - phase, each phase less its floor.
inline void advancePhases(float f, float offset, double sampleRate, const double* phase, TerrainSample& sample,
                          std::size_t c) noexcept
{
    double p = phase[c] + static_cast<double>(f) / sampleRate;
    p -= std::floor(p);
    double m = static_cast<double>(offset) - p;
    m -= std::floor(m);
    sample.position[c] = p;
    pointOf(p, &sample.point[c], &sample.fraction[c]);
    pointOf(m, &sample.pointMirrored[c], &sample.fractionMirrored[c]);
}
inline void advancePhases(const FloatLanes& f, const FloatLanes& offset, double sampleRate, const double* phase,
                          TerrainSample& sample, std::size_t c) noexcept
{
    using D = fast::DoubleLanes;
    const auto steps = fast::doubleHalves(f);
    const auto offsets = fast::doubleHalves(offset);
    for (std::size_t h = 0; h < 2; ++h)
    {
        const std::size_t at = c + h * D::size;
        const D p = fast::fractionLanes(D::load_unaligned(phase + at) + steps[h] / D(sampleRate));
        p.store_unaligned(&sample.position[at]);
        pointsOf(p, &sample.point[at], &sample.fraction[at]);
        pointsOf(fast::fractionLanes(offsets[h] - p), &sample.pointMirrored[at], &sample.fractionMirrored[at]);
    }
}

// The band-limit level (0..6) of channels c.. as its whole part and the fraction above it.
inline void storeLevels(float level, TerrainSample& sample, std::size_t c) noexcept
{
    const auto whole = static_cast<std::int32_t>(level);
    sample.level[c] = whole;
    sample.levelMix[c] = level - static_cast<float>(whole);
}
inline void storeLevels(const FloatLanes& level, TerrainSample& sample, std::size_t c) noexcept
{
    const auto whole = xsimd::batch_cast<std::int32_t>(level);
    whole.store_unaligned(&sample.level[c]);
    fast::storeLanes(level - xsimd::batch_cast<float>(whole), &sample.levelMix[c]);
}

// The four families of channels c.., one lane vector each.
inline std::array<float, prismFamilyCount> familyLanes(const VoiceFamilies& at, std::size_t c,
                                                       fast::LaneTag<float>) noexcept
{
    return at[c];
}
inline std::array<FloatLanes, prismFamilyCount> familyLanes(const VoiceFamilies& at, std::size_t c,
                                                            fast::LaneTag<FloatLanes>) noexcept
{
    std::array<FloatLanes, prismFamilyCount> rows;
    for (std::size_t j = 0; j < prismFamilyCount; ++j)
    {
        // Row j of four channels from c, then of the four from c + 4.
        alignas(FloatLanes::arch_type::alignment()) std::array<float, fast::laneCount> row;
        for (std::size_t half = 0; half < fast::laneCount; half += 4)
            std::copy_n(at[c + half + j].data(), 4, row.data() + half);
        rows[j] = FloatLanes::load_aligned(row.data());
    }
    fast::transposeFours(rows);
    return rows;
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE::terrain
