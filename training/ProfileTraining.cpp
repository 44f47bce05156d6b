// Plays the racks whose profile steers the optimised build of the core: the stress rack of every
// sounding type at 1 and 16 notes with the output meters on and off, and the default patch at 1, 8
// and 16 voices. A rack weighs in the profile by the blocks it plays: the stress rack with one held
// note weighs most, as most playing holds few notes, and the default patch, whose blocks cost a small
// part of the stress rack's, plays the most blocks so that its own paths weigh too.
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

constexpr int oneNoteStressBlocks = 1200;
constexpr int manyNoteStressBlocks = 300;
constexpr int defaultPatchBlocks = 6000;

void playStressRack(const std::vector<ModuleType>& types, int channels, bool metering)
{
    RackHarness rack { test::stressRate };
    rack.engine().setMetering(metering);
    test::buildStressRack(rack, types, channels);
    const int blocks = channels == 1 ? oneNoteStressBlocks : manyNoteStressBlocks;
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
    for (int channels : { 1, 16 })
        for (bool metering : { true, false })
            playStressRack(types, channels, metering);
    for (int voices : { 1, 8, 16 })
        playDefaultPatch(voices);
    return 0;
}
