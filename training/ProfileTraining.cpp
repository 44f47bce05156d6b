// Plays the racks whose profile steers the optimised build of the core: stress racks of every
// sounding type wired from five cable seeds, at 1 note with the output meters on and off and at 5 and
// 16 notes, and the default patch at 1, 2, 4, 8 and 16 voices (the AVX2 build runs two to four in
// four lanes, a path of their own). A rack weighs in the profile by the blocks it plays: one held note
// with the editor open weighs most, as most playing holds few notes, and the default patch, whose
// blocks cost a small part of a stress rack's, plays the most blocks so that its own paths weigh too.
#include "modules/coverage/StressRack.h"
#include "support/RackHarness.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{

using kelto::morva::ModuleType;
using kelto::morva::test::RackHarness;
namespace test = kelto::morva::test;

// Cable seeds of the stress racks: the benchmark's and four more, so that the profile follows many
// wirings rather than one.
constexpr std::uint32_t cableSeeds[] = { test::stressCableSeed, 777, 4242, 2024, 31337 };
constexpr int oneNoteStressBlocks = 600;
constexpr int stressBlocks = 300;
constexpr int defaultPatchBlocks = 6000;

void playStressRack(const std::vector<ModuleType>& types, std::uint32_t seed, int channels, bool metering)
{
    RackHarness rack { test::stressRate };
    rack.engine().setMetering(metering);
    test::buildStressRack(rack, types, channels, seed);
    const int blocks = channels == 1 && metering ? oneNoteStressBlocks : stressBlocks;
    for (int b = 0; b < blocks; ++b)
    {
        test::queueRigMidi(rack, static_cast<std::size_t>(b), test::stressBlockSize);
        rack.renderBlock(test::stressBlockSize);
    }
}

void playDefaultPatch(int voices)
{
    RackHarness rack { test::stressRate };
    rack.buildDefaultPatch();
    for (int v = 0; v < voices; ++v)
        rack.noteOn(static_cast<std::uint8_t>(48 + 3 * v));
    rack.setParameter(test::defaultPatch::midiCv, 0, static_cast<float>(voices));
    for (int b = 0; b < defaultPatchBlocks; ++b)
        rack.renderBlock(test::stressBlockSize);
}

} // namespace

int main()
{
    const std::vector<ModuleType> types = test::soundingTypes();
    for (std::uint32_t seed : cableSeeds)
    {
        playStressRack(types, seed, 1, true);
        playStressRack(types, seed, 1, false);
        playStressRack(types, seed, 5, true);
        playStressRack(types, seed, 16, true);
    }
    for (int voices : { 1, 2, 4, 8, 16 })
        playDefaultPatch(voices);
    return 0;
}
