// Builds the PRISM TABLE bank by additive synthesis in double precision, once per process, with its
// side-by-side copy for the lookup (PrismWaveLookup.cpp).
#include "modules/shared/PrismWaveBank.h"

#include <atomic>
#include <cmath>
#include <cstdint>

namespace kelto::morva {
namespace {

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

void fillPrismWaveBank(PrismWaveBank& bank)
{
    for (std::size_t f = 0; f < prismFamilyCount; ++f) {
        double peak = 0.0;
        for (std::size_t level = 0; level < prismLevelCount; ++level) {
            const int top = 1 << level;
            auto& table = bank[f][level];
            for (std::size_t i = 0; i < prismTableSize; ++i) {
                const double x = double(i) / double(prismTableSize);
                double v = std::sin(prismTwoPi * x + partialPhase(f, 1));
                for (int n = 2; n <= top; ++n) {
                    const double a = partialAmplitude(f, n);
                    if (a != 0.0)
                        v += a * std::sin(prismTwoPi * n * x + partialPhase(f, n));
                }
                table[i] = float(v);
                peak = std::max(peak, std::abs(double(table[i])));
            }
        }
        const double scale = peak > 0.0 ? 1.0 / peak : 1.0;
        for (auto& table : bank[f])
            for (auto& s : table)
                s = float(double(s) * scale);
    }
}

// The bank twice: as built, and as side-by-side points, the top level's row twice so that every level has a
// row one on (the level above, or the top again).
using PrismLaneRows = std::array<std::array<PrismLanePoint, prismTableSize>, prismLevelCount + 1>;

struct PrismBanks {
    PrismWaveBank bank {};
    alignas(16) PrismLaneRows lanes {};
};

std::shared_ptr<const PrismBanks> buildPrismBanks()
{
    auto banks = std::make_shared<PrismBanks>();
    fillPrismWaveBank(banks->bank);
    for (std::size_t level = 0; level < prismLevelCount; ++level)
        for (std::size_t i = 0; i < prismTableSize; ++i)
            for (std::size_t f = 0; f < prismFamilyCount; ++f) {
                const auto& table = banks->bank[f][level];
                banks->lanes[level][i].value[f] = table[i];
                banks->lanes[level][i].step[f] = table[(i + 1) % prismTableSize] - table[i];
            }
    banks->lanes[prismLevelCount] = banks->lanes[prismLevelCount - 1];
    return banks;
}

// The shared PrismBanks once built (null before): prismLanePoints reads it without starting the build.
std::atomic<const PrismBanks*> builtPrismBanks { nullptr };

const std::shared_ptr<const PrismBanks>& sharedPrismBanks()
{
    static const std::shared_ptr<const PrismBanks> banks = [] {
        auto built = buildPrismBanks();
        builtPrismBanks.store(built.get(), std::memory_order_release);
        return built;
    }();
    return banks;
}

} // namespace

std::shared_ptr<const PrismWaveBank> prismWaveBank()
{
    const std::shared_ptr<const PrismBanks>& banks = sharedPrismBanks();
    return { banks, &banks->bank };
}

const PrismLanePoint* prismLanePoints(const PrismWaveBank& bank)
{
    const PrismBanks* shared = builtPrismBanks.load(std::memory_order_acquire);
    return shared != nullptr && &bank == &shared->bank ? shared->lanes[0].data() : nullptr;
}

} // namespace kelto::morva
