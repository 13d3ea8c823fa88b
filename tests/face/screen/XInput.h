#pragma once

#include <string>

// The test's own connection to the X server: the pointer and the keyboard
// through the XTest extension, so the program under test sees only the
// server's events, as from a user.
namespace brimvault::test::xinput
{
// Opens the display and creates the window-manager atoms the framework looks
// up without creating (a bare server has no window manager). False without a display.
bool connect();

void movePointer (int x, int y);
void click (int x, int y);          // left button, pressed and released
void press (int x, int y);
void moveTo (int x, int y);
void release();

// Types the text key by key (digits, '.', '-', ',' and letters).
void type (const std::string& text);
void pressReturn();
void pressEscape();
} // namespace brimvault::test::xinput
