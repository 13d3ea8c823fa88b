// Pointer and key events as a user makes them: through the X server's test
// extension, so the program sees them only as the server delivers them.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace
{
Display* connection()
{
    static Display* display = XOpenDisplay (nullptr);
    return display;
}

void key (Display* d, KeySym sym, bool down)
{
    XTestFakeKeyEvent (d, XKeysymToKeycode (d, sym), down ? True : False, CurrentTime);
}
} // namespace

void xMoveTo (int x, int y)
{
    if (auto* d = connection())
    {
        XTestFakeMotionEvent (d, -1, x, y, CurrentTime);
        XSync (d, False);
    }
}

void xButton (unsigned int button, bool down)
{
    if (auto* d = connection())
    {
        XTestFakeButtonEvent (d, button, down ? True : False, CurrentTime);
        XSync (d, False);
    }
}

// A key with optional Shift and Ctrl held around it.
void xKey (unsigned long keysym, bool shift, bool ctrl)
{
    auto* d = connection();
    if (d == nullptr)
        return;
    if (ctrl)
        key (d, XK_Control_L, true);
    if (shift)
        key (d, XK_Shift_L, true);
    key (d, (KeySym) keysym, true);
    key (d, (KeySym) keysym, false);
    if (shift)
        key (d, XK_Shift_L, false);
    if (ctrl)
        key (d, XK_Control_L, false);
    XSync (d, False);
}

void xType (const char* text)
{
    for (const char* c = text; *c != 0; ++c)
        xKey ((unsigned long) (unsigned char) *c, false, false);
}

void xFocus (unsigned long window)
{
    if (auto* d = connection())
    {
        XSetInputFocus (d, (Window) window, RevertToParent, CurrentTime);
        XSync (d, False);
    }
}
