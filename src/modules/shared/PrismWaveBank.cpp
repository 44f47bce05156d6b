// Builds the PRISM TABLE bank by additive synthesis in double precision and reads it with a
// warped phase, two-level band-limit blend and a sine fold.
#include "modules/shared/PrismWaveBank.h"
#include "modules/shared/FastMath.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva {
namespace {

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

} // namespace

std::shared_ptr<const PrismWaveBank> prismWaveBank()
{
    static const std::shared_ptr<const PrismWaveBank> bank = buildPrismWaveBank();
    return bank;
}

float prismWave(const PrismWaveBank& bank, PrismShape shape, double phase)
{
    const float x = std::clamp(finiteOr(shape.x, 0.0f), 0.0f, 1.0f);
    const float y = std::clamp(finiteOr(shape.y, 0.0f), 0.0f, 1.0f);
    const float warp = std::clamp(finiteOr(shape.warp, 0.0f), -0.9f, 0.9f);
    const float edge = std::clamp(finiteOr(shape.edge, 0.0f), 0.0f, 1.0f);
    const float levelMix = std::clamp(finiteOr(shape.levelMix, 0.0f), 0.0f, 1.0f);
    const std::size_t levelA = std::min<std::size_t>(shape.levelA, prismLevelCount - 1);
    const std::size_t levelB = std::min<std::size_t>(shape.levelB, prismLevelCount - 1);

    if (!std::isfinite(phase))
        phase = 0.0;
    double p = phase - std::floor(phase);
    // No warp leaves the phase as it is (its sine term is exactly 0).
    double w = p;
    if (warp != 0.0f) {
        w += std::sin(twoPi * p) * double(warp) / twoPi;
        w -= std::floor(w);
        w -= std::floor(w);
    }

    const float pos = float(w) * float(prismTableSize);
    const std::size_t i0 = std::size_t(pos) % prismTableSize;
    const std::size_t i1 = (i0 + 1) % prismTableSize;
    const float fr = pos - std::floor(pos);

    std::array<float, prismFamilyCount> s {};
    for (std::size_t f = 0; f < prismFamilyCount; ++f) {
        const auto& a = bank[f][levelA];
        const auto& b = bank[f][levelB];
        s[f] = std::lerp(std::lerp(a[i0], a[i1], fr), std::lerp(b[i0], b[i1], fr), levelMix);
    }
    const float top = std::lerp(s[0], s[1], x);
    const float bottom = std::lerp(s[2], s[3], x);
    const float v = std::lerp(top, bottom, y);
    const float folded = fast::sin(v * 3.1415927f * (0.5f + 1.5f * edge));
    return std::lerp(v, folded, edge);
}

} // namespace kelto::morva
