// A shown top-level window found by its title on an X display.
#pragma once

#include <X11/Xlib.h>

namespace kelto::morva::test
{

// The first viewable window below parent (searched depth first) whose WM_NAME is name; 0 when none.
Window findNamedWindow(Display* display, Window parent, const char* name);

} // namespace kelto::morva::test
