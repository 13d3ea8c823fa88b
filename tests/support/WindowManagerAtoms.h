#pragma once

#include <X11/Xlib.h>

namespace brimvault::test
{
// A bare X server (Xvfb without a window manager) has never heard of the
// window-manager atoms, and the framework looks them up without creating
// them; a window's set-up then sends atom 0 and the server ends the program.
// Creating them first makes the bare server look like any desktop's. Keep
// `display` open for the test's life: a bare server forgets its atoms when its
// last client leaves.
inline void createWindowManagerAtoms (Display* display)
{
    const char* names[] = { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                            "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE",
                            "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_SKIP_TASKBAR" };
    for (const char* name : names)
        XInternAtom (display, name, False);
    XSync (display, False);
}
} // namespace brimvault::test
