// The Standalone's on-screen keyboard strip: about four octaves of keys, scrollable, played with the
// mouse and from the computer keyboard (A S D F G H J K the white keys from C4, W E T Y U O P the
// black keys, Z and X an octave down and up), at the strip's velocity (1 to 127, typed into its box
// or dragged). Its notes go to one MidiKeyboardState listener, the Standalone's MIDI collector.
// Message thread only.
#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>
#include <vector>

namespace kelto::morva
{

// The computer keys that play, and their notes above the octave's C.
struct TypedNoteKey
{
    char letter;
    int offset;
};
inline constexpr TypedNoteKey typedNoteKeys[] = { { 'a', 0 },  { 'w', 1 },  { 's', 2 },  { 'e', 3 },  { 'd', 4 },
                                                  { 'f', 5 },  { 't', 6 },  { 'g', 7 },  { 'y', 8 },  { 'h', 9 },
                                                  { 'u', 10 }, { 'j', 11 }, { 'k', 12 }, { 'o', 13 }, { 'p', 15 } };
inline constexpr int typedBaseNote = 60; // the A key before any octave shift: C4

// True when typing into the focused component edits text (a value box, a search field, a dialog's field).
bool focusTakesText(const juce::Component* focused);

class KeyboardStrip : public juce::Component, private juce::Timer
{
public:
    explicit KeyboardStrip(juce::MidiKeyboardState::Listener& notesOut);
    ~KeyboardStrip() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // A key press that reached the window while focused had the keyboard focus: plays a note key
    // or shifts the octave (Z, X); nothing while a text field has the focus or Ctrl, Cmd or Alt is
    // held. True when the key was used.
    bool playKeyPress(const juce::KeyPress& key, const juce::Component* focused);
    // Ends the notes of typed keys that are no longer held down.
    void releaseLiftedKeys();
    // Ends every typed note (the window lost the focus).
    void releaseAllKeys();

    // The note of the A key.
    int typedOctaveNote() const noexcept { return typedBaseNote + 12 * octaveShift; }
    // The letter shown on a key, empty for a key no computer key plays.
    juce::String letterOfNote(int note) const;
    // The velocity of typed notes and mouse presses, 0..1.
    float noteVelocity() const;

    static constexpr int preferredHeight = 96;

    // Asks whether a key is held down; the system's key state unless a test replaces it.
    std::function<bool(int keyCode)> isKeyDown = [](int keyCode) { return juce::KeyPress::isKeyCurrentlyDown(keyCode); };

    class Keys : public juce::MidiKeyboardComponent
    {
    public:
        Keys(juce::MidiKeyboardState& stateToUse, const KeyboardStrip& owner);
        void drawWhiteNote(int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                           juce::Colour lineColour, juce::Colour textColour) override;
        void drawBlackNote(int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                           juce::Colour noteFillColour) override;

    private:
        const KeyboardStrip& strip;
    };

    juce::MidiKeyboardState keyState;
    Keys keys;
    juce::Slider velocitySlider;

private:
    struct HeldKey
    {
        int keyCode;
        int note;
    };

    void timerCallback() override;
    void shiftOctave(int delta);
    void showTypedOctave();

    juce::MidiKeyboardState::Listener& notes;
    std::vector<HeldKey> held;
    int octaveShift = 0;
};

} // namespace kelto::morva
