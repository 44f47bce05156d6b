// The window manager's side of a close, for StandaloneApp.QuitsWhenTheWindowManagerClosesIt: finds
// the Standalone's shown window on $DISPLAY, checks that it takes WM_DELETE_WINDOW and sends it.
// Runs only as that test's helper (MORVA_SEND_WM_CLOSE set); skipped otherwise.
#include <gtest/gtest.h>

#include <cstdlib>

#include <unistd.h>

// Xlib's macros (None among them) after GoogleTest's headers.
#include "support/sessions/NamedWindow.h"

#include <X11/Xutil.h>

TEST(StandaloneApp, WindowManagerCloseHelper)
{
    if (std::getenv("MORVA_SEND_WM_CLOSE") == nullptr)
        GTEST_SKIP() << "runs only as the helper of StandaloneApp.QuitsWhenTheWindowManagerClosesIt";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // A loaded machine may take a while to show the window; a user closes it once it is shown.
    Window window = 0;
    for (int attempt = 0; attempt < 100 && window == 0; ++attempt)
    {
        window = kelto::morva::test::findNamedWindow(display, DefaultRootWindow(display), "Kelto Redivad Morva");
        if (window == 0)
            usleep(200000);
    }
    ASSERT_NE(window, 0u) << "no window named Kelto Redivad Morva is shown";
    usleep(500000);

    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Atom* taken = nullptr;
    int count = 0;
    ASSERT_NE(XGetWMProtocols(display, window, &taken, &count), 0) << "the window names no WM_PROTOCOLS";
    bool takesDelete = false;
    for (int i = 0; i < count; ++i)
        takesDelete = takesDelete || taken[i] == deleteWindow;
    XFree(taken);
    ASSERT_TRUE(takesDelete) << "WM_PROTOCOLS lacks WM_DELETE_WINDOW";

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    ASSERT_NE(XSendEvent(display, window, False, NoEventMask, &event), 0);
    XFlush(display);
    XCloseDisplay(display);
}
