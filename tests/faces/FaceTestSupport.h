// A headless stand-in for a module panel: one plain component per knob and per jack, built
// from the catalog, laid out by the face code.
#pragma once

#include "canvas/ModulePanel.h"
#include "faces/FaceComposition.h"

#include <memory>
#include <vector>

namespace faces_test
{
using namespace kelto::morva;

// Turns a module type number into the FaceControls that the face code lays out, with blank
// components in place of real knobs, jacks and buttons. The constructor fills the lists from the
// catalog and adds the extra buttons particular types carry. layout() then positions everything
// and returns the composed rectangles, and knobBounds() reads a position back, so call layout()
// first or the bounds are still empty. controls holds bare pointers into owned, so it must not
// outlive the panel.
struct FakePanel
{
    explicit FakePanel(int typeNumber)
    {
        const auto type = static_cast<ModuleType>(typeNumber);
        const auto& spec = moduleSpec(type);
        controls.type = typeNumber;
        controls.width = spec.widthHp * 16;
        for (std::size_t p = 0; p < spec.parameters.size(); ++p)
        {
            // Parameters without a knob are skipped but numbering is kept, so a knob's place in
            // the list can differ from its parameter number.
            if (!parameterHasKnob(type, p))
                continue;
            owned.push_back(std::make_unique<juce::Component>());
            controls.knobs.push_back({ owned.back().get(), static_cast<int>(p) });
        }
        for (const auto& port : spec.ports)
        {
            owned.push_back(std::make_unique<juce::Component>());
            controls.jacks.push_back({ owned.back().get(), juce::String(std::string(port.label)),
                                       port.direction == portDirectionOutput, port.index });
        }
        // Each new component goes both to owned, which keeps it alive, and to the given list,
        // which only points at it.
        auto add = [this](std::vector<juce::Component*>& list, int n) {
            for (int i = 0; i < n; ++i)
            {
                owned.push_back(std::make_unique<juce::Component>());
                list.push_back(owned.back().get());
            }
        };
        owned.push_back(std::make_unique<juce::Component>());
        controls.removeButton = owned.back().get();
        if (typeNumber == 90)
            add(controls.grainPads, 6);
        if (typeNumber == 27)
            add(controls.degreeButtons, 12);
        if (typeNumber == 30)
            add(controls.muteButtons, 4);
        if (typeNumber == 84)
        {
            add(controls.gateButtons, 8);
            std::vector<juce::Component*> two;
            add(two, 2);
            controls.runButton = two[0];
            controls.resetTimingButton = two[1];
        }
        if (typeNumber == 42 || typeNumber == 49)
            add(controls.slotButtons, 8);
        std::vector<juce::Component*> singles;
        // All four are made for every type; those not assigned below stay unreferenced by
        // controls.
        add(singles, 4);
        if (typeNumber == 31)
            controls.flowButton = singles[0];
        if (typeNumber == 33 || typeNumber == 42 || typeNumber == 49)
            controls.loadSampleButton = singles[1];
        if (typeNumber == 33 || typeNumber == 42)
            controls.loopButton = singles[2];
        if (typeNumber == 33)
            controls.reverseButton = singles[3];
    }

    FaceRectangles layout()
    {
        layoutInstrumentControls(controls);
        return composeModuleFace(controls);
    }

    juce::Rectangle<int> knobBounds(int parameter) const
    {
        // Searches by stored parameter number, not list position, and gives an empty rectangle for
        // a parameter without a knob.
        for (const auto& k : controls.knobs)
            if (k.parameter == parameter)
                return k.component->getBounds();
        return {};
    }

    FaceControls controls;
    std::vector<std::unique_ptr<juce::Component>> owned;
};
} // namespace faces_test
