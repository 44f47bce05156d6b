// PRISM TABLE and FORMANT RIDGE take their frequencies from the fast exp2, whose relative error bound
// of 1e-6 is the bound of their pitch: measured over two seconds of the sub output (a sine an octave
// down), each channel of one and of eight stays within it of the exact pitch; only the phase drifts.
#include "modules/oscillators/ModuleRig.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace kelto::morva
{
namespace
{

using test::ModuleRig;

TEST(FastPitchBound, PrismTableAndFormantRidgeStayWithinAMillionthOfTheExactPitch)
{
    struct Case { ModuleType type; std::size_t pitchPort, subPort; std::uint8_t coarse, fine; };
    const Case cases[] = { { ModuleType::prismTable, 0, 2, 0, 1 }, { ModuleType::formantRidge, 0, 3, 0, 1 } };
    constexpr double rate = 48000.0, bound = 1e-6;
    constexpr std::size_t samples = 96000;
    for (const Case& c : cases)
        for (std::size_t channels : { 1u, 8u })
        {
            ModuleRig rig(c.type, rate);
            rig.set(c.coarse, 5.0f);
            rig.set(c.fine, 0.37f);
            std::vector<float> volts(channels);
            for (std::size_t v = 0; v < channels; ++v)
                volts[v] = 0.43f * static_cast<float>(v) - 1.71f;
            rig.feedChannels(c.pitchPort, volts);
            std::vector<std::vector<float>> sub(channels, std::vector<float>(samples));
            for (std::size_t n = 0; n < samples; ++n)
            {
                rig.step();
                for (std::size_t v = 0; v < channels; ++v)
                    sub[v][n] = rig.value(c.subPort, v);
            }
            for (std::size_t v = 0; v < channels; ++v)
            {
                const double exact = 0.5 * 261.6255798 * std::exp2(static_cast<double>(volts[v]) + (5.0 + static_cast<double>(0.37f)) / 12.0);
                const double measured = test::pitchOf(sub[v], rate);
                EXPECT_NEAR(measured / exact, 1.0, bound) << moduleSpec(c.type).name << ", " << channels << " channels, channel " << v;
            }
        }
}

} // namespace
} // namespace kelto::morva
