/*
 * Builds one set of hooks from the panel's own operations and gives the onClick of the keys and
 * hit areas a copy of it together with their index. A click then goes through actions::runKey or
 * actions::runHit, which receive the processor, the hooks and that index.
 */
#include <brimvault/face/Face.h>

#include <brimvault/face/ControlActions.h>
#include <brimvault/face/PanelMenus.h>

namespace brimvault::ui
{
// What the keys and hit areas do: the panel's own operations reach the
// processor's actions through these hooks.
void Face::bindActions()
{
    actions::PanelHooks hooks;
    hooks.toggleAdvanced = [this] { setAdvancedShown (! advancedShown); };
    hooks.closeAdvanced = [this] { setAdvancedShown (false); };
    hooks.showPresetMenu = [this] { menus::showPresetMenu (processor, keys[actions::keyPreset]); };
    hooks.showTargetMenu = [this] { menus::showTargetMenu (processor, keys[actions::keyTarget]); };
    // optionsAction is looked up at click time, so it may be assigned after binding; while it is
    // empty the click does nothing.
    hooks.showOptions = [this] {
        if (optionsAction)
            optionsAction();
    };
    hooks.editValue = [this] (int field) { editValue (field); };
    hooks.shiftDown = [] { return juce::ModifierKeys::getCurrentModifiers().isShiftDown(); };

    // Each callback holds its own copy of the hooks, since the local one ends with this function.
    for (int i = 0; i < numKeys; ++i)
        keys[(size_t) i].onClick = [this, hooks, i] { actions::runKey (processor, hooks, i); };
    for (int i = 0; i < numHits; ++i)
        if (i != actions::hitGainReductionMeter) // inert
            hits[(size_t) i].onClick = [this, hooks, i] { actions::runHit (processor, hooks, i); };
}
} // namespace brimvault::ui
