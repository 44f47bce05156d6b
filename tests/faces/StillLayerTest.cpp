// A panel painted through its cached still layer shows the same pixels as its face painted
// directly, for every module type at 100 % and 150 %: whole, from a freshly drawn layer and from
// the kept one, and where a tick repaints a single live region over an older picture.
#include "DirectPanelPaint.h"

#include "canvas/ModulePanel.h"
#include "canvas/RackCanvas.h"
#include "faces/PanelFace.h"
#include "monitors/InformationDisplay.h"
#include "plugin/MorvaProcessor.h"
#include "support/DefaultPlacement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

using namespace kelto::morva;

namespace
{
using Panel = RackCanvas::ModulePanel;

constexpr std::uint32_t marker = 0xFFFF00FFu;

juce::Rectangle<int> deviceArea(juce::Rectangle<int> area, float scale)
{
    return (area.toFloat() * scale).getSmallestIntegerContainer();
}

// Paints into image at the device scale, clipped to the device pixels that cover area, as the
// window clips a repaint.
void paintAt(juce::Image& image, float scale, juce::Rectangle<int> area, const std::function<void(juce::Graphics&)>& painter)
{
    juce::Graphics g(image);
    g.reduceClipRegion(deviceArea(area, scale));
    g.addTransform(juce::AffineTransform::scale(scale));
    painter(g);
}

int channelGap(juce::Colour a, juce::Colour b)
{
    return std::max({ std::abs(a.getAlpha() - b.getAlpha()), std::abs(a.getRed() - b.getRed()),
                      std::abs(a.getGreen() - b.getGreen()), std::abs(a.getBlue() - b.getBlue()) });
}

// Pixels of b that differ from a. Within `edge` (device pixels) of the rectangle `cut` a level
// of one is allowed: where a repaint's clip cuts through a fully covered shape, JUCE's rasteriser
// blends the pixels along the cut at coverage 255 of 256 instead of copying them.
int differingPixels(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> cut = {}, int edge = 0)
{
    const auto inner = cut.reduced(edge);
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const bool onCut = cut.contains(x, y) && !inner.contains(x, y);
            count += channelGap(a.getPixelAt(x, y), b.getPixelAt(x, y)) > (onCut ? 1 : 0) ? 1 : 0;
        }
    return count;
}

class StillLayer : public ::testing::TestWithParam<float>
{
protected:
    void SetUp() override
    {
        processor.prepareToPlay(48000.0, 256);
        canvas = std::make_unique<RackCanvas>(processor);
    }
    void TearDown() override { canvas.reset(); }

    // The module alone in the rack, after a few blocks with a held note so its readings move.
    Panel& install(int type)
    {
        auto patch = processor.patchSnapshot();
        patch.cables.clear();
        patch.modules = { test_support::defaultPlacement(1, static_cast<ModuleType>(type), 0) };
        patch.columns = std::max(patch.columns, moduleSpec(static_cast<ModuleType>(type)).widthHp + 2);
        processor.applyPatchSnapshot(std::move(patch), GraphUpdateKind::fullReplacement, false);
        canvas->refreshFromModel();
        for (int block = 0; block < 6; ++block)
        {
            juce::AudioBuffer<float> buffer(2, 256);
            buffer.clear();
            juce::MidiBuffer midi;
            if (block == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.9f), 0);
            processor.processBlock(buffer, midi);
        }
        return *canvas->panels.front();
    }

    MorvaProcessor processor;
    std::unique_ptr<RackCanvas> canvas;
};
} // namespace

TEST_P(StillLayer, EveryFaceLooksTheSameFromTheCacheAsPaintedDirectly)
{
    const float scale = GetParam();
    for (int type = 0; type < 97; ++type)
    {
        SCOPED_TRACE(type);
        auto& panel = install(type);
        const auto device = deviceArea(panel.getLocalBounds(), scale);
        // The direct picture, then over a copy of it (or over a blank for the whole panel) the
        // panel's own paint of region. Lamps that blink once a second are taken within one.
        auto mismatch = [&](juce::Rectangle<int> region, bool overDirect) {
            int count = 0;
            for (auto second = juce::Time::getMillisecondCounter() / 1000u;; second = juce::Time::getMillisecondCounter() / 1000u)
            {
                juce::Image direct(juce::Image::ARGB, device.getWidth(), device.getHeight(), true);
                paintAt(direct, scale, panel.getLocalBounds(), [&panel](juce::Graphics& g) { faces_test::paintPanelDirectly(panel, g); });
                auto cached = overDirect ? direct.createCopy() : juce::Image(juce::Image::ARGB, device.getWidth(), device.getHeight(), true);
                cached.clear(deviceArea(region, scale), juce::Colour(marker));
                paintAt(cached, scale, region, [&panel](juce::Graphics& g) { panel.paintEntireComponent(g, true); });
                count = overDirect ? differingPixels(direct, cached, deviceArea(region, scale), 2) : differingPixels(direct, cached);
                if (juce::Time::getMillisecondCounter() / 1000u == second)
                    return count;
            }
        };

        juce::Image alone(juce::Image::ARGB, device.getWidth(), device.getHeight(), true);
        paintAt(alone, scale, panel.getLocalBounds(), [&panel](juce::Graphics& g) { paintModuleFace(panel, g); });
        EXPECT_TRUE(panel.isOpaque());
        EXPECT_EQ(alone.getPixelAt(0, 0).getAlpha(), 255) << "the face covers the panel";
        EXPECT_EQ(alone.getPixelAt(device.getWidth() - 1, device.getHeight() - 1).getAlpha(), 255) << "the face covers the panel";

        EXPECT_EQ(mismatch(panel.getLocalBounds(), false), 0) << "from a fresh layer";
        EXPECT_TRUE(panel.stillLayer.holdsLayer());
        EXPECT_EQ(mismatch(panel.getLocalBounds(), false), 0) << "from the kept layer";

        std::vector<juce::Rectangle<int>> regions = liveFaceStepBounds(panel);
        for (const auto& part : liveFaceParts(panel))
            regions.push_back(part.bounds);
        for (const auto& region : regions)
            EXPECT_EQ(mismatch(region, true), 0) << "region " << region.toString();
    }
}

// The information display draws only inside the regions the tick repaints for it, so what lies
// between them (a filter's knobs between its screen and its output readouts) is never left stale.
// GRAIN CITADEL draws its captions across the face; its own test checks that its readings change
// only its live areas.
TEST_P(StillLayer, InformationContentStaysInsideItsLiveRegions)
{
    const float scale = GetParam();
    for (int type = 0; type < 97; ++type)
    {
        auto& panel = install(type);
        if (panel.informationBounds.isEmpty() || type == 90)
            continue;
        SCOPED_TRACE(type);
        const auto device = deviceArea(panel.getLocalBounds(), scale);
        juce::Image content(juce::Image::ARGB, device.getWidth(), device.getHeight(), true);
        paintAt(content, scale, panel.getLocalBounds(), [&panel](juce::Graphics& g) { paintInformationContent(panel, g); });
        juce::RectangleList<int> live;
        for (const auto& part : liveFaceParts(panel))
            live.add(deviceArea(part.bounds, scale));
        int outside = 0;
        for (int y = 0; y < content.getHeight(); ++y)
            for (int x = 0; x < content.getWidth(); ++x)
                outside += content.getPixelAt(x, y).getAlpha() != 0 && !live.containsPoint({ x, y }) ? 1 : 0;
        EXPECT_EQ(outside, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Zoom, StillLayer, ::testing::Values(1.0f, 1.5f),
                         [](const ::testing::TestParamInfo<float>& zoom) { return zoom.param == 1.0f ? "percent100" : "percent150"; });
