// A processor with a patch of chosen modules, rendered for some blocks, and module panels of it
// painted headlessly into images.
#pragma once

#include "canvas/ModulePanel.h"
#include "canvas/RackCanvas.h"
#include "plugin/MorvaProcessor.h"
#include "support/DefaultPlacement.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace monitors_test
{
using namespace kelto::morva;

inline ModulePlacement moduleOf(ModuleType type, std::uint32_t id, int xHp = 0, int row = 0)
{
    return test_support::defaultPlacement(id, type, xHp, row);
}

// Knob changes as (index, value) pairs.
using Knobs = std::vector<std::pair<int, float>>;

// A module's default knobs with some changed.
inline std::array<float, maxModuleParameters> knobs(ModuleType type, const Knobs& changes = {})
{
    auto p = moduleOf(type, 1).parameters;
    for (const auto& [i, v] : changes)
        p[std::size_t(i)] = v;
    return p;
}

inline juce::Image blank(int w, int h) { return juce::Image(juce::Image::ARGB, w, h, true); }

// A fresh image of the size with paint(g) drawn into it.
template <typename Paint>
juce::Image drawn(int width, int height, Paint paint)
{
    juce::Image image = blank(width, height);
    juce::Graphics g(image);
    paint(g);
    return image;
}

template <typename Paint>
juce::Image drawn(RackCanvas::ModulePanel& panel, Paint paint)
{
    return drawn(panel.getWidth(), panel.getHeight(), paint);
}

// Red, green and blue each within tolerance; alpha ignored.
inline bool sameRgb(juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance
           && std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

inline CablePlacement cableOf(std::uint32_t id, std::uint32_t source, int sourcePort, std::uint32_t target, int targetPort)
{
    CablePlacement c;
    c.id = id;
    c.source = source;
    c.sourcePort = static_cast<std::uint8_t>(sourcePort);
    c.target = target;
    c.targetPort = static_cast<std::uint8_t>(targetPort);
    return c;
}

class MonitorRack : public ::testing::Test
{
protected:
    void SetUp() override { canvas = std::make_unique<RackCanvas>(processor); }
    void TearDown() override { canvas.reset(); }

    // Replaces the patch (a wide single row) and prepares the engine.
    void install(std::vector<ModulePlacement> modules, std::vector<CablePlacement> cables = {})
    {
        PatchSnapshot s;
        s.columns = 400;
        s.rows = 4;
        std::uint32_t next = 1;
        for (const auto& m : modules)
            next = std::max(next, m.id + 1);
        s.nextModuleId = next;
        s.nextCableId = static_cast<std::uint32_t>(cables.size() + 1);
        s.modules = std::move(modules);
        s.cables = std::move(cables);
        processor.applyPatchSnapshot(s, GraphUpdateKind::fullReplacement, false);
        processor.prepareToPlay(48000.0, 256);
    }

    void render(int blocks)
    {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        for (int i = 0; i < blocks; ++i)
        {
            buffer.clear();
            processor.processBlock(buffer, midi);
        }
    }

    // A panel of the module as it stands in the patch model.
    std::unique_ptr<RackCanvas::ModulePanel> panelOf(const ModulePlacement& module)
    {
        auto panel = std::make_unique<RackCanvas::ModulePanel>(*canvas, processor, module);
        panel->setBounds(0, 0, moduleSpec(module.type).widthHp * 16, 408);
        return panel;
    }

    static juce::Image paint(RackCanvas::ModulePanel& panel)
    {
        return panel.createComponentSnapshot(panel.getLocalBounds(), true, 1.0f);
    }

    static juce::String property(RackCanvas::ModulePanel& panel, const char* name)
    {
        return panel.getProperties()[name].toString();
    }

    MorvaProcessor processor;
    std::unique_ptr<RackCanvas> canvas;
};

// True when the image holds a pixel within tolerance of the colour inside the area.
inline bool containsColour(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 6)
{
    const auto inside = area.getIntersection(image.getBounds());
    for (int y = inside.getY(); y < inside.getBottom(); ++y)
        for (int x = inside.getX(); x < inside.getRight(); ++x)
            if (sameRgb(image.getPixelAt(x, y), colour, tolerance))
                return true;
    return false;
}

} // namespace monitors_test
