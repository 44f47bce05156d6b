// Input gathering after patch edits between blocks: added and removed cables and modules take effect
// from the next block, and a module placed in a freed slot is heard by its slot position.
#include "engine/RackEngine.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

namespace kelto::morva
{
namespace
{

using test::RackHarness;

// POLARIZER: out = in x amount + offset + offset CV.
constexpr std::uint8_t polIn = 0, polAmount = 0, polOffset = 1;

class CableEdits : public ::testing::Test
{
protected:
    RackHarness rack { 48000.0 };

    void polarizer(std::uint32_t id, float offset)
    {
        rack.add(id, ModuleType::attenuverter);
        rack.setParameter(id, polAmount, 1.0f);
        rack.setParameter(id, polOffset, offset);
    }
    float out(std::uint32_t id) { return rack.output(id, 0).values[0]; }
    std::size_t slotOf(std::uint32_t id) { return rack.engine().findModuleSlot(id); }
};

TEST_F(CableEdits, CablesAndModulesChangedBetweenBlocksFeedFromTheNextBlock)
{
    polarizer(1, 2.0f); // slot 0
    polarizer(2, 3.0f); // slot 1
    polarizer(3, 0.0f); // slot 2: the probe, out = sum of its input
    rack.connect(1, 1, 0, 3, polIn);
    rack.render(1);
    EXPECT_EQ(out(3), 2.0f);

    rack.connect(2, 2, 0, 3, polIn);
    rack.render(1);
    EXPECT_EQ(out(3), 5.0f);

    rack.disconnect(1);
    rack.render(1);
    EXPECT_EQ(out(3), 3.0f);

    rack.remove(2); // takes its cable with it
    rack.render(1);
    EXPECT_EQ(out(3), 0.0f);
}

TEST_F(CableEdits, AModuleInAFreedSlotIsHeardByItsSlotPosition)
{
    polarizer(1, 1.0f); // slot 0
    polarizer(2, 0.0f); // slot 1: hears slot 0 in the same sample
    rack.connect(1, 1, 0, 2, polIn);
    rack.render(1);
    EXPECT_EQ(out(2), 1.0f);

    // The freed slot 0 takes a module that counts up; slot 1 still hears it in the same sample.
    rack.remove(1);
    polarizer(4, 1.0f);
    ASSERT_EQ(slotOf(4), 0u);
    rack.connect(2, 4, 0, 4, polIn);
    rack.connect(3, 4, 0, 2, polIn);
    rack.render(3);
    EXPECT_EQ(out(4), 3.0f);
    EXPECT_EQ(out(2), 3.0f);

    // Fed back the other way, slot 0 hears slot 1 one sample late.
    rack.disconnect(2);
    rack.connect(4, 2, 0, 4, polIn);
    rack.render(1);
    EXPECT_EQ(out(4), 4.0f); // slot 1's 3 V of the previous sample + 1
    EXPECT_EQ(out(2), 4.0f);
}

} // namespace
} // namespace kelto::morva
