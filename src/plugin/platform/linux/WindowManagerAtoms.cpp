/*
 * Interns four window-manager atoms over an X connection of its own, held until the object is
 * destroyed.
 */
#include "plugin/platform/WindowManagerAtoms.h"

#include <X11/Xlib.h>

namespace kelto::morva
{

WindowManagerAtoms::WindowManagerAtoms()
{
    auto* d = XOpenDisplay(nullptr);
    if (d == nullptr)
        return;
    // False for only_if_exists makes the server create an atom it lacks.
    for (const char* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING" })
        XInternAtom(d, name, False);
    XSync(d, False);
    display = d;
}

WindowManagerAtoms::~WindowManagerAtoms()
{
    if (display != nullptr)
        XCloseDisplay(static_cast<Display*>(display));
}

} // namespace kelto::morva
