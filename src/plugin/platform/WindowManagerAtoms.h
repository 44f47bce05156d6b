// The window-manager protocol atoms, made on the X server before JUCE looks them up: JUCE only
// finds atoms that already exist, and without WM_PROTOCOLS and WM_DELETE_WINDOW its windows ignore
// a close from the window manager (Alt+F4, the title bar's close). X11 systems only; elsewhere
// nothing is made.
#pragma once

#include <memory>

namespace kelto::morva
{

class WindowManagerAtoms
{
public:
    // Opens a connection to the display and makes the atoms; nothing when there is no display.
    WindowManagerAtoms();
    // Closes the connection: it is kept open so that the server does not reset and forget them.
    ~WindowManagerAtoms();

private:
    [[maybe_unused]] void* display = nullptr; // unused where there is no window manager to tell
};

} // namespace kelto::morva
