// A module panel painted without its cached still layer: the face drawn straight, then the
// panel's children over it as the component tree paints them, all through the given context.
#pragma once

#include "canvas/ModulePanel.h"
#include "faces/PanelFace.h"

namespace faces_test
{

inline void paintPanelDirectly(kelto::morva::RackCanvas::ModulePanel& panel, juce::Graphics& g)
{
    kelto::morva::paintModuleFace(panel, g);
    for (auto* child : panel.getChildren())
    {
        if (!child->isVisible())
            continue;
        const juce::Graphics::ScopedSaveState saved(g);
        if (g.reduceClipRegion(child->getBounds()))
        {
            g.setOrigin(child->getPosition());
            child->paintEntireComponent(g, false);
        }
    }
}

} // namespace faces_test
