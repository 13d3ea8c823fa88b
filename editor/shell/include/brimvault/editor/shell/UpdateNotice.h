#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace brimvault::editor
{
// The card that tells the user a newer version exists, with buttons for the
// release page and the download (each only when the service named one) and
// a close button. It lies over the top of the history area; its bounds come
// from the design rectangle below at the editor's scale.
class UpdateNotice : public juce::Component
{
public:
    static constexpr float designX = 226.0f, designY = 46.0f, designW = 500.0f, designH = 32.0f;

    UpdateNotice (const juce::String& latest, const juce::String& page, const juce::String& download);
    ~UpdateNotice() override;

    // Places the card at the editor's scale (editor width / 1040).
    void layout (float scale);

    // Replaces the message line, e.g. when the browser could not be started.
    void setMessage (const juce::String& text);
    const juce::String& getMessage() const noexcept { return message; }

    const juce::String& getLatest() const noexcept { return latest; }
    juce::TextButton& getPageButton() noexcept { return pageButton; }
    juce::TextButton& getDownloadButton() noexcept { return downloadButton; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }

    static juce::String availableText (const juce::String& latest);
    static juce::String openFailedText();

    std::function<void (const juce::String& address)> onOpen;
    std::function<void()> onClose;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    const juce::String latest, page, download;
    juce::String message;
    float scale = 1.0f;
    juce::TextButton pageButton { "What's new" };
    juce::TextButton downloadButton { "Download" };
    juce::TextButton closeButton;

    JUCE_DECLARE_NON_COPYABLE (UpdateNotice)
};
} // namespace brimvault::editor
