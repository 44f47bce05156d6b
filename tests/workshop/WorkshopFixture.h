// A prepared processor with a small voice patch, the workshop panel on it, a record of the panel's
// callbacks and a host listener that counts gestures.
#pragma once

#include "plugin/MorvaProcessor.h"
#include "support/DefaultPlacement.h"
#include "workshop/PatchWorkshopPanel.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace workshop_test
{
using namespace kelto::morva;

// Module ids of the voice patch.
inline constexpr std::uint32_t midiId = 1, vcoId = 2, vcfId = 3, lfoId = 4, outputId = 5;

// Tests build each module through this, so it has the defaults from test support and has passed
// the model's sequencer normalisation before it enters a patch.
inline ModulePlacement placement(std::uint32_t id, ModuleType type, int xHp, int row = 0)
{
    ModulePlacement m = test_support::defaultPlacement(id, type, xHp, row);
    PatchModel::normaliseSequencer(m);
    return m;
}

// Takes ports as int so that calls can use plain numbers. They are narrowed to 8 bits, so a port
// must lie within 0 to 255.
inline CablePlacement cable(std::uint32_t id, std::uint32_t source, int sourcePort, std::uint32_t target, int targetPort)
{
    return { id, source, static_cast<std::uint8_t>(sourcePort), target, static_cast<std::uint8_t>(targetPort), 0 };
}

// MIDI -> VCO -> VCF -> MAIN OUTPUT, an LFO on the cutoff and the MIDI gate into the VCO's sync.
inline PatchSnapshot voicePatch()
{
    PatchSnapshot s;
    s.columns = 120;
    s.modules = { placement(midiId, ModuleType::midiCv, 0), placement(vcoId, ModuleType::vco, 12),
                  placement(vcfId, ModuleType::vcf, 26), placement(lfoId, ModuleType::lfo, 40),
                  placement(outputId, ModuleType::audioOutput, 54) };
    s.cables = { cable(1, midiId, 0, vcoId, 0), cable(2, vcoId, 1, vcfId, 0), cable(3, vcfId, 0, outputId, 0),
                 cable(4, lfoId, 0, vcfId, 1), cable(5, midiId, 1, vcoId, 3) };
    // Both counters must lie above the ids in use. Modules and cables each run from 1 to 5, so the
    // next free id is 6 for both.
    s.nextModuleId = 6;
    s.nextCableId = 6;
    s.guide.title = "Voice";
    return s;
}

// Counts gesture begins and ends for each parameter index, so a test can tell one drag from
// several. The two empty overrides are there because JUCE declares them pure virtual.
struct HostListener : juce::AudioProcessorListener
{
    // The callbacks index these without a range check, so the processor may report gestures only
    // for parameters 0 to 63.
    std::array<int, 64> begins {}, ends {};
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int i) override { ++begins[static_cast<std::size_t>(i)]; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int i) override { ++ends[static_cast<std::size_t>(i)]; }
};

// Owns the processor, the panel and the records that tests compare. Tests change the patch through
// the panel or the processor, then read it back through live() and undoSteps().
class WorkshopFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must precede install, which already renders a block.
        processor.prepareToPlay(48000.0, 256);
        // The panel does not exist yet, so this install skips the refresh and the panel is built
        // on the finished patch.
        install(voicePatch());
        panel = std::make_unique<PatchWorkshopPanel>(processor);
        panel->setSize(1320, 410);
        // Attached after the patch is loaded and the panel is built, so both records start empty
        // for each test.
        panel->onHighlight = [this](std::vector<std::uint32_t> m, std::vector<std::uint32_t> c) {
            highlights.push_back({ std::move(m), std::move(c) });
        };
        panel->onPatchChanged = [this](bool replaced) { patchChanges.push_back(replaced); };
        processor.addListener(&host);
    }
    void TearDown() override
    {
        // The panel works on the processor, so it goes first.
        panel.reset();
        // The listener is declared after the processor and is destroyed before it, so it must be
        // taken off the processor's list while both exist.
        processor.removeListener(&host);
    }

    // Installs a whole patch (no undo step) and lets the panel see it.
    void install(PatchSnapshot s)
    {
        processor.applyPatchSnapshot(std::move(s), GraphUpdateKind::fullReplacement, false);
        render();
        if (panel != nullptr)
            panel->refresh(true);
    }

    // Runs silent blocks of 256 samples, the size given to prepareToPlay. The buffer is cleared
    // each time so that one block's output does not become the next one's input.
    void render(int blocks = 1)
    {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        for (int i = 0; i < blocks; ++i)
        {
            buffer.clear();
            processor.processBlock(buffer, midi);
        }
    }

    // Tests compare differences and not totals, since their own set-up may already have added
    // steps.
    std::size_t undoSteps() const { return processor.undoHistory.size(); }
    PatchSnapshot live() const { return processor.patchSnapshot(); }
    // The id must exist in the patch, as the lookup result is used unchecked. The value is copied
    // out before the temporary snapshot ends.
    float parameter(std::uint32_t module, std::size_t index) const { return live().findModule(module)->parameters[index]; }

    struct Highlight
    {
        std::vector<std::uint32_t> modules, cables;
    };

    MorvaProcessor processor;
    std::unique_ptr<PatchWorkshopPanel> panel;
    std::vector<Highlight> highlights;
    std::vector<bool> patchChanges;
    HostListener host;
};

} // namespace workshop_test
