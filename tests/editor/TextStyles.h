#pragma once

#include <brimvault/editor/Type.h>

namespace brimvault::ui::type::testing
{
// A text style in one call, for tables of styles in the tests.
inline TextStyle styleOf (int weight, float size, float tracking = 0.0f, bool uppercase = false, int kind = 0)
{
    TextStyle s;
    s.weight = weight;
    s.size = size;
    s.tracking = tracking;
    s.uppercase = uppercase;
    s.kind = kind;
    return s;
}
} // namespace brimvault::ui::type::testing
