// A rack holding one MATRIX SEQUENCER (id 1) with its panel on the canvas, plus helpers to read the
// model's bank, count undo steps, drive knob gestures and render the engine.
#pragma once

#include "CanvasFixture.h"

#include "canvas/SequencerEditor.h"

namespace canvas_test
{
using namespace kelto::morva::sequencerEditor;

class SequencerPanelTest : public CanvasTest
{
protected:
    static constexpr std::uint32_t sequencerId = 1;

    void SetUp() override
    {
        CanvasTest::SetUp();
        PatchSnapshot patch;
        patch.columns = 110;
        patch.rows = 1;
        patch.modules.push_back(module(sequencerId, ModuleType::matrixSequencer, 0, 0));
        patch.nextModuleId = 2;
        install(std::move(patch));
        ASSERT_EQ(canvas->panels.size(), 1u);
    }

    RackCanvas::ModulePanel& panel() { return *canvas->panels.front(); }
    const SequencerBank& shown() { return bankOf(panel()); }
    SequencerBank modelBank()
    {
        const auto snapshot = processor.model.snapshot();
        const auto* m = snapshot.findModule(sequencerId);
        return m != nullptr && m->sequencer != nullptr ? *m->sequencer : SequencerBank {};
    }
    const SequencerPattern& shownPattern() { return shown().patterns[activeIndex(shown())]; }
    std::size_t undoSteps() const { return processor.undoHistory.size(); }
    std::uint64_t revision() const { return processor.model.revision.load(); }
    juce::Slider& knob(Knob k) { return *panel().sequencerKnobs[k]; }

    // One user gesture on a knob: drag start, then each value in turn, then drag end.
    void gesture(Knob k, std::initializer_list<double> values)
    {
        auto& slider = knob(k);
        if (slider.onDragStart)
            slider.onDragStart();
        for (double v : values)
            slider.setValue(v, juce::sendNotificationSync);
        if (slider.onDragEnd)
            slider.onDragEnd();
    }

    void select(std::size_t track, std::size_t step)
    {
        panel().selectedTrack = track;
        panel().selectedStepIndex = step;
        panel().updateSequencerEditors();
    }

    // Renders about `seconds` of audio in 128-sample blocks; returns the highest reading of an output.
    float renderPeak(std::size_t outputPort, double seconds)
    {
        if (!prepared)
        {
            processor.prepareToPlay(48000.0, 128);
            prepared = true;
        }
        juce::AudioBuffer<float> buffer(2, 128);
        juce::MidiBuffer midi;
        float peak = -100.0f;
        for (int block = 0; block < static_cast<int>(seconds * 48000.0 / 128.0); ++block)
        {
            buffer.clear();
            processor.processBlock(buffer, midi);
            peak = std::max(peak, processor.engine->outputReading(sequencerId, outputPort).value);
        }
        return peak;
    }

    bool prepared = false;
};
} // namespace canvas_test
