// The input device words with Rescan, and the window-size words.

#include <orvane/midi/ControllerSheet.h>

#include "SheetTexts.h"

namespace orvane::midi
{

using sheetText::utf8;

namespace
{
    // The Off word carries an empty identifier, so an empty result means no device.
    juce::String deviceOf (const juce::Component& word)
    {
        return word.getProperties()[ControllerSheet::devicePropertyName].toString();
    }
} // namespace

// An empty deviceId lights Off, and one that matches no word lights none. No notification is sent,
// since that would run onClick and choose the device again.
void ControllerSheet::toggleDeviceWords()
{
    for (auto& w : deviceWords)
        w->setToggleState (deviceOf (*w) == deviceId, juce::dontSendNotification);
}

void ControllerSheet::reconcileDeviceWords()
{
    auto self = safeThis();
    const auto listed = engine.getDevices();
    // devicesBuilt lets the first run through even when no device is listed; otherwise two empty
    // lists would compare equal and the Off word would not be built.
    if (devicesBuilt && listed == devices)
        return;

    juce::String id;
    // If the identifier cannot be read now, the last known one stays in use.
    if (engine.tryGetDeviceId (id))
        deviceId = id;

    // The previous words stay alive in old while the new set is built, so they can be reused by
    // identifier and a focused one can hand the focus on before it is deleted.
    auto old = std::move (deviceWords);
    deviceWords.clear();

    std::vector<std::pair<juce::String, juce::String>> entries { { "Off", {} } }; // name, identifier
    for (const auto& d : listed)
        entries.emplace_back (d.name, d.identifier);

    std::vector<std::unique_ptr<ControllerWord>> words;
    for (const auto& [name, identifier] : entries)
    {
        // A reused word leaves a null slot behind. The null test skips it, so a second entry with
        // the same identifier gets a word of its own.
        auto reused = std::find_if (old.begin(), old.end(),
                                    [&] (const std::unique_ptr<ControllerWord>& w) { return w != nullptr && deviceOf (*w) == identifier; });
        std::unique_ptr<ControllerWord> word;
        if (reused != old.end())
        {
            word = std::move (*reused);
        }
        else
        {
            word = std::make_unique<ControllerWord> (name, utf8 (sheetText::deviceTip));
            word->getProperties().set (devicePropertyName, identifier);
            word->style = &style;
            // Captures a copy of the identifier, because the entries vector is gone by the time
            // the word is clicked.
            word->onClick = [this, identifier = identifier] { chooseDevice (identifier); };
            deviceList.addAndMakeVisible (*word);
        }
        // Also done for a reused word, as a device can keep its identifier under a new name.
        word->setButtonText (name);
        word->setName (name);
        word->setTitle (name);
        word->setToggleState (identifier == deviceId, juce::dontSendNotification);
        words.push_back (std::move (word));
    }

    // Only a focused word that went away hands the focus on; a device that
    // came back under the same identifier keeps its word and its focus.
    const bool focusLost = std::any_of (old.begin(), old.end(),
                                        [] (const std::unique_ptr<ControllerWord>& w) { return w != nullptr && w->hasKeyboardFocus (false); });
    if (focusLost)
    {
        // The front word exists in every case because Off is the first entry. Moving the focus can
        // run outside code, so self is tested before any member is written.
        words.front()->grabKeyboardFocus();
        if (self == nullptr)
            return;
    }

    deviceWords = std::move (words);
    old.clear();
    devices = listed;
    devicesBuilt = true;
    layoutAgain();

    // The new layout may have moved the focused word out of view, so it is scrolled back.
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
        for (auto& w : deviceWords)
            if (w.get() == focused)
                keepVisible (focused);
}

void ControllerSheet::chooseDevice (const juce::String& identifier)
{
    auto self = safeThis();
    {
        // Held across copy, edit and write, so that a change from elsewhere cannot slip in between
        // and be overwritten. The block ends before the device is opened, which keeps that slower
        // work outside this lock.
        const juce::ScopedLock sl (engine.getLock());
        auto tree = engine.copyControllerTree();
        if (! tree.isValid())
            tree = mappingsToTree ({});

        // The name goes with the identifier: the engine finds a device by
        // name when its identifier names another, so an identifier alone
        // would reopen the previously chosen device.
        tree.removeProperty (controllerIds::device, nullptr);
        // Both properties are removed before either is set, so choosing Off leaves neither behind.
        tree.removeProperty (controllerIds::deviceName, nullptr);
        if (identifier.isNotEmpty())
        {
            tree.setProperty (controllerIds::device, identifier, nullptr);
            for (const auto& d : engine.getDevices())
                if (d.identifier == identifier)
                    tree.setProperty (controllerIds::deviceName, d.name, nullptr);
        }

        engine.writeControllerTree (tree, false);
        engine.syncFromTree();
    }

    engine.openDevice (engine.readDeviceId());
    if (self == nullptr)
        return;

    sheetMessage.clear();
    // Runs once this click has returned, and does nothing if the sheet has been deleted by then.
    juce::MessageManager::callAsync ([self]
    {
        if (self != nullptr)
            self->syncWithEngine (false);
    });
}

void ControllerSheet::rescan()
{
    auto self = safeThis();
    engine.refreshDevices();
    if (self == nullptr)
        return;
    reconcileDeviceWords();
    if (self != nullptr)
        syncWithEngine (false);
}

//==============================================================================
std::vector<int> ControllerSheet::getSizeChoices() const
{
    std::vector<int> percents;
    for (const auto& s : sizeWords)
        percents.push_back (s.percent);
    return percents;
}

// Works out which percentages can be offered and rebuilds the words only when that set changes.
// The timer calls this repeatedly, and rebuilding each time would destroy a word in the middle of
// a hover or click.
void ControllerSheet::updateSizeChoices()
{
    auto self = safeThis();
    const auto area = sizeKeeper.getDisplayArea();
    const auto design = sizeKeeper.defaultSize;

    std::vector<int> kept;
    for (int p : sizeCandidates)
    {
        // chooseSize uses the same rounding, so the size tested here is the one applied. A design
        // width of 650 at 75 percent gives 487.5, which becomes 488. Without a known display area,
        // only the constrainer decides.
        const tolvek5::ui::EditorSize::Size size { roundHalfEven (p * (double) design.width / 100.0),
                                                   roundHalfEven (p * (double) design.height / 100.0) };
        // Offered only when the constrainer takes it unchanged and it fits.
        if (sizeKeeper.constrain (size) == size
            && (! area.found || (size.width <= area.width && size.height <= area.height)))
            kept.push_back (p);
    }

    if (kept == getSizeChoices())
        return;

    int remembered = -1;
    for (const auto& s : sizeWords)
    {
        if (s.word->hasKeyboardFocus (false))
        {
            remembered = s.percent;
            // Parks the focus on a word that survives, since the focused size word is about to be
            // deleted. It returns below to the same percentage, or to the save word if that
            // percentage is no longer offered.
            closeWord.grabKeyboardFocus();
            if (self == nullptr)
                return;
            break;
        }
    }

    sizeWords.clear();
    for (int p : kept)
    {
        auto word = std::make_unique<ControllerWord> (juce::String (p) + "%", utf8 (sheetText::sizeTip));
        // Only the number is drawn, while the button text and title keep the percent sign.
        word->shownText = juce::String (p);
        word->style = &style;
        word->onClick = [this, p] { chooseSize (p); };
        body->addAndMakeVisible (*word);
        sizeWords.push_back ({ p, std::move (word) });
    }

    layoutAgain();

    if (remembered >= 0)
    {
        const auto found = std::find_if (sizeWords.begin(), sizeWords.end(), [&] (const SizeWord& s) { return s.percent == remembered; });
        if (found != sizeWords.end())
            found->word->grabKeyboardFocus();
        else
            saveDefaultWord.grabKeyboardFocus();
    }
}

void ControllerSheet::chooseSize (int p)
{
    auto self = safeThis();
    const auto design = sizeKeeper.defaultSize;
    sizeKeeper.applyChosenSize ({ roundHalfEven (p * (double) design.width / 100.0),
                                  roundHalfEven (p * (double) design.height / 100.0) });
    // Applying the size resizes the editor, which may delete the sheet; otherwise the lit word is
    // updated without waiting for the timer.
    if (self != nullptr)
        syncSizeWords();
}

void ControllerSheet::syncSizeWords()
{
    if (sizeKeeper.statusText != sizeNotice)
    {
        sizeNotice = sizeKeeper.statusText;
        layoutAgain();
    }

    const auto design = sizeKeeper.defaultSize;
    // Finds the nearest whole percentage from the width, then checks it against both dimensions.
    // For a 900 x 600 design, 1125 x 750 gives 125 and lights that word if offered; a width of
    // 1130 gives 126, whose width would be 1134, so none is lit. The jmax avoids a division by
    // zero.
    const int c = roundHalfEven (editor.getWidth() * 100.0 / juce::jmax (1, design.width));
    const bool exact = editor.getWidth() == roundHalfEven (design.width * c / 100.0)
                    && editor.getHeight() == roundHalfEven (c * design.height / 100.0);

    for (auto& s : sizeWords)
        s.word->setToggleState (exact && s.percent == c, juce::dontSendNotification);
}

} // namespace orvane::midi
