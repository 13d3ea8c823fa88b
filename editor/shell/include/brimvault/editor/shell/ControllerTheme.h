#pragma once

#include <orvane/midi/SheetTheme.h>

// The controller sheet in the editor's colours and typefaces: the semibold
// face with wide tracking for the title and headers, monospace numbers and
// the regular face for the rest, all in design units times the sheet's scale.
orvane::midi::SheetTheme brimvaultControllerTheme();
