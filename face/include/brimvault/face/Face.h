#pragma once

#include <brimvault/editor/Surface.h>
#include <brimvault/editor/Type.h>
#include <brimvault/face/Key.h>
#include <brimvault/face/Painters.h>
#include <brimvault/face/ValueField.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class BrimvaultAudioProcessor;

namespace brimvault::ui
{
// The main panel: every key, knob, readout and menu opener of the 1040 × 640
// design canvas around the history display, and the advanced settings card.
// It is not a component. The editor holds it by value, constructs it with the
// processor, attaches its child components, lays them out on every resize and
// lets its render pass redraw what changed on every frame tick.
//
// The drawing is retained: a fixed list of items (rectangle, state key, draw
// callback). A render pass calls every state key and redraws only the items
// whose key text changed, restoring the background under them first and
// redrawing every other item that overlaps them. The real components (35
// keys, 6 knobs, 10 hit areas, one text editor) exist only for input and
// accessibility and paint nothing, apart from the value editor while a value
// is typed.
//
// Indexes used everywhere: key 0..34 (keyNames), knob 0..5 = drive, ceiling,
// release, punch, link, attack (knobTable), hit 0..9 = the value fields of
// knobs 0..5, the target value, the gain-reduction, output and loudness meters.
// Value field 0..5 = knobs 0..5, 6 = the target value.
//
// Positions are design units; rectangles (x, y, width, height). Everything
// runs on the message thread; a render pass takes no lock but try-locks.
class Face
{
public:
    //==========================================================================
    // The drawing context handed to every item and painter: a layer, its scale,
    // the design position that maps to the layer's pixel (0, 0), and a pixel
    // clip (an empty clip means the whole layer). The graphics context is
    // made on first use and lives as long as the Cv.
    struct Cv
    {
        juce::Image* layer = nullptr;
        float scale = 1.0f;
        float originX = 0.0f, originY = 0.0f;
        juce::Rectangle<int> clip;

        // Design-unit drawing: clipped to clip (when positive), scaled, and
        // moved by the origin.
        juce::Graphics& graphics();

        std::unique_ptr<juce::Graphics> context;
    };

    // One entry of the retained list. The list order is the drawing order.
    struct Item
    {
        juce::Rectangle<float> bounds;            // where it draws; overlap tests and repaint rectangle
        std::function<juce::String()> stateKey;   // changes whenever what the item shows changes
        std::function<void (Cv&)> draw;
        juce::String cachedKey;                   // the key it was last drawn for
        bool valid = false;                       // drawn for cachedKey
    };

    // An invisible click area (value fields, meters) with its own accessible press.
    class Hit : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        std::function<void()> onClick; // any mouse button; empty = inert

        void mouseDown (const juce::MouseEvent&) override;
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    };

    // One knob row: parameter ID, name (accessible title and undo transaction
    // name), caption, help text.
    struct KnobRow
    {
        const char* id;
        const char* name;
        const char* caption;
        const char* help;
    };
    static const std::array<KnobRow, 6> knobTable;

    struct KnobCtl; // a knob bound to its parameter (Knob.h)

    // Binds a knob to ctl.param: range, learn property, feel, accessible
    // title and help, value text, value, and the gesture callbacks (one named
    // undo transaction and one host gesture per drag, burst or reset).
    void bindKnob (KnobCtl& ctl);

    static constexpr int numKeys = 35, numKnobs = 6, numHits = 10;
    static const std::array<const char*, numKeys> keyNames;
    static const std::array<const char*, numKeys> keyHelp; // null: no help text

    // The overlay region: where the advanced card and the back-to-normal key lie
    // over the history display.
    static constexpr float overlayX = 70.0f, overlayY = 284.0f, overlayRight = 786.0f, overlayBottom = 592.0f;
    static juce::Rectangle<float> overlayRegion() noexcept { return { overlayX, overlayY, overlayRight - overlayX, overlayBottom - overlayY }; }
    // The advanced card itself, inside the overlay region.
    static juce::Rectangle<float> advancedCardArea() noexcept { return { 132.0f, 346.0f, 592.0f, 166.0f }; }
    static bool meetsOverlay (juce::Rectangle<float> r) noexcept;

    //==========================================================================
    explicit Face (BrimvaultAudioProcessor&);

    // Ends every knob gesture still open exactly once (a pending key or wheel
    // burst, then a mouse drag), drops the knob callbacks, then releases the
    // members in reverse order.
    ~Face();

    // Adds the components to the editor (knobs, hits, the hidden value editor,
    // keys 0..33 with key 6 hidden, key 34 hidden) and closes the advanced panel.
    void attach (juce::Component& editor);

    // scale = editor width / 1040. Cancels an open value edit, then gives every
    // component its pixel bounds (each coordinate rounded, ties to even).
    void layout (float scale);

    // The render pass: syncs knobs, undo and redo keys and the back-to-normal
    // key, refreshes the advanced card's image, then redraws the items whose
    // state key changed into the frame layer and appends their design
    // rectangles to dirty. A pass in which nothing changed touches no pixel.
    void render (Surface& surface, std::vector<juce::Rectangle<float>>& dirty);

    // Background into the panel layer, copied whole into the frame layer; every
    // item and the advanced image are redrawn by the next render pass.
    void repaintAll (Surface& surface);

    // 0 Clear, 1 Punch, 2 Dense (0 without a style parameter).
    int styleIndex() const;

    // Opens or closes the advanced panel: its components show or hide, an open
    // attack edit is cancelled on closing, and the next render pass restores
    // and recomposes the whole overlay region.
    void setAdvancedShown (bool show);

    // Draws the back-to-normal key (when visible) and the advanced card's
    // image (when open) into the frame layer, clipped to the pixel rectangle.
    void paintOverlays (Surface& surface, juce::Rectangle<int> clip);

    //==========================================================================
    // Items. buildItems (Items.cpp) fills the list once, at the end of
    // construction; addItem appends one (callbacks moved in, invalid until
    // first drawn). The contract of an item:
    // - it draws only inside its bounds, through the Cv it is handed (origin
    //   (0, 0) on the frame layer; the clip may reach a few pixels beyond the
    //   pixels being restored, and whatever lands there is put back);
    // - its state key changes whenever its drawing would, and is cheap: every
    //   key is asked on every frame;
    // - where items overlap, the later one draws over the earlier one, and a
    //   change of one redraws every item that shares a pixel with it;
    // - items meeting the overlay region get the overlays composed over them.
    void buildItems();
    void addItem (juce::Rectangle<float> bounds, std::function<juce::String()> stateKey, std::function<void (Cv&)> draw);
    // A key's item rectangle: its image reaches 6 units beyond the key.
    static juce::Rectangle<float> growKeyRect (juce::Rectangle<float> key) noexcept;

    //==========================================================================
    // Painters over the panel's image caches.

    // The moving part of a knob: tick ring and pointer in the style colour.
    void drawKnob (Cv& cv, const KnobCtl& knob, float cx, float cy, const KnobSpec& spec);
    // The embedded knob image; false when it is missing (draw drawKnobBody then).
    bool drawKnobImage (Cv& cv, float cx, float cy, const KnobSpec& spec);
    // The embedded value slot; false when missing (draw drawInsetSlot then).
    bool drawSlot (Cv& cv, juce::Rectangle<float> rect);
    // A key or switch with its legend. kind: 0, 1 selector keys (lit by their
    // choice), 2 power key, 3 switch, 4 action key (lit only recolours the
    // legend, in litCaption). icon empty = the caption is drawn instead.
    void drawKey (Cv& cv, const juce::String& textKey, juce::Rectangle<float> rect, int kind, const juce::String& caption,
                  const juce::String& icon, bool lit, juce::Colour litCaption, const juce::Button* button);
    // Text placed at an anchor (alignment 0 left, 1 centre, 2 right; tabular =
    // placed by advance) and drawn into the Cv's layer. textKey only names it.
    void drawText (Cv& cv, const juce::String& textKey, const type::TextStyle& style, const juce::String& text, float x,
                   float y, int alignment, bool tabular, juce::Colour colour);

    // The static background into the panel layer (sets paintedStyle).
    void paintBackground (Surface& surface);
    // The advanced card, whole, into advancedImage at the scale.
    void paintAdvancedPanel (float layerScale);

    //==========================================================================
    // Value texts and the value editor.

    // The knob's current value as the panel shows it ("12.5", "−1.0 dB",
    // "1.00 s", "0.3 ms", "50 %"); a non-finite parameter value shows its default.
    juce::String formatKnobValue (const KnobCtl& knob) const;
    static juce::Rectangle<float> valueHitRect (int field) noexcept;
    // Opens the value editor on field 0..6 (committing an open one first).
    void editValue (int field);
    // Closes the value editor; with commit, sets the typed value in one undo
    // step. Text equal to what the field opened with, or a field whose
    // parameter changed since it opened, commits nothing.
    void finishValueEdit (bool commit);
    // TARGET DOWN / UP: ±1 or ±0.1 on the target value (switching an Off target
    // to Integrated first).
    void nudgeTarget (float step);
    // The processor's named-transaction change (nothing for an unknown ID).
    void setParameterInTransaction (const juce::String& parameterID, float plainValue, const juce::String& transactionName);

    //==========================================================================
    // Layout: the design rectangles of the components, and their pixel bounds
    // at a scale (each coordinate times the scale, rounded to nearest, ties to even).
    static juce::Rectangle<float> knobRect (int knob) noexcept;
    static juce::Rectangle<float> keyRect (int key) noexcept;
    static juce::Rectangle<float> hitRect (int hit) noexcept;
    static juce::Rectangle<int> pixelBounds (juce::Rectangle<float> design, float scale) noexcept;

    //==========================================================================
    // Members, in the order of construction. The editor reads and writes some
    // of them directly (optionsAction, maxGrReadout, grReadout, paintedStyle,
    // overlayDirty, historyRedraw, items[].valid).
    std::function<void()> optionsAction;     // the options menu opener, run by key 14
    BrimvaultAudioProcessor& processor;
    juce::RangedAudioParameter* styleParam = nullptr;
    juce::RangedAudioParameter* curveParam = nullptr;
    juce::RangedAudioParameter* containParam = nullptr;
    juce::RangedAudioParameter* codecMarginParam = nullptr;
    juce::RangedAudioParameter* listenParam = nullptr;
    juce::RangedAudioParameter* ditherParam = nullptr;
    juce::RangedAudioParameter* noiseShapingParam = nullptr;
    juce::RangedAudioParameter* qualityParam = nullptr;
    juce::RangedAudioParameter* bypassParam = nullptr;
    std::array<std::unique_ptr<KnobCtl>, numKnobs> knobs;
    std::array<Key, numKeys> keys;
    juce::String backToNormalState;          // the last state text of key 34 seen by the render pass
    std::array<Hit, numHits> hits;
    ValueField valueEditor;
    int editField = -1;                      // the value field being typed, -1 when closed
    float scale = 1.0f;                      // component pixels per design unit, set by layout
    std::vector<Item> items;
    float maxGrReadout = 0.0f, grReadout = 0.0f; // dB, written by the editor before each pass
    int paintedStyle = -1;                   // the style the background was painted with
    bool advancedShown = false;
    bool overlayDirty = false;               // the advanced panel opened or closed; the editor consumes it
    bool historyRedraw = false;              // the overlays over the history changed; the editor consumes it
    juce::String advancedKey;                // state key of advancedImage

    struct OverlayImage
    {
        juce::Image image;                   // ARGB, transparent where the card is not
        juce::Rectangle<int> pixels;         // where it lies on the layers
        float scale = 0.0f;                  // the layer scale it was painted at
    };
    OverlayImage advancedImage;
    // What never changes on the card at a scale (shadow, plate, captions,
    // the ATTACK body), painted once per scale; advancedImage starts from it.
    OverlayImage advancedPlate;

    struct ScaledImage
    {
        juce::Image image;
        float scale = 0.0f;
    };
    ScaledImage backgroundCache;

    // Asset images rescaled to the layer scale; a null image for a missing asset.
    template <typename KeyType>
    struct ImageCache
    {
        std::map<KeyType, juce::Image> images;
        float scale = 0.0f;
    };
    ImageCache<juce::String> imageCache;     // keys, switches, slots by base name ("key-120x26-up")
    ImageCache<int> knobImageCache;          // knobs by rounded body radius

    // Set with overlayDirty and whenever the advanced image is repainted: the
    // next pass restores and recomposes the whole overlay region.
    bool overlayRefresh = false;
    // What that refresh recomposes (design units): the whole overlay region,
    // or only the card when nothing but its controls changed (the shadow
    // around it is then as it was). No item lies under the card itself.
    juce::Rectangle<float> overlayRefreshArea = overlayRegion();
    // Set by paintAdvancedPanel: the last repaint redrew only the controls
    // over the plate kept for the scale.
    bool advancedControlsOnly = false;
    // Taken at every opening of the value editor; its posted callbacks that
    // carry an older one are stale.
    int editGeneration = 0;
    juce::String editOpenedText;             // what the open field showed
    float editOpenedValue = 0.0f;            // its parameter's normalised value then

private:
    void paintAdvancedPlate (juce::Rectangle<int> pixels, float layerScale);
    void paintAdvancedControls (Cv& cv);
    void bindHits();
    void bindActions();
    void initialiseValueEditor();
    void syncKnobs();
    void syncBackToNormal();
    juce::String advancedStateKey();
    void refreshAdvancedImage (const Surface& surface);
    void restoreOverlayRegion (Surface& surface, std::vector<juce::Rectangle<float>>& dirty, juce::Rectangle<float> area);
    void drawChangedItems (Surface& surface, std::vector<juce::Rectangle<float>>& dirty, bool composeOverlays);
    void cancelStaleEdit();
    juce::Image& cachedAsset (Cv& cv, const juce::String& baseName, int width, int height);
    bool drawAsset (Cv& cv, const juce::Image& image, float designX, float designY, float opacity);
    juce::RangedAudioParameter* parameter (const juce::String& id) const;

    void saveBorder (juce::Image& layer, juce::Rectangle<int> wide);
    void restoreBorder (juce::Image& layer, juce::Rectangle<int> wide, juce::Rectangle<int> inner);

    static constexpr int clipMargin = 2;     // pixels drawn beyond a restored rectangle, then put back
    std::vector<size_t> changed;             // scratch of the render pass, keeps its capacity
    std::vector<juce::uint8> borderSave;     // the pixels around a restored rectangle while items draw

    JUCE_DECLARE_NON_COPYABLE (Face)
};
} // namespace brimvault::ui
