/*
 * Builds a stand-alone placement with default parameter values, lays out a real ModulePanel from
 * it and snapshots that panel into an image, handing both to the caller.
 */
#include "faces/FacePicture.h"

namespace kelto::morva
{

FacePicture paintFacePicture(RackCanvas& canvas, MorvaProcessor& processor, juce::LookAndFeel& lookAndFeel,
                             ModuleType type, float scale)
{
    const ModuleSpec& spec = moduleSpec(type);
    ModulePlacement placement {};
    placement.id = 0; // no module of a rack: the picture shows none of its readings or cables
    placement.type = type;
    for (std::size_t i = 0; i < spec.parameters.size(); ++i)
        placement.parameters[i] = spec.parameters[i].defaultValue;

    FacePicture picture { std::make_unique<RackCanvas::ModulePanel>(canvas, processor, placement), {} };
    auto& panel = *picture.panel;
    panel.setLookAndFeel(&lookAndFeel);
    panel.setBounds(0, 0, spec.widthHp * pixelsPerHp, rackRowHeight);
    picture.image = panel.createComponentSnapshot(panel.getLocalBounds(), true, scale);
    // The panel outlives this call, and JUCE asserts if a LookAndFeel is destroyed while a
    // component still uses it.
    panel.setLookAndFeel(nullptr);
    return picture;
}

} // namespace kelto::morva
