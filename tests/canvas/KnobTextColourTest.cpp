// Knob value texts are written in the ink that suits the module's designed face.
#include "CanvasFixture.h"

#include "canvas/RackKnob.h"

using namespace canvas_test;

TEST_F(CanvasTest, KnobTextIsDarkOnLightFacesAndLightOnDarkFaces)
{
    constexpr std::uint32_t darkText = 0xFF202224, lightText = 0xFFE9DFCB;
    const std::pair<ModuleType, std::uint32_t> cases[] = {
        { ModuleType::vco, darkText },           // MORVA VCO, a pale face
        { ModuleType::mixer, darkText },         // QUAD MIX
        { ModuleType::vca, darkText },           // CURVE VCA, the darkest face that counts as light
        { ModuleType::particleLoom, lightText }, // PARTICLE LOOM, the brightest that counts as dark
        { ModuleType::midiCv, lightText },
    };
    for (const auto& [type, colour] : cases)
    {
        SCOPED_TRACE(std::string(moduleSpec(type).name));
        RackCanvas::ModulePanel panel(*canvas, processor, module(1, type, 0, 0));
        ASSERT_FALSE(panel.knobs.empty());
        for (const auto& knob : panel.knobs)
            EXPECT_EQ(knob->findColour(juce::Slider::textBoxTextColourId).getARGB(), colour);
    }
}
