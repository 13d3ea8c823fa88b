// A bare X server (Xvfb without a window manager) has never heard of the
// window-manager atoms, and the framework looks them up without creating
// them; a window's set-up then sends atom 0 and the server ends the program.
// Creating them first makes the bare server look like any desktop's. The
// connection stays open: a bare server forgets its atoms when its last client
// leaves.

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

    const char* names[] = { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                            "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE",
                            "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_SKIP_TASKBAR" };
    for (const char* name : names)
        XInternAtom (display, name, False);
    XSync (display, False);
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
