/*
 * Shows a card announcing a newer version, with buttons for the release notes, the download and
 * closing. It opens and closes nothing itself: clicks go to onOpen and onClose, which the owner
 * sets after construction. The owner then calls layout with the editor's scale, which sets the
 * bounds and places the buttons from the right edge inwards. Painting gives the message whatever
 * room the visible buttons leave.
 */
#include <brimvault/editor/shell/UpdateNotice.h>
#include <brimvault/editor/shell/Version.h>

#include <brimvault/editor/Type.h>

namespace brimvault::editor
{
namespace
{
// Alpha 0xf0 is 240 of 255, so about 6 % of what lies behind the card shows through.
const juce::Colour cardFill { 0xf00b0d11 };
const juce::Colour cardOutline { 0xff272c35 };
const juce::Colour textColour { 0xfff2f5f8 };
const juce::Colour accentColour { 0xff22ccff };

// Button widths in design units, from the right edge inwards.
constexpr float closeWidth = 24.0f, downloadWidth = 88.0f, pageWidth = 96.0f, gap = 6.0f, inset = 4.0f;
} // namespace

UpdateNotice::UpdateNotice (const juce::String& latestIn, const juce::String& pageIn, const juce::String& downloadIn)
    : latest (latestIn), page (pageIn), download (downloadIn), message (availableText (latestIn))
{
    setName ("Update notice");
    closeButton.setButtonText (juce::String::fromUTF8 ("\xc3\x97")); // ×
    closeButton.setTooltip ("Hide this notice");
    pageButton.setTooltip ("Opens the release notes in your web browser");
    downloadButton.setTooltip ("Opens the download page in your web browser");

    pageButton.onClick = [this] { if (onOpen) onOpen (page); };
    downloadButton.onClick = [this] { if (onOpen) onOpen (download); };
    // The handler must not delete the card directly: that would destroy this button and the lambda
    // while the click is still running.
    closeButton.onClick = [this] { if (onClose) onClose(); };

    // A button only for an address the service gave.
    if (page.isNotEmpty())
        addAndMakeVisible (pageButton);
    if (download.isNotEmpty())
        addAndMakeVisible (downloadButton);
    addAndMakeVisible (closeButton);
}

UpdateNotice::~UpdateNotice() = default;

juce::String UpdateNotice::availableText (const juce::String& version)
{
    return juce::String (productName) + " " + version + " is available.";
}

juce::String UpdateNotice::openFailedText()
{
    return "Could not open a web browser (xdg-open).";
}

void UpdateNotice::layout (float s)
{
    // Stored before setBounds, because resized and paint both read it.
    scale = s;
    const auto r = juce::Rectangle<float> (designX, designY, designW, designH) * s;
    setBounds (r.toNearestInt());
    // Called explicitly because setBounds skips it when the rounded size is unchanged, even though
    // the scale may differ.
    resized();
    repaint();
}

void UpdateNotice::setMessage (const juce::String& text)
{
    message = text;
    repaint();
}

void UpdateNotice::resized()
{
    const float s = scale;
    auto area = getLocalBounds().toFloat().reduced (inset * s);

    // Cuts a slice off the right end, then the gap beside it. At scale 1 in a card of width W,
    // close spans W-28 to W-4, download W-122 to W-34 and page W-224 to W-128. Without a download
    // address, page moves into the download slot. The remaining area stays in floats, so rounding
    // errors do not add up.
    const auto take = [&] (float width)
    {
        const auto r = area.removeFromRight (width * s);
        area.removeFromRight (gap * s);
        return r.toNearestInt();
    };

    closeButton.setBounds (take (closeWidth));
    if (download.isNotEmpty())
        downloadButton.setBounds (take (downloadWidth));
    if (page.isNotEmpty())
        pageButton.setBounds (take (pageWidth));
}

void UpdateNotice::paint (juce::Graphics& g)
{
    const float s = scale;
    // Half a pixel inwards, so that the one-pixel outline falls on whole pixels and is not clipped
    // at the edge.
    const auto r = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (cardFill);
    g.fillRoundedRectangle (r, 6.0f * s);
    g.setColour (cardOutline);
    g.drawRoundedRectangle (r, 6.0f * s, 1.0f);

    // A small accent mark before the text.
    g.setColour (accentColour);
    g.fillEllipse (12.0f * s, getHeight() * 0.5f - 3.0f * s, 6.0f * s, 6.0f * s);

    const int textLeft = juce::roundToInt (26.0f * s);
    int textRight = getWidth() - juce::roundToInt (inset * s);
    // A button that was never added is invisible and still has its x at 0; counting it would leave
    // the text no width.
    for (auto* b : { &pageButton, &downloadButton, &closeButton })
        if (b->isVisible())
            textRight = juce::jmin (textRight, b->getX());

    g.setColour (textColour);
    g.setFont (ui::type::fontAt (ui::type::archivoRegular, 13.0f * s));
    // The width is held at zero or more for very narrow cards. Long text stays on one line and is
    // squeezed to 80 % at most before it is shortened.
    g.drawFittedText (message, textLeft, 0, juce::jmax (0, textRight - textLeft - juce::roundToInt (gap * s)),
                      getHeight(), juce::Justification::centredLeft, 1, 0.8f);
}
} // namespace brimvault::editor
