/*
 * Walks the window tree with XQueryTree, testing a child before its own descendants and stopping
 * at the first match.
 */
#include "support/sessions/NamedWindow.h"

#include <X11/Xutil.h>

#include <cstring>

namespace kelto::morva::test
{

Window findNamedWindow(Display* display, Window parent, const char* name)
{
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // A failed query counts as no match, so the search carries on with the siblings.
    if (XQueryTree(display, parent, &root, &up, &children, &count) == 0)
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i)
    {
        XTextProperty title {};
        if (XGetWMName(display, children[i], &title) != 0 && title.value != nullptr)
        {
            XWindowAttributes attributes {};
            // Only a title of 8-bit units can be compared as a C string, and a window that is
            // unmapped, or has an unmapped ancestor, is not viewable.
            if (title.format == 8 && std::strcmp(reinterpret_cast<const char*>(title.value), name) == 0
                && XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
                found = children[i];
            XFree(title.value);
        }
        if (found == 0)
            found = findNamedWindow(display, children[i], name);
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

} // namespace kelto::morva::test
