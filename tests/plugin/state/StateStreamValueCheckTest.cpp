// The stream check's value rules: numbers held by integer properties must fit the integer JUCE
// converts them to, and binary values must not be empty (JUCE compares them with memcmp).
#include "plugin/StateStreamCheck.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <limits>

namespace kelto::morva
{
namespace
{
bool accepted(const juce::Identifier& name, const juce::var& value)
{
    juce::ValueTree tree("MORVA");
    tree.setProperty(name, value, nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream(out);
    return checkStateStream(out.getData(), out.getDataSize());
}
} // namespace

TEST(StateStreamValueCheck, IntegerPropertiesRefuseNumbersOutsideTheirType)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* name;
        juce::var value;
        bool ok;
    };
    const Case cases[] = {
        { "xHp", 12.0, true },
        { "xHp", -2147483648.0, true },
        { "xHp", 2147483648.0, false },
        { "xHp", -2147483649.0, false },
        { "type", 1e300, false },
        { "slot", nan, false },
        { "row", inf, false },
        { "frames", 4294967296.0, true },
        { "frames", 9.3e18, false },
        { "id", -inf, false },
        { "type", "7", true },
        { "type", "-2147483648", false },
        { "module", "-9223372036854775808", false },
        { "module", "4294967295", true },
        { "xHp", juce::var(static_cast<juce::int64>(1) << 40), true }, // a plain int64 narrows without UB
        { "gain", 1e300, true },                                        // not an integer property
        { "gain", nan, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(accepted(c.name, c.value), c.ok) << c.name << " = " << c.value.toString();
}

TEST(StateStreamValueCheck, EmptyBinaryValuesAreRefused)
{
    EXPECT_FALSE(accepted("sequence", juce::var(juce::MemoryBlock())));
    const char byte = 1;
    EXPECT_TRUE(accepted("sequence", juce::var(juce::MemoryBlock(&byte, 1))));

    // Two properties of one name with empty binary values: what JUCE would compare with memcmp on null.
    const std::uint8_t twice[] = { 'M', 0, 1, 2, 'q', 0, 1, 1, 8, 'q', 0, 1, 1, 8, 0 };
    EXPECT_FALSE(checkStateStream(twice, sizeof twice));
}

} // namespace kelto::morva
