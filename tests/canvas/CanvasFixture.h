// A processor and a rack canvas on it, with helpers for synthetic mouse events and host gestures.
#pragma once

#include "canvas/ModulePanel.h"
#include "canvas/RackCanvas.h"
#include "plugin/MorvaProcessor.h"
#include "support/DefaultPlacement.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace canvas_test
{
using namespace kelto::morva;

// Gives a test a real processor with a rack canvas on it. CanvasTest builds the canvas before each
// test, and install() then replaces the patch, clears undo and redo, and refreshes the canvas so
// that it shows the new patch. mouseEvent() builds the events that tests hand to a component. The
// listener counts gesture begins and ends by parameter index; an index above 63 throws.
struct GestureListener : juce::AudioProcessorListener
{
    std::array<int, 64> begins {};
    std::array<int, 64> ends {};
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override { ++begins.at(static_cast<std::size_t>(index)); }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override { ++ends.at(static_cast<std::size_t>(index)); }
};

// The press position is set equal to the current position, so JUCE's own drag distance reads zero
// and a component has to remember where the press was.
inline juce::MouseEvent mouseEvent(juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods,
                                   int clicks = 1, juce::Time when = juce::Time::getCurrentTime())
{
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, when,
                            position, when, clicks, false);
}

class CanvasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        canvas = std::make_unique<RackCanvas>(processor);
        processor.addListener(&listener);
    }
    void TearDown() override
    {
        // Both steps come while the processor is still alive, because the canvas was built on it
        // and the listener is registered with it.
        processor.removeListener(&listener);
        canvas.reset();
    }

    // Installs a patch as a whole replacement, clears the history and refreshes the canvas.
    void install(PatchSnapshot patch)
    {
        processor.applyPatchSnapshot(std::move(patch), GraphUpdateKind::fullReplacement, false);
        processor.undoHistory.clear();
        processor.redoHistory.clear();
        canvas->refreshFromModel();
    }

    static ModulePlacement module(std::uint32_t id, ModuleType type, int xHp, int row)
    {
        return test_support::defaultPlacement(id, type, xHp, row);
    }

    MorvaProcessor processor;
    std::unique_ptr<RackCanvas> canvas;
    GestureListener listener;
};
} // namespace canvas_test
