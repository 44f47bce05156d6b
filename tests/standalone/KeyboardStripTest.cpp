// The Standalone's keyboard strip: the computer keys and their notes, Z and X, keys typed into a
// text field or with a modifier that never play, releases, and a typed note reaching the engine
// through the MIDI collector that a hardware keyboard's notes go through.
#include "standalone/KeyboardStrip.h"

#include "canvas/ModulePanel.h"
#include "editor/MorvaEditor.h"
#include "plugin/MorvaProcessor.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <vector>

using namespace kelto::morva;

namespace
{
// Takes the place a MidiMessageCollector has in the engine test, as both are
// juce::MidiKeyboardState listeners, and keeps note numbers in order of arrival so that a test can
// compare whole sequences.
struct NoteRecorder : juce::MidiKeyboardState::Listener
{
    std::vector<int> ons, offs;
    std::vector<float> velocities;
    void handleNoteOn(juce::MidiKeyboardState*, int, int note, float velocity) override
    {
        ons.push_back(note);
        velocities.push_back(velocity);
    }
    void handleNoteOff(juce::MidiKeyboardState*, int, int note, float) override { offs.push_back(note); }
};

// Types each character of keys as a press without modifiers, with nothing focused.
void type(KeyboardStrip& strip, const char* keys)
{
    // The character is both key code and text, so "ASDF" arrives as capitals with no Shift
    // modifier set. The result of playKeyPress is dropped; callers judge by what the listener
    // recorded.
    for (const char* c = keys; *c != 0; ++c)
        strip.playKeyPress(juce::KeyPress(*c, {}, static_cast<juce::juce_wchar>(*c)), nullptr);
}
} // namespace

TEST(KeyboardStrip, ComputerKeysPlayTheirNotesAndZAndXShiftTheOctave)
{
    struct Case
    {
        const char* keys;
        std::vector<int> notes;
    };
    // The octave starts with A on 60 and each Z or X moves it by 12. Five Z reach 0 and the other
    // four change nothing. P lies 15 above A, so the top octave starts at 108 (108 + 15 = 123);
    // one more would put P at 135, past MIDI's 127.
    const Case cases[] = {
        { "asdfghjk", { 60, 62, 64, 65, 67, 69, 71, 72 } },
        { "wetyuop", { 61, 63, 66, 68, 70, 73, 75 } },
        { "ASDF", { 60, 62, 64, 65 } }, // with Shift's capitals too
        { "za", { 48 } },
        { "xxa", { 84 } },
        { "zzzzzzzzza", { 0 } },   // the lowest octave holds
        { "xxxxxxxxp", { 123 } },  // the highest octave keeps P below 128
        { "lqbn1;", {} },          // keys outside the layout
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.keys);
        NoteRecorder recorder;
        KeyboardStrip strip(recorder);
        // Every key is reported as held, so none of the notes counts as lifted while the string is
        // typed.
        strip.isKeyDown = [](int) { return true; };
        type(strip, c.keys);
        // The whole list is compared, so a note played by Z, X or a key outside the layout fails
        // too.
        EXPECT_EQ(recorder.ons, c.notes);
    }
}

TEST(KeyboardStrip, AHeldKeyPlaysOnceAndEndsItsOwnNoteWhenLiftedAfterAnOctaveShift)
{
    NoteRecorder recorder;
    KeyboardStrip strip(recorder);
    // The keys physically down, as the strip sees them: the test lifts a key by erasing it here,
    // and the strip learns of it in releaseLiftedKeys().
    std::set<int> down { 'a' };
    strip.isKeyDown = [&down](int code) { return down.count(code) != 0; };
    type(strip, "aaa"); // auto-repeat
    type(strip, "x");
    // One note from three presses, since A stays in the down set; X moves the octave without
    // sounding or retriggering the held key.
    EXPECT_EQ(recorder.ons, std::vector<int> { 60 });
    strip.releaseLiftedKeys();
    EXPECT_TRUE(recorder.offs.empty()) << "still held";
    down.clear();
    strip.releaseLiftedKeys();
    // The octave now starts at 72, yet the note ended is 60. Working out the release from the
    // current octave would leave 60 sounding.
    EXPECT_EQ(recorder.offs, std::vector<int> { 60 });
    type(strip, "a");
    EXPECT_EQ(recorder.ons.back(), 72);
    // The letters follow the shift: A now labels 72, and 60 lies below the typed octave, so it has
    // none.
    EXPECT_EQ(strip.letterOfNote(72), "A");
    EXPECT_EQ(strip.letterOfNote(60), "");
}

TEST(KeyboardStrip, TypedNotesTakeTheStripsVelocity)
{
    NoteRecorder recorder;
    KeyboardStrip strip(recorder);
    strip.velocitySlider.setValue(64.0);
    type(strip, "a");
    // Stops the test before the index below could read an empty vector.
    ASSERT_EQ(recorder.velocities.size(), 1u);
    EXPECT_NEAR(recorder.velocities[0], 64.0f / 127.0f, 1e-6f);
}

TEST(KeyboardStrip, KeysTypedIntoATextFieldOrWithAModifierNeverPlay)
{
    MorvaProcessor processor;
    MorvaEditor editor(processor);
    auto& knob = *editor.rackCanvas.panels.front()->knobs.front();
    knob.showTextBox();
    juce::TextEditor* valueBox = nullptr;
    // The slider's value box is a child Label, which has a text editor only while it is being
    // edited.
    for (auto* child : knob.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            valueBox = label->getCurrentTextEditor();
    // A null focus means that nothing is focused, which lets keys play, so going on without the
    // editor would test the opposite case.
    ASSERT_NE(valueBox, nullptr) << "the knob's value box is open for typing";

    NoteRecorder recorder;
    KeyboardStrip strip(recorder);
    const juce::KeyPress plainA('a', {}, 'a');
    EXPECT_FALSE(strip.playKeyPress(plainA, valueBox));
    EXPECT_FALSE(strip.playKeyPress(plainA, &editor.moduleBrowser.searchBox));
    EXPECT_FALSE(strip.playKeyPress(juce::KeyPress('x', {}, 'x'), valueBox));
    // Shift is left out because capitals do play. On platforms other than Apple's, JUCE's
    // commandModifier is the same flag as ctrlModifier.
    for (const auto mods : { juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier, juce::ModifierKeys::commandModifier })
        EXPECT_FALSE(strip.playKeyPress(juce::KeyPress('a', juce::ModifierKeys(mods), 'a'), nullptr));
    EXPECT_TRUE(recorder.ons.empty());
    EXPECT_EQ(strip.typedOctaveNote(), 60) << "X typed into the value box shifts nothing";

    // Any other focus (a module panel, the editor) lets the key play.
    EXPECT_TRUE(strip.playKeyPress(plainA, editor.rackCanvas.panels.front().get()));
    // A different letter from the press before, so it cannot be taken for the auto-repeat of a
    // held A.
    EXPECT_TRUE(strip.playKeyPress(juce::KeyPress('s', {}, 's'), &editor));
    EXPECT_EQ(recorder.ons, (std::vector<int> { 60, 62 }));
}

TEST(KeyboardStrip, ATypedNoteReachesTheEngineThroughTheMidiCollector)
{
    constexpr double rate = 48000.0;
    constexpr int block = 480;
    juce::MidiMessageCollector collector;
    // The collector needs the sample rate before it can turn message times into sample positions
    // within a block.
    collector.reset(rate);
    MorvaProcessor processor;
    processor.prepareToPlay(rate, block);
    KeyboardStrip strip(collector);
    strip.isKeyDown = [](int) { return true; };

    // Renders blocks as the Standalone's player does: the collector's messages, then the processor.
    const auto render = [&](int blocks) {
        std::vector<float> left;
        juce::AudioBuffer<float> buffer(2, block);
        for (int b = 0; b < blocks; ++b)
        {
            // A new buffer for each block, because the collector adds to what is there and a
            // reused one would play old notes again.
            juce::MidiBuffer midi;
            collector.removeNextBlockOfMessages(midi, block);
            buffer.clear();
            processor.processBlock(buffer, midi);
            left.insert(left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + block);
        }
        return left;
    };

    // 20 blocks of 480 samples are 0.2 s at 48 kHz. This silent stretch shows that the sound
    // measured later comes from the typed note.
    const auto before = render(20);
    EXPECT_LT(test::peak(before), 1e-4f) << "the default patch is silent without notes";
    type(strip, "a");
    const auto playing = render(50);
    EXPECT_TRUE(test::allFinite(playing));
    EXPECT_GT(test::rms(playing), 0.01) << "the typed C4 sounds";
}

namespace
{
// Finds the Label that juce::Slider uses as its text box. It throws where there is none, since a
// reference cannot be null, and gtest reports the exception as a failure.
juce::Label& velocityBox(KeyboardStrip& strip)
{
    for (auto* child : strip.velocitySlider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return *label;
    throw std::runtime_error("the velocity slider has no box");
}

// Delivers the messages a text field posts (its Return) until the box has closed its field.
void closeOnReturn(juce::Label& box)
{
    // Bounded at 200 turns of 10 ms, about two seconds, so a box that stays open fails the
    // caller's checks instead of hanging the test.
    for (int attempt = 0; attempt < 200 && box.getCurrentTextEditor() != nullptr; ++attempt)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
}
} // namespace

TEST(KeyboardStrip, AVelocityTypedIntoItsBoxAndReturnSetsTheVelocityAndLeavesTheKeysWhereTheyWere)
{
    struct Case
    {
        const char* typed;
        double velocity;
    };
    // Numbers are clamped to 1..127 and rounded to the nearest whole, so 12.7 gives 13 and not 12.
    // Text without a number must end at 100, not be read as 0 and clamped to 1.
    const Case cases[] = { { "64", 64.0 }, { "0", 1.0 }, { "500", 127.0 }, { "12.7", 13.0 }, { "loud", 100.0 }, { "", 100.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed);
        NoteRecorder recorder;
        KeyboardStrip strip(recorder);
        // The keys need a size before their lowest visible key means anything; it is read before
        // typing to show later that nothing scrolled.
        strip.setBounds(0, 0, 1200, KeyboardStrip::preferredHeight);
        const int lowestKey = strip.keys.getLowestVisibleKey();
        auto& box = velocityBox(strip);
        ASSERT_TRUE(box.isEditableOnSingleClick()) << "a click opens the box for typing";
        box.showEditor(); // as that click does
        auto* field = box.getCurrentTextEditor();
        ASSERT_NE(field, nullptr) << "the box opens for typing";
        EXPECT_TRUE(focusTakesText(field));
        field->setText(c.typed);
        // The strip has to refuse Return while the field has focus. The press is then handed to
        // the field directly, as no real key event is sent here.
        EXPECT_FALSE(strip.playKeyPress(juce::KeyPress(juce::KeyPress::returnKey), field));
        field->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        // The Return takes effect only through the message loop; reading the slider before that
        // would still find the old velocity.
        closeOnReturn(box);
        EXPECT_EQ(strip.velocitySlider.getValue(), c.velocity);
        EXPECT_NEAR(strip.noteVelocity(), static_cast<float>(c.velocity / 127.0), 1e-6f);
        EXPECT_EQ(strip.keys.getLowestVisibleKey(), lowestKey);
        EXPECT_EQ(strip.typedOctaveNote(), 60);
    }
}

TEST(KeyboardStrip, NoButtonOfTheStripTakesTheKeyboardFocus)
{
    NoteRecorder recorder;
    KeyboardStrip strip(recorder);
    strip.setBounds(0, 0, 1200, KeyboardStrip::preferredHeight);
    int buttons = 0;
    // A std::function, because the lambda calls itself to reach buttons nested at any depth, such
    // as those inside the keyboard component.
    std::function<void(juce::Component&)> visit = [&](juce::Component& parent) {
        for (auto* child : parent.getChildren())
        {
            if (dynamic_cast<juce::Button*>(child) != nullptr)
            {
                ++buttons;
                EXPECT_FALSE(child->getWantsKeyboardFocus()) << "a Return would press it";
            }
            visit(*child);
        }
    };
    visit(strip);
    // Without this count the test would also pass if the walk found no button at all.
    EXPECT_GE(buttons, 2) << "the keys' scroll buttons";
}
