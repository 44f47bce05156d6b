// Which of a panel's controls a press lands on where they overlap, for every module type: the
// knobs and GRAIN CITADEL pads lie below the jacks, the per-type and sampler buttons above them.
#include "CanvasFixture.h"

#include "canvas/GrainCitadelButton.h"
#include "canvas/PortJack.h"
#include "canvas/RackButton.h"

using namespace canvas_test;

namespace
{
// The panel's child order, with the lowest child first, as the kind of each control. The sequencer
// editor's knobs count with the buttons it is built with.
enum class Layer
{
    knob,
    pad,
    jack,
    button,
};

bool isSequencerKnob(const RackCanvas::ModulePanel& panel, const juce::Component* child)
{
    for (const auto& knob : panel.sequencerKnobs)
        if (knob.get() == child)
            return true;
    return false;
}

std::vector<std::pair<Layer, juce::Component*>> layers(RackCanvas::ModulePanel& panel)
{
    std::vector<std::pair<Layer, juce::Component*>> out;
    for (auto* child : panel.getChildren())
    {
        if (child == &panel.removeButton)
            continue;
        if (dynamic_cast<PortJack*>(child) != nullptr)
            out.emplace_back(Layer::jack, child);
        else if (dynamic_cast<GrainCitadelButton*>(child) != nullptr)
            out.emplace_back(Layer::pad, child);
        else if (dynamic_cast<juce::Button*>(child) != nullptr || isSequencerKnob(panel, child))
            out.emplace_back(Layer::button, child);
        else if (dynamic_cast<juce::Slider*>(child) != nullptr)
            out.emplace_back(Layer::knob, child);
    }
    return out;
}
} // namespace

TEST_F(CanvasTest, TypeButtonsLieAboveTheJacksAndPadsBelowThemForEveryType)
{
    int typesWithButtons = 0;
    for (std::size_t t = 0; t < moduleTypeCount; ++t)
    {
        const auto type = static_cast<ModuleType>(t);
        SCOPED_TRACE(std::string(moduleSpec(type).name));
        PatchSnapshot patch;
        patch.modules.push_back(module(1, type, 0, 0));
        install(std::move(patch));
        ASSERT_EQ(canvas->panels.size(), 1u);
        auto& panel = *canvas->panels.front();
        const auto order = layers(panel);

        // Child order never goes back to a lower layer.
        for (std::size_t i = 1; i < order.size(); ++i)
            EXPECT_LE(static_cast<int>(order[i - 1].first), static_cast<int>(order[i].first)) << "child " << i;

        // A press where a button is laid over a jack lands on the button; over a pad, on the jack.
        bool hasButtons = false;
        for (const auto& [layer, control] : order)
        {
            hasButtons = hasButtons || layer == Layer::button;
            if ((layer != Layer::button && layer != Layer::pad) || panel.jacks.empty())
                continue;
            const auto& jack = *panel.jacks.front();
            const auto bounds = control->getBounds();
            control->setBounds(jack.getBounds());
            const auto* expected = layer == Layer::button ? control : static_cast<const juce::Component*>(&jack);
            const auto* hit = panel.getComponentAt(jack.getBounds().getCentre());
            EXPECT_TRUE(hit == expected || expected->isParentOf(hit)) << control->getName();
            control->setBounds(bounds);
        }
        typesWithButtons += hasButtons ? 1 : 0;
    }
    // HARMONY GRID, STAGE MIX, VOLTAGE CAROUSEL, PATHFINDER, the three sample players and MATRIX SEQUENCER.
    EXPECT_EQ(typesWithButtons, 8);
}
