/*
 * Finds, measures, photographs and drives windows over one X connection that all functions here
 * share. A call of connect has to succeed first, because the others hand the connection to Xlib
 * without testing it. Windows are looked up by title and then passed around by number, while
 * pointer events go to screen positions. Pointer and window-state calls end with XSync, so the
 * server has handled the request when they return.
 */
#include "XSession.h"

#include "../../support/WindowManagerAtoms.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <thread>

namespace brimvault::test::x
{
namespace
{
Display* display = nullptr;

// The framework names its windows in UTF-8 (WM_NAME of type UTF8_STRING),
// which XFetchName does not read.
bool isNamed (Window w, const std::string& name)
{
    const Atom netName = XA_WM_NAME;
    const Atom utf8 = XInternAtom (display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    bool same = false;

    // The length counts 32-bit units, so up to 4096 bytes of the title are read. A title stored
    // under another type does not match, even if its text is the same.
    if (XGetWindowProperty (display, w, netName, 0, 1024, False, utf8, &type, &format, &items, &remaining, &data) == Success
        && data != nullptr)
    {
        same = (type == utf8 && name == std::string ((const char*) data, items));
        XFree (data);
    }
    return same;
}

void setState (Window w, long state)
{
    const Atom wmState = XInternAtom (display, "WM_STATE", False);
    // Xlib takes format 32 items as an array of long even where long has 64 bits, so the element
    // type has to stay long.
    long data[2] = { state, 0 }; // state, icon window
    XChangeProperty (display, w, wmState, wmState, 32, PropModeReplace, (unsigned char*) data, 2);
}
} // namespace

bool connect()
{
    // A failed open leaves the pointer null, so a later call tries again; an open connection is
    // reused.
    if (display == nullptr)
        display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    brimvault::test::createWindowManagerAtoms (display);
    return true;
}

unsigned long findWindow (const std::string& name)
{
    Window root = DefaultRootWindow (display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;

    if (XQueryTree (display, root, &root, &parent, &children, &count) != 0)
    {
        // Only direct children of the root are searched, from the bottom of the stack upwards, so
        // of two viewable windows with the same name the lower one is returned.
        for (unsigned int i = 0; i < count && found == 0; ++i)
        {
            XWindowAttributes attributes;
            if (XGetWindowAttributes (display, children[i], &attributes) != 0
                && attributes.map_state == IsViewable && isNamed (children[i], name))
                found = children[i];
        }
        if (children != nullptr)
            XFree (children);
    }
    return found;
}

Geometry geometry (unsigned long window)
{
    XWindowAttributes a;
    Geometry g;
    if (XGetWindowAttributes (display, window, &a) == 0)
        return g;
    Window child = 0;
    // The attributes give a position relative to the parent window, so the window's own corner (0,
    // 0) is translated to the root instead.
    XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &g.x, &g.y, &child);
    g.width = a.width;
    g.height = a.height;
    return g;
}

void movePointer (int x, int y)
{
    XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
    XSync (display, False);
}

void pressButton (int button)
{
    XTestFakeButtonEvent (display, (unsigned int) button, True, CurrentTime);
    XSync (display, False);
}

void releaseButton (int button)
{
    XTestFakeButtonEvent (display, (unsigned int) button, False, CurrentTime);
    XSync (display, False);
}

void drag (int fromX, int fromY, int toX, int toY, int steps)
{
    using namespace std::chrono_literals;
    movePointer (fromX, fromY);
    std::this_thread::sleep_for (100ms);
    pressButton (1);
    std::this_thread::sleep_for (100ms);
    for (int i = 1; i <= steps; ++i)
    {
        // Multiplying before dividing spreads the rounding: 10 pixels in 8 steps give the offsets
        // 1, 2, 3, 5, 6, 7, 8 and 10, so the last step lands exactly on the target.
        movePointer (fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps);
        std::this_thread::sleep_for (30ms);
    }
    std::this_thread::sleep_for (150ms);
    releaseButton (1);
    std::this_thread::sleep_for (100ms);
}

juce::Image capture (unsigned long window)
{
    auto g = geometry (window);
    // Only the part that lies on the screen can be read.
    const int screenW = DisplayWidth (display, DefaultScreen (display));
    const int screenH = DisplayHeight (display, DefaultScreen (display));
    const int left = std::max (0, g.x), top = std::max (0, g.y);
    // The clipped size is worked out from the unclipped g.x, which is why x is overwritten only
    // afterwards: a window 100 wide at x = -10 keeps 90 columns.
    g.width = std::min (g.x + g.width, screenW) - left;
    g.height = std::min (g.y + g.height, screenH) - top;
    g.x = left;
    g.y = top;
    if (g.width <= 0 || g.height <= 0)
        return {};

    // Read through the root window: the framework's windows may have a
    // visual of their own that XGetImage on the window refuses.
    XImage* xi = XGetImage (display, DefaultRootWindow (display), g.x, g.y, (unsigned int) g.width,
                            (unsigned int) g.height, AllPlanes, ZPixmap);
    if (xi == nullptr)
        return {};

    juce::Image image (juce::Image::RGB, g.width, g.height, false);
    {
        juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x)
                out.setPixelColour (x, y, juce::Colour ((juce::uint32) (XGetPixel (xi, x, y) | 0xff000000u)));
    }
    XDestroyImage (xi);
    return image;
}

void iconify (unsigned long window)
{
    // The property is written before the unmap, so a client that reacts to the unmap already finds
    // the iconic state.
    setState (window, IconicState);
    XUnmapWindow (display, window);
    XSync (display, False);
}

void restore (unsigned long window)
{
    setState (window, NormalState);
    XMapWindow (display, window);
    XSync (display, False);
}

void sync()
{
    XSync (display, False);
}
} // namespace brimvault::test::x
