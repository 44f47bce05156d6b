// Every face painted at 100 % zoom with each knob at the value whose text is longest: no two
// drawn texts touch one another (their inked areas keep a small clearance) and no text leaves
// its panel.
#include "DirectPanelPaint.h"
#include "TextBoxRecorder.h"

#include "canvas/ModulePanel.h"
#include "canvas/RackCanvas.h"
#include "canvas/RackKnob.h"
#include "editor/EditorFont.h"
#include "editor/MorvaLookAndFeel.h"
#include "plugin/MorvaProcessor.h"
#include "support/DefaultPlacement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace kelto::morva;
using faces_test::TextBox;
using faces_test::TextBoxRecorder;

namespace
{
constexpr int panelHeight = 408;
constexpr int margin = 48;        // room around the panel, so that a text leaving it is still seen
constexpr float clearance = 2.0f; // the least gap between the inked areas of two texts

ModulePlacement defaultsOf(int type)
{
    return test_support::defaultPlacement(static_cast<std::uint32_t>(type + 1), static_cast<ModuleType>(type), 0);
}

// Each knob's parameter set to the value whose text reads longest: its minimum, maximum, default
// or one of a sweep over the knob's travel.
ModulePlacement longestValueTexts(RackCanvas::ModulePanel& panel, ModulePlacement m)
{
    constexpr int sweepSteps = 256;
    const auto font = editorFont(12.0f, false);
    for (std::size_t k = 0; k < panel.knobs.size() && k < panel.knobParameters.size(); ++k)
    {
        const auto* parameter = parameterSpec(m.type, panel.knobParameters[k]);
        auto* knob = panel.knobs[k].get();
        if (parameter == nullptr || knob == nullptr)
            continue;
        std::vector<double> candidates { parameter->minimum, parameter->maximum, parameter->defaultValue };
        for (int i = 0; i <= sweepSteps; ++i)
            candidates.push_back(knob->proportionOfLengthToValue(static_cast<double>(i) / sweepSteps));
        float widest = -1.0f;
        for (const double v : candidates)
        {
            const float w = font.getStringWidthFloat(knob->getTextFromValue(v));
            if (w > widest)
            {
                widest = w;
                m.parameters[panel.knobParameters[k]] = static_cast<float>(v);
            }
        }
    }
    return m;
}

juce::String describe(const TextBox& b)
{
    return "\"" + b.text + "\" " + b.bounds.toString();
}

class FaceTexts : public ::testing::Test
{
protected:
    void SetUp() override { canvas = std::make_unique<RackCanvas>(processor); }
    void TearDown() override { canvas.reset(); }

    std::vector<TextBox> paintedTexts(const ModulePlacement& placement, int width)
    {
        RackCanvas::ModulePanel panel(*canvas, processor, placement);
        panel.setLookAndFeel(&lookAndFeel);
        panel.setBounds(0, 0, width, panelHeight);
        juce::Image image(juce::Image::ARGB, width + 2 * margin, panelHeight + 2 * margin, true);
        TextBoxRecorder recorder(image);
        {
            juce::Graphics g(recorder);
            g.setOrigin(margin, margin);
            faces_test::paintPanelDirectly(panel, g); // the still layer's texts through the recorder too
        }
        panel.setLookAndFeel(nullptr);
        for (auto& b : recorder.boxes)
            b.bounds.translate(-static_cast<float>(margin), -static_cast<float>(margin));
        return recorder.boxes;
    }

    MorvaLookAndFeel lookAndFeel; // the editor's, as every panel inherits it there
    MorvaProcessor processor;
    std::unique_ptr<RackCanvas> canvas;
};
} // namespace

TEST_F(FaceTexts, EveryFaceKeepsItsLongestTextsApartAndInsideThePanel)
{
    for (int type = 0; type < 97; ++type)
    {
        const auto defaults = defaultsOf(type);
        const int width = moduleSpec(defaults.type).widthHp * 16;
        RackCanvas::ModulePanel probe(*canvas, processor, defaults);
        const auto texts = paintedTexts(longestValueTexts(probe, defaults), width);
        const auto title = juce::String(std::string(moduleSpec(defaults.type).name)).removeCharacters(" ");
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&title](const TextBox& b) { return b.text == title; }))
            << "type " << type << ": the title was not recorded";
        const juce::Rectangle<float> panelArea(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(panelHeight));
        for (std::size_t a = 0; a < texts.size(); ++a)
        {
            EXPECT_TRUE(panelArea.contains(texts[a].bounds)) << "type " << type << " " << describe(texts[a]) << " leaves the panel";
            for (std::size_t b = a + 1; b < texts.size(); ++b)
                EXPECT_FALSE(texts[a].bounds.expanded(clearance / 2.0f).intersects(texts[b].bounds.expanded(clearance / 2.0f)))
                    << "type " << type << " " << describe(texts[a]) << " overlaps " << describe(texts[b]);
        }
    }
}
