// Builds the PRISM TABLE bank by additive synthesis in double precision and reads it with a
// warped phase, two-level band-limit blend and a sine fold.
#include "modules/shared/PrismWaveBank.h"
#include "modules/shared/SimdLanes.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva {
namespace {

static_assert(prismFamilyCount == fast::laneCount, "the lookup mixes the four families in one lane each");

constexpr double twoPi = 6.2831854820251465; // the single-precision 2 pi, widened

double partialAmplitude(std::size_t family, int n)
{
    switch (family) {
    case 1: return (n % 2 != 0) ? 1.0 / n : -1.0 / n;
    case 2: return (n % 2 != 0) ? 1.0 / n : 0.0;
    case 3:
        switch (n) {
        case 3: case 7: case 11: case 17: case 29: case 47: return std::pow(double(n), -0.58);
        default: return 0.0;
        }
    default: return 0.0;
    }
}

double partialPhase(std::size_t family, int n) { return family == 3 ? 0.173 * n : 0.0; }

std::shared_ptr<const PrismWaveBank> buildPrismWaveBank()
{
    auto bank = std::make_shared<PrismWaveBank>();
    for (std::size_t f = 0; f < prismFamilyCount; ++f) {
        double peak = 0.0;
        for (std::size_t level = 0; level < prismLevelCount; ++level) {
            const int top = 1 << level;
            auto& table = (*bank)[f][level];
            for (std::size_t i = 0; i < prismTableSize; ++i) {
                const double x = double(i) / double(prismTableSize);
                double v = std::sin(twoPi * x + partialPhase(f, 1));
                for (int n = 2; n <= top; ++n) {
                    const double a = partialAmplitude(f, n);
                    if (a != 0.0)
                        v += a * std::sin(twoPi * n * x + partialPhase(f, n));
                }
                table[i] = float(v);
                peak = std::max(peak, std::abs(double(table[i])));
            }
        }
        const double scale = peak > 0.0 ? 1.0 / peak : 1.0;
        for (auto& table : (*bank)[f])
            for (auto& s : table)
                s = float(double(s) * scale);
    }
    return bank;
}

float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// sin(twoPi x) in double precision for x in 0..1: the turns of the true 2 pi, reduced to a quarter
// cycle, through the odd Taylor polynomial to the 19th power (error below 3e-16).
fast::DoubleLanes warpSine(const fast::DoubleLanes& x)
{
    using fast::DoubleLanes;
    const DoubleLanes roundingMagic(6755399441055744.0); // 1.5 x 2^52
    const DoubleLanes t = x * DoubleLanes(twoPi / 6.283185307179586);
    DoubleLanes r = t - ((t + roundingMagic) - roundingMagic); // -0.5..0.5
    r = xsimd::select(r > DoubleLanes(0.25), DoubleLanes(0.5) - r, r);
    r = xsimd::select(r < DoubleLanes(-0.25), DoubleLanes(-0.5) - r, r);
    const DoubleLanes a = DoubleLanes(6.283185307179586) * r;
    const DoubleLanes z = a * a;
    DoubleLanes sum(-1.0 / 121645100408832000.0);
    for (double c : { 1.0 / 355687428096000.0, -1.0 / 1307674368000.0, 1.0 / 6227020800.0, -1.0 / 39916800.0,
                      1.0 / 362880.0, -1.0 / 5040.0, 1.0 / 120.0, -1.0 / 6.0, 1.0 })
        sum = sum * z + DoubleLanes(c);
    return sum * a;
}

// A shape with non-finite fields replaced and every field within its range.
PrismShape clampedShape(const PrismShape& shape)
{
    PrismShape c;
    c.x = std::clamp(finiteOr(shape.x, 0.0f), 0.0f, 1.0f);
    c.y = std::clamp(finiteOr(shape.y, 0.0f), 0.0f, 1.0f);
    c.warp = std::clamp(finiteOr(shape.warp, 0.0f), -0.9f, 0.9f);
    c.edge = std::clamp(finiteOr(shape.edge, 0.0f), 0.0f, 1.0f);
    c.levelMix = std::clamp(finiteOr(shape.levelMix, 0.0f), 0.0f, 1.0f);
    c.levelA = std::min<std::size_t>(shape.levelA, prismLevelCount - 1);
    c.levelB = std::min<std::size_t>(shape.levelB, prismLevelCount - 1);
    return c;
}

// Where a phase reads the tables after the warp: point i0, the next point i1 and the fraction between.
struct TablePoint {
    std::size_t i0 = 0;
    std::size_t i1 = 0;
    float fraction = 0.0f;
};

// The points of a phase (lane 0, MAIN) and of the phase a quarter cycle later (lane 1, QUAD).
std::array<TablePoint, 2> tablePoints(double phase, float warp)
{
    using fast::DoubleLanes;
    DoubleLanes p { phase, phase + 0.25 };
    p = fast::fractionLanes(xsimd::select((p - p) == DoubleLanes(0.0), p, DoubleLanes(0.0))); // non-finite: 0
    // No warp leaves the phase as it is (its sine term is exactly 0).
    if (warp != 0.0f)
        p = fast::fractionLanes(fast::fractionLanes(p + warpSine(p) * DoubleLanes(double(warp)) / DoubleLanes(twoPi)));
    std::array<double, 2> w {};
    p.store_unaligned(w.data());
    std::array<TablePoint, 2> points {};
    for (std::size_t k = 0; k < 2; ++k) {
        const float pos = float(w[k]) * float(prismTableSize);
        const auto whole = std::size_t(pos); // pos >= 0, so truncation is the floor
        const std::size_t i0 = whole % prismTableSize;
        points[k] = { i0, (i0 + 1) % prismTableSize, pos - float(whole) };
    }
    return points;
}

// The four families (one a lane) interpolated at the point on both levels and mixed by the level fraction.
fast::FloatLanes familiesAt(const PrismWaveBank& bank, const PrismShape& shape, TablePoint point)
{
    const fast::FloatLanes fraction(point.fraction);
    const auto atLevel = [&](std::size_t level) {
        const fast::FloatLanes at0 { bank[0][level][point.i0], bank[1][level][point.i0], bank[2][level][point.i0],
                                     bank[3][level][point.i0] };
        const fast::FloatLanes at1 { bank[0][level][point.i1], bank[1][level][point.i1], bank[2][level][point.i1],
                                     bank[3][level][point.i1] };
        return fast::exactLerp(at0, at1, fraction);
    };
    return fast::exactLerp(atLevel(shape.levelA), atLevel(shape.levelB), fast::FloatLanes(shape.levelMix));
}

// The top row and bottom row mixed by y, then folded by edge.
float foldedMix(float top, float bottom, const PrismShape& shape)
{
    const float v = std::lerp(top, bottom, shape.y);
    const float folded = fast::sin(v * 3.1415927f * (0.5f + 1.5f * shape.edge));
    return std::lerp(v, folded, shape.edge);
}

fast::FloatLanes foldedMix(fast::FloatLanes top, fast::FloatLanes bottom, const PrismShape& shape)
{
    const fast::FloatLanes v = fast::exactLerp(top, bottom, fast::FloatLanes(shape.y));
    const fast::FloatLanes folded =
        fast::sin(v * fast::FloatLanes(3.1415927f) * fast::FloatLanes(0.5f + 1.5f * shape.edge));
    return fast::exactLerp(v, folded, fast::FloatLanes(shape.edge));
}

} // namespace

std::shared_ptr<const PrismWaveBank> prismWaveBank()
{
    static const std::shared_ptr<const PrismWaveBank> bank = buildPrismWaveBank();
    return bank;
}

float prismWave(const PrismWaveBank& bank, PrismShape shape, double phase)
{
    const PrismShape c = clampedShape(shape);
    std::array<float, prismFamilyCount> s {};
    fast::storeLanes(familiesAt(bank, c, tablePoints(phase, c.warp)[0]), s.data());
    return foldedMix(std::lerp(s[0], s[1], c.x), std::lerp(s[2], s[3], c.x), c);
}

std::array<float, 2> prismWavePair(const PrismWaveBank& bank, PrismShape shape, double phase)
{
    const PrismShape c = clampedShape(shape);
    const auto points = tablePoints(phase, c.warp);
    const fast::FloatLanes m = familiesAt(bank, c, points[0]);
    const fast::FloatLanes q = familiesAt(bank, c, points[1]);
    // Lanes {MAIN, QUAD, MAIN, QUAD}: families 0 and 2 against 1 and 3 give the top and bottom rows.
    const fast::FloatLanes first = xsimd::zip_lo(m, q);
    const fast::FloatLanes second = xsimd::zip_hi(m, q);
    const fast::FloatLanes rows = fast::exactLerp(_mm_movelh_ps(first, second), _mm_movehl_ps(second, first),
                                                  fast::FloatLanes(c.x));
    std::array<float, fast::laneCount> out {};
    fast::storeLanes(foldedMix(rows, _mm_movehl_ps(rows, rows), c), out.data());
    return { out[0], out[1] };
}

} // namespace kelto::morva
