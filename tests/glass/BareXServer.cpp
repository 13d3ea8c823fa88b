// The window-manager atoms on a bare X server, through a connection of this
// file's own that stays open for the test's life.

#include "../support/WindowManagerAtoms.h"

#include <X11/Xlib.h>

namespace
{
Display* display = nullptr;
}

bool createWindowManagerAtoms()
{
    if (display == nullptr)
        display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    brimvault::test::createWindowManagerAtoms (display);
    return true;
}

// Moves the pointer as a user would: the program sees it only through the
// server's motion events.
void movePointerTo (int x, int y)
{
    if (display == nullptr)
        return;
    XWarpPointer (display, None, DefaultRootWindow (display), 0, 0, 0, 0, x, y);
    XSync (display, False);
}
