// The sample display of every type that has one, painted with no sample: it names every format
// the players load, whole and inside the display.
#include "DirectPanelPaint.h"
#include "TextBoxRecorder.h"

#include "canvas/ModulePanel.h"
#include "canvas/RackCanvas.h"
#include "editor/MorvaLookAndFeel.h"
#include "plugin/MorvaProcessor.h"
#include "support/DefaultPlacement.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kelto::morva;

// Goes through the module catalog, builds a panel for each type and paints those with a sample
// display through a recorder that notes text boxes instead of relying on pixels. The face and its
// children are drawn directly, so the text reaches the recorder's context. The caption is then
// looked up by its exact characters and its box must lie within the display.
TEST(SampleCaption, AnEmptyDisplayNamesEveryFormatThatLoadsWholeAndInside)
{
    MorvaProcessor processor;
    RackCanvas canvas(processor);
    MorvaLookAndFeel lookAndFeel;
    int displays = 0;
    for (const auto& spec : moduleCatalog())
    {
        RackCanvas::ModulePanel panel(canvas, processor, test_support::defaultPlacement(1, spec.type, 0));
        panel.setLookAndFeel(&lookAndFeel);
        panel.setBounds(0, 0, spec.widthHp * pixelsPerHp, rackRowHeight);
        const auto display = panel.sampleDisplayBounds.toFloat();
        if (display.isEmpty())
        {
            panel.setLookAndFeel(nullptr);
            continue;
        }
        ++displays;
        juce::Image image(juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
        faces_test::TextBoxRecorder recorder(image);
        {
            // The inner scope ends the Graphics before the recorded boxes are read.
            juce::Graphics g(recorder);
            faces_test::paintPanelDirectly(panel, g);
        }
        panel.setLookAndFeel(nullptr);
        // The recorder keeps the inked characters, without spaces.
        const auto caption = std::find_if(recorder.boxes.begin(), recorder.boxes.end(),
                                          [](const auto& b) { return b.text == "LOADWAV/AIFF/FLAC/OGG"; });
        // Must stop the test when nothing is found, because the next line dereferences caption.
        ASSERT_NE(caption, recorder.boxes.end()) << spec.name;
        EXPECT_TRUE(display.contains(caption->bounds)) << spec.name << " " << caption->bounds.toString();
    }
    // Keeps the test from passing without having checked a single display.
    EXPECT_GE(displays, 1);
}
