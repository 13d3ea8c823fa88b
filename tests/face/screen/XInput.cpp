/*
 * Feeds pointer and key events to the X server over one shared display connection. connect() has
 * to succeed before the other calls, since they use the connection without checking it. Events are
 * pushed out with XSync and followed by a short sleep, which gives the program under test time to
 * react before the next step.
 */
#include "XInput.h"

#include "../../support/WindowManagerAtoms.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>

namespace brimvault::test::xinput
{
namespace
{
Display* display = nullptr;

void pause (int ms)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (ms));
}

void tap (KeySym symbol)
{
    const auto code = XKeysymToKeycode (display, symbol);
    XTestFakeKeyEvent (display, code, True, CurrentTime);
    XTestFakeKeyEvent (display, code, False, CurrentTime);
    XSync (display, False);
    pause (20);
}
} // namespace

bool connect()
{
    // A second call keeps the connection already open, and a failed one leaves the pointer null so
    // that a later call tries again.
    if (display == nullptr)
        display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    brimvault::test::createWindowManagerAtoms (display);
    return true;
}

void movePointer (int x, int y)
{
    XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
    XSync (display, False);
    pause (20);
}

void press (int x, int y)
{
    movePointer (x, y);
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
    XSync (display, False);
    pause (30);
}

void moveTo (int x, int y)
{
    movePointer (x, y);
}

void release()
{
    XTestFakeButtonEvent (display, 1, False, CurrentTime);
    XSync (display, False);
    pause (30);
}

void click (int x, int y)
{
    press (x, y);
    release();
}

void type (const std::string& text)
{
    // Characters without a mapping below keep NoSymbol and are skipped; '7' becomes XK_0 + 7.
    for (char c : text)
    {
        KeySym symbol = NoSymbol;
        if (c >= '0' && c <= '9')
            symbol = XK_0 + (c - '0');
        else if (c >= 'a' && c <= 'z')
            symbol = XK_a + (c - 'a');
        else if (c == '.')
            symbol = XK_period;
        else if (c == ',')
            symbol = XK_comma;
        else if (c == '-')
            symbol = XK_minus;
        else if (c == ' ')
            symbol = XK_space;
        if (symbol != NoSymbol)
            tap (symbol);
    }
}

void pressReturn()
{
    tap (XK_Return);
}

void pressEscape()
{
    tap (XK_Escape);
}
} // namespace brimvault::test::xinput
