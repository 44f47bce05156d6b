/*
 * Turns computer keys and mouse presses into notes: both go through keyState, which passes them to
 * the one listener given at construction. playKeyPress remembers each held key with the note it
 * started, and a timer that runs only while typed keys are held polls the key state and ends the
 * notes of lifted ones. The octave shift decides the typed notes, the letters drawn on the keys,
 * the caption and the scroll position, so a shift has to refresh them together.
 */
#include "standalone/KeyboardStrip.h"

#include "editor/EditorFont.h"

#include <algorithm>

namespace kelto::morva
{

namespace
{
constexpr int lowestShift = -5;       // the A key on C-1, note 0
// At this shift the A key plays 60 + 12 * 4 = 108 and P, 15 above it, 123. One octave more would
// put P on 135, beyond MIDI's 127.
constexpr int highestShift = 4;       // the P key on D#8, note 123
constexpr int visibleWhiteKeys = 29;  // four octaves and the C above
constexpr int captionWidth = 196;
constexpr int midiChannel = 1;
constexpr double defaultVelocity = 100.0;
constexpr int releasePollMs = 40;

const juce::Colour stripColour(0xFF15171Au);
const juce::Colour captionColour(0xFFCBBDA5u);
const juce::Colour hintColour(0xFFA99C88u);
const juce::Colour letterColour(0xFF8A5A22u);

juce::String noteName(int note) { return juce::MidiMessage::getMidiNoteName(note, true, true, 4); }
} // namespace

bool focusTakesText(const juce::Component* focused)
{
    // The cast of a null pointer gives null, so without any focused component the typed keys play.
    return dynamic_cast<const juce::TextInputTarget*>(focused) != nullptr;
}

KeyboardStrip::Keys::Keys(juce::MidiKeyboardState& stateToUse, const KeyboardStrip& owner)
    : juce::MidiKeyboardComponent(stateToUse, horizontalKeyboard), strip(owner)
{
    // The strip maps the computer keys itself, from whichever component has the focus.
    clearKeyMappings();
    setWantsKeyboardFocus(false);
    // Its scroll buttons never keep the focus: a Return meant for another field would press them.
    for (auto* child : getChildren())
        child->setWantsKeyboardFocus(false);
    // Gives middle C the same octave number as noteName does, so the keys' labels and the caption
    // agree: note 60 is C4 in both.
    setOctaveForMiddleC(4);
    setAvailableRange(0, 127);
}

void KeyboardStrip::Keys::drawWhiteNote(int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                                        juce::Colour lineColour, juce::Colour textColour)
{
    juce::MidiKeyboardComponent::drawWhiteNote(note, g, area, isDown, isOver, lineColour, textColour);
    const auto letter = strip.letterOfNote(note);
    if (letter.isEmpty())
        return;
    g.setColour(letterColour);
    g.setFont(editorFont(std::min(12.0f, area.getWidth() * 0.6f), true));
    // The lowest 16 pixels stay free for the octave name that the base class writes on the C keys.
    g.drawText(letter, area.withTrimmedBottom(16.0f).removeFromBottom(14.0f), juce::Justification::centred, false);
}

void KeyboardStrip::Keys::drawBlackNote(int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                                        juce::Colour noteFillColour)
{
    juce::MidiKeyboardComponent::drawBlackNote(note, g, area, isDown, isOver, noteFillColour);
    const auto letter = strip.letterOfNote(note);
    if (letter.isEmpty())
        return;
    g.setColour(juce::Colours::white.withAlpha(0.85f));
    g.setFont(editorFont(std::min(11.0f, area.getWidth() * 0.8f), true));
    g.drawText(letter, area.removeFromBottom(14.0f), juce::Justification::centred, false);
}

// keyState is declared before keys, so it exists when keys takes its reference and outlives it at
// destruction.
KeyboardStrip::KeyboardStrip(juce::MidiKeyboardState::Listener& notesOut) : keys(keyState, *this), notes(notesOut)
{
    keyState.addListener(&notes);
    setOpaque(true);
    addAndMakeVisible(keys);

    velocitySlider.setSliderStyle(juce::Slider::LinearHorizontal);
    velocitySlider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 34, 18);
    velocitySlider.setRange(1.0, 127.0, 1.0);
    // A typed number is clamped to the range; text without a number keeps the velocity.
    velocitySlider.valueFromTextFunction = [this](const juce::String& text) {
        // getDoubleValue gives 0 for text without a number, which the range would turn into
        // velocity 1; hence the current value is returned instead. A typed 300 becomes 127.
        return text.containsAnyOf("0123456789") ? text.getDoubleValue() : velocitySlider.getValue();
    };
    velocitySlider.setValue(defaultVelocity, juce::dontSendNotification);
    velocitySlider.setTooltip("Velocity of the notes played on this strip");
    velocitySlider.setWantsKeyboardFocus(false);
    velocitySlider.onValueChange = [this] { keys.setVelocity(noteVelocity(), false); };
    // The start value was set without notification, so the keys need it handed over once here. The
    // false makes a mouse press use this velocity wherever on the key it lands.
    keys.setVelocity(noteVelocity(), false);
    addAndMakeVisible(velocitySlider);
}

KeyboardStrip::~KeyboardStrip()
{
    // Typed notes end first, then whatever the mouse still holds; the listener is removed last so
    // that it still receives these note-offs.
    releaseAllKeys();
    keyState.allNotesOff(midiChannel);
    keyState.removeListener(&notes);
}

// Scales the slider's 1..127 to the 0..1 that JUCE takes: the default 100 gives about 0.79.
float KeyboardStrip::noteVelocity() const { return static_cast<float>(velocitySlider.getValue() / 127.0); }

juce::String KeyboardStrip::letterOfNote(int note) const
{
    // Offsets follow the current shift: unshifted, note 72 is 60 + 12 and shows K; an octave up it
    // shows A. Note 74 has no letter unshifted, as no key has offset 14.
    for (const auto& key : typedNoteKeys)
        if (typedOctaveNote() + key.offset == note)
            return juce::String::charToString(static_cast<juce::juce_wchar>(key.letter)).toUpperCase();
    return {};
}

void KeyboardStrip::paint(juce::Graphics& g)
{
    g.fillAll(stripColour);
    auto area = getLocalBounds().removeFromLeft(captionWidth).reduced(8, 6);
    g.setColour(captionColour);
    g.setFont(editorFont(11.0f, true));
    g.drawText("KEYBOARD  A = " + noteName(typedOctaveNote()), area.removeFromTop(16), juce::Justification::centredLeft, false);
    g.setColour(hintColour);
    g.setFont(editorFont(10.0f));
    g.drawText("A S D F G H J K  W E T Y U O P", area.removeFromTop(15), juce::Justification::centredLeft, false);
    g.drawText("Z octave down  |  X octave up", area.removeFromTop(15), juce::Justification::centredLeft, false);
    // Placed by the slider's own bounds, so the word stays level with it when the strip's height
    // changes.
    g.drawText("VELOCITY", area.withY(velocitySlider.getY()).withHeight(velocitySlider.getHeight()), juce::Justification::centredLeft,
               false);
}

void KeyboardStrip::resized()
{
    auto area = getLocalBounds();
    auto caption = area.removeFromLeft(std::min(captionWidth, area.getWidth())).reduced(8, 6);
    velocitySlider.setBounds(caption.removeFromBottom(20).withTrimmedLeft(58));
    keys.setBounds(area.reduced(0, 4));
    // The 29 white keys share the width: 870 pixels give 30 each. Below 232 pixels they stay 8
    // wide and fewer show.
    keys.setKeyWidth(std::max(static_cast<float>(keys.getWidth()) / visibleWhiteKeys, 8.0f));
    // The first visible key depends on the key width, so the scroll position is set again after
    // it. At the lowest shift, 0 - 12 is clamped to note 0.
    showTypedOctave();
}

// Scrolls the keys so that the typed octave shows with the octave below it.
void KeyboardStrip::showTypedOctave() { keys.setLowestVisibleKey(std::clamp(typedOctaveNote() - 12, 0, 127)); }

bool KeyboardStrip::playKeyPress(const juce::KeyPress& key, const juce::Component* focused)
{
    const auto mods = key.getModifiers();
    if (focusTakesText(focused) || mods.isCommandDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;
    const auto code = key.getKeyCode();
    // Codes from 128 up, such as special keys, become 0, which matches no letter. Lower case makes
    // Shift and Caps Lock irrelevant.
    const auto letter = code < 128 ? juce::CharacterFunctions::toLowerCase(static_cast<juce::juce_wchar>(code)) : 0;
    if (letter == 'z' || letter == 'x')
    {
        shiftOctave(letter == 'z' ? -1 : 1);
        return true;
    }
    const auto* mapped = std::find_if(std::begin(typedNoteKeys), std::end(typedNoteKeys),
                                      [letter](const TypedNoteKey& k) { return k.letter == letter; });
    if (mapped == std::end(typedNoteKeys))
        return false;
    // Holding a key makes the system repeat its press; a key already in held must not strike its
    // note again. The repeat still counts as used, so no other component acts on it.
    if (std::none_of(held.begin(), held.end(), [code](const HeldKey& h) { return h.keyCode == code; }))
    {
        const int note = typedOctaveNote() + mapped->offset;
        // The note is kept with the key because the octave may shift before the release: A pressed
        // at 60, then X, must end 60 and not 72.
        held.push_back({ code, note });
        keyState.noteOn(midiChannel, note, noteVelocity());
        startTimer(releasePollMs);
    }
    return true;
}

void KeyboardStrip::releaseLiftedKeys()
{
    for (auto it = held.begin(); it != held.end();)
    {
        if (isKeyDown(it->keyCode))
        {
            ++it;
            continue;
        }
        keyState.noteOff(midiChannel, it->note, 0.0f);
        // erase returns the element after the removed one, so the loop advances only in the branch
        // above.
        it = held.erase(it);
    }
    if (held.empty())
        stopTimer();
}

void KeyboardStrip::releaseAllKeys()
{
    // Ends the notes without asking isKeyDown, since a key may still be down when the window loses
    // the focus.
    for (const auto& key : held)
        keyState.noteOff(midiChannel, key.note, 0.0f);
    held.clear();
    stopTimer();
}

// A key released while a component that keeps key-up events had the focus still ends its note.
void KeyboardStrip::timerCallback() { releaseLiftedKeys(); }

void KeyboardStrip::shiftOctave(int delta)
{
    const int shift = std::clamp(octaveShift + delta, lowestShift, highestShift);
    // At either end of the range the clamp gives back the current shift, and nothing needs
    // redrawing.
    if (shift == octaveShift)
        return;
    octaveShift = shift;
    showTypedOctave();
    // The letters move to other keys, and the caption names the new note of the A key. Notes
    // already held keep sounding at their old pitch.
    keys.repaint();
    repaint();
}

} // namespace kelto::morva
