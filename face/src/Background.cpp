#include <brimvault/face/Face.h>

#include <brimvault/face/Palette.h>

namespace brimvault::ui
{
// The panel's static background. For now the plain panel colour with the
// history area's backdrop and shades; the captions, wells and logo join it
// with the panel's item groups.
void Face::paintBackground (Surface& surface)
{
    paintedStyle = styleIndex();
    if (! surface.panelLayer.isValid())
        return;

    auto g = layerGraphics (surface.panelLayer, surface.scale, {});
    g->setColour (palette::panel);
    g->fillRect (0.0f, 0.0f, 1040.0f, 640.0f);
    paintBackdrop (*g, { 0.0f, 36.0f, 890.0f, 484.0f });
    paintTopShade (*g, { 0.0f, 0.0f, 1040.0f, 640.0f });
}
} // namespace brimvault::ui
