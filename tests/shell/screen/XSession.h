#pragma once

#include <juce_graphics/juce_graphics.h>

#include <string>

// The test's own connection to the X server: finding windows, moving and
// pressing the pointer through the XTest extension (the program under test
// sees only the server's events, as from a user), reading a window's pixels,
// and standing in for a window manager where a bare server has none.
namespace brimvault::test::x
{
struct Geometry
{
    int x = 0, y = 0, width = 0, height = 0; // on the root window
};

// Opens the display and creates the window-manager atoms the framework
// looks up without creating. False without a display.
bool connect();

// A mapped top-level window with this exact name, or 0.
unsigned long findWindow (const std::string& name);
Geometry geometry (unsigned long window);

void movePointer (int x, int y);
void pressButton (int button);
void releaseButton (int button);

// Presses the left button at from, moves to to in steps, releases there.
void drag (int fromX, int fromY, int toX, int toY, int steps);

// The window's pixels as the server holds them.
juce::Image capture (unsigned long window);

// What a window manager does when the user minimises or restores a window:
// the WM_STATE property says iconic (or normal) and the window is unmapped
// (or mapped again).
void iconify (unsigned long window);
void restore (unsigned long window);

void sync();
} // namespace brimvault::test::x
