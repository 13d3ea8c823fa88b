/*
 * Empties the item list, then refills it group by group in one fixed order.
 */
#include <brimvault/face/PanelItems.h>

namespace brimvault::ui
{
void Face::buildItems()
{
    items.clear();
    items::addRightColumn (*this);
    items::addHeader (*this);
    items::addStyleKeys (*this);
    items::addKnobs (*this);
    items::addStripControls (*this);
}
} // namespace brimvault::ui
