#include "canvas/ModulePanel.h"

namespace kelto::morva
{

bool RackCanvas::ModulePanel::handleSequencerFacePress(const juce::MouseEvent&)
{
    return false;
}

} // namespace kelto::morva
