// MATRIX SEQUENCER editor: the four modulation lanes. The value knob edits one value in place and
// sends one command; every other lane edit replaces the whole active pattern through the processor.
#include "canvas/SequencerEditor.h"

#include "plugin/MorvaProcessor.h"

#include <algorithm>

namespace kelto::morva::sequencerEditor
{
namespace
{
// Copies the bank, changes the selected lane of the active pattern and hands the pattern over;
// the panel takes the copy only when the processor accepts it.
template <typename Change>
void replaceSelectedLane(Panel& panel, Change&& change)
{
    panel.rememberActivePatternForUndo();
    // The installed bank is const and may be shared, so the edit is made on a private copy.
    SequencerBank bank = copyBank(panel);
    const std::size_t p = activeIndex(bank);
    // An out-of-range lane selection is clamped to the last lane, so change can index the lane
    // arrays directly.
    change(bank.patterns[p], std::min<std::size_t>(panel.selectedLane, sequencerLaneCount - 1));
    if (!panel.processor.replaceSequencerPattern(panel.placement.id, static_cast<std::uint8_t>(p), bank.patterns[p]))
        return;
    // Must precede the refresh, which reads the installed bank.
    installBank(panel, bank);
    panel.updateSequencerEditors();
    panel.repaint();
}

// Cycles 1 to 16: 5 gives 6 and 16 gives 1. A stored 0 also gives 1, and anything above 16 returns
// to 1.
std::uint8_t nextCount(std::uint8_t v) { return v >= 16 ? 1 : static_cast<std::uint8_t>(v + 1); }
} // namespace

// Computes sixteen lane values from 0 to 127 out of the arguments alone, without reading or
// changing a panel. Module, pattern and lane matter just for the random shape, where they form the
// seed.
std::array<std::uint8_t, 16> modulationShape(Panel::ModulationGenerator generator, std::uint32_t moduleId,
                                             std::size_t pattern, std::size_t lane)
{
    std::array<std::uint8_t, 16> values {};
    // Multiplies before the integer division so that both ends are exact: 0 gives 0, 1 gives 8, 7
    // gives 59 and 15 gives 127.
    auto ramp = [](std::size_t i) { return static_cast<std::uint8_t>(i * 127 / 15); };
    switch (generator)
    {
        case Panel::ModulationGenerator::rampUp:
            for (std::size_t i = 0; i < 16; ++i)
                values[i] = ramp(i);
            return values;
        case Panel::ModulationGenerator::rampDown:
            for (std::size_t i = 0; i < 16; ++i)
                values[i] = ramp(15 - i);
            return values;
        case Panel::ModulationGenerator::triangle:
            // The distance to the nearer end runs 0 to 7 and back, so steps 7 and 8 both reach 127
            // while steps 0 and 15 are 0. Step 3 gives 3 * 127 / 7 = 54.
            for (std::size_t i = 0; i < 16; ++i)
                values[i] = static_cast<std::uint8_t>(std::min(i, 15 - i) * 127 / 7);
            return values;
        case Panel::ModulationGenerator::random: break;
    }
    // The same module, pattern and lane give the same seed and so the same shape again. Adding 1
    // to the lane keeps module 0, pattern 0, lane 0 from seeding with zero, which the shifts below
    // would turn into sixteen zeros. The unsigned products wrap by design of the type.
    std::uint32_t s = (moduleId * 0x9E3779B9u) ^ ((static_cast<std::uint32_t>(lane) + 1u) * 0xC2B2AE35u)
                      ^ (static_cast<std::uint32_t>(pattern) * 0x85EBCA6Bu);
    for (auto& v : values)
    {
        // The three shifts form one xorshift round. Each value depends on the state left by the
        // one before, so changing a shift or the order changes the shapes users get.
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        // Keeps the low seven bits, which gives 0 to 127, while s itself carries on in full.
        v = static_cast<std::uint8_t>(s & 127u);
    }
    return values;
}

void wireLaneControls(Panel& panel)
{
    auto* knob = panel.sequencerKnobs[laneValueKnob].get();
    knob->onValueChange = [&panel, knob] {
        const std::uint8_t v = std::min<std::uint8_t>(knobByte(knob->getValue()), 127);
        const std::size_t step = panel.selectedStepIndex;
        const std::size_t lane = panel.selectedLane;
        // Step and lane index the arrays unclamped below, so an out-of-range selection drops the
        // edit.
        if (step > 15 || lane > 3)
            return;
        // The processor's bank is changed first. If that fails, no command is sent and the panel's
        // copy stays as it is, so the three don't drift apart.
        if (!updateModelBank(panel.processor, panel.placement.id,
                             [&](SequencerBank& b) { b.patterns[activeIndex(b)].laneValues[lane][step] = v; }))
            return;
        PatchCommand command {};
        command.kind = static_cast<std::uint8_t>(PatchCommandKind::setLaneValue);
        command.moduleId = panel.placement.id;
        // The command's track field carries the lane index for this kind of edit.
        command.track = static_cast<std::uint8_t>(lane);
        command.step = static_cast<std::uint8_t>(step);
        command.value = static_cast<float>(v);
        // Taken from the processor's bank, not the panel's copy, to name the pattern that the
        // update above wrote to.
        command.pattern = modelActivePattern(panel.processor, panel.placement.id);
        panel.processor.enqueueEngineEdit(command);
        // Brings the panel's copy into line last. The knob already shows the value, so a repaint
        // is enough and no control refresh is run.
        SequencerBank bank = copyBank(panel);
        bank.patterns[activeIndex(bank)].laneValues[lane][step] = v;
        installBank(panel, bank);
        panel.repaint();
    };

    panel.laneSelectButton.onClick = [&panel] {
        // Moves the selection and leaves the bank alone, so there is no undo entry; the refresh
        // then loads the chosen lane's value and captions.
        panel.selectedLane = (panel.selectedLane + 1) % sequencerLaneCount;
        panel.updateSequencerEditors();
    };
    panel.laneSlewButton.onClick = [&panel] {
        replaceSelectedLane(panel, [](SequencerPattern& p, std::size_t l) { p.laneSlew[l] ^= 1u; });
    };
    panel.laneLengthButton.onClick = [&panel] {
        replaceSelectedLane(panel, [](SequencerPattern& p, std::size_t l) { p.laneLength[l] = nextCount(p.laneLength[l]); });
    };
    panel.laneDivisionButton.onClick = [&panel] {
        replaceSelectedLane(panel,
                            [](SequencerPattern& p, std::size_t l) { p.laneDivision[l] = nextCount(p.laneDivision[l]); });
    };
    panel.laneCurveButton.onClick = [&panel] {
        replaceSelectedLane(panel, [](SequencerPattern& p, std::size_t l) {
            // Cycles the three curves 0, 1 and 2, in step with the curve names in the refresh.
            p.laneCurve[l] = static_cast<std::uint8_t>((p.laneCurve[l] + 1) % 3);
        });
    };
    panel.laneDirectionButton.onClick = [&panel] {
        replaceSelectedLane(panel, [](SequencerPattern& p, std::size_t l) {
            p.laneDirection[l] = static_cast<std::uint8_t>((p.laneDirection[l] + 1) % 4);
        });
    };

    panel.laneCopyButton.onClick = [&panel] {
        const SequencerBank& bank = bankOf(panel);
        const SequencerPattern& p = bank.patterns[activeIndex(bank)];
        const std::size_t l = std::min<std::size_t>(panel.selectedLane, sequencerLaneCount - 1);
        // The settings are stored by position: slew, length, division, curve, direction. The paste
        // handler reads them back by the same indices, so both lists must change together.
        panel.laneClipboard = Panel::LaneClip {
            p.laneValues[l], { p.laneSlew[l], p.laneLength[l], p.laneDivision[l], p.laneCurve[l], p.laneDirection[l] }
        };
        panel.lanePasteButton.setEnabled(true);
    };
    panel.lanePasteButton.onClick = [&panel] {
        if (!panel.laneClipboard.has_value())
            return;
        const Panel::LaneClip clip = *panel.laneClipboard;
        // Capturing clip by reference works because replaceSelectedLane calls the change before it
        // returns.
        replaceSelectedLane(panel, [&clip](SequencerPattern& p, std::size_t l) {
            p.laneValues[l] = clip.values;
            p.laneSlew[l] = clip.settings[0];
            p.laneLength[l] = clip.settings[1];
            p.laneDivision[l] = clip.settings[2];
            p.laneCurve[l] = clip.settings[3];
            p.laneDirection[l] = clip.settings[4];
        });
    };

    using Generator = Panel::ModulationGenerator;
    const std::pair<juce::Button*, Generator> shapes[] { { &panel.rampUpButton, Generator::rampUp },
                                                         { &panel.rampDownButton, Generator::rampDown },
                                                         { &panel.triangleButton, Generator::triangle },
                                                         { &panel.randomShapeButton, Generator::random } };
    // The table lives only until this function returns, so each handler keeps its own copy of the
    // generator.
    for (const auto& [button, generator] : shapes)
        button->onClick = [&panel, g = generator] { panel.applyModulationGenerator(g); };
}

} // namespace kelto::morva::sequencerEditor

namespace kelto::morva
{
// Builds the shape for the active pattern and selected lane, then replaces just that lane's
// values. Length, division, slew, curve and direction are kept, and the edit takes the undo and
// acceptance path of the other lane edits.
void RackCanvas::ModulePanel::applyModulationGenerator(ModulationGenerator generator)
{
    using namespace sequencerEditor;
    const auto p = activeIndex(bankOf(*this));
    const auto values = modulationShape(generator, placement.id, p, std::min<std::size_t>(selectedLane, 3));
    replaceSelectedLane(*this, [&values](SequencerPattern& pattern, std::size_t l) { pattern.laneValues[l] = values; });
}
} // namespace kelto::morva
