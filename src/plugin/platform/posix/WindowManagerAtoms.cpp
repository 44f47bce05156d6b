// Without an X server there are no window-manager atoms to make.
#include "plugin/platform/WindowManagerAtoms.h"

namespace kelto::morva
{

WindowManagerAtoms::WindowManagerAtoms() = default;
WindowManagerAtoms::~WindowManagerAtoms() = default;

} // namespace kelto::morva
