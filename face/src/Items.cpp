#include <brimvault/face/Face.h>

namespace brimvault::ui
{
// The panel's retained item list, built once at construction. Items are only
// appended here (addItem), in drawing order; where they overlap a later one
// draws over an earlier one. The header, right column, bottom strip and knob
// items join it with their groups.
void Face::buildItems()
{
    items.clear();
}
} // namespace brimvault::ui
