// Construction of a panel's type-specific buttons and pads: captions, tooltips, colours and the
// actions they run (ModulePanelActions.cpp). Only the panel's own type is configured and shown.
#include "canvas/ModulePanel.h"

#include "editor/HostControlMenus.h"
#include "plugin/MorvaProcessor.h"

namespace kelto::morva
{

namespace
{
// Indexed by semitones above the root: entry k labels degreeButtons[k], whose state is parameter 6
// + k, so "5" at index 7 belongs to parameter 13.
constexpr std::array<const char*, 12> degreeNames { "1", "b2", "2", "b3", "3", "4", "#4", "5", "b6", "6", "b7", "7" };
// In pad order, as are grainPads, GrainCitadelPanel::buttonNames and padHostParameters: one index
// reads them together, so a pad can only be moved in all of them at once.
constexpr std::array<const char*, 6> padTooltips {
    "TIME: tap selects 1/2/4/8 s quality. Hold selects playback mode for five seconds.",
    "HOLD: freeze the recording buffer.",
    "TRIG: launch a grain / retrigger the selected playback mode.",
    "BANK: tap recalls A-D. Hold to arm saving, tap to select destination, hold again to save. Right-click for host "
    "automation.",
    "Mute input with a short fade.",
    "Mute before SPACE; the reverb tail continues.",
};
// The parameter whose host menu a right-click on the pad of the same index opens. The numbers
// don't rise with the pads: pad 3 opens 26, pad 4 opens 24.
constexpr std::array<std::uint8_t, 6> padHostParameters { 20, 22, 23, 26, 24, 25 };

// Caption, tooltip, no self-toggling, state from the parameter, on colour; then shown.
void setUpToggle(juce::Component& panel, RackButton& button, const juce::String& caption, const juce::String& tooltip,
                 float value, std::uint32_t onColour)
{
    button.setButtonText(caption);
    button.setTooltip(tooltip);
    // A click doesn't flip the button by itself, so its lit state changes only when code sets it.
    button.setClickingTogglesState(false);
    // The same cut at 0.5 as in caption(), so text and lit state agree at set-up. No notification,
    // because JUCE would pass one on like a click.
    button.setToggleState(value >= 0.5f, juce::dontSendNotification);
    button.setColour(juce::TextButton::buttonOnColourId, juce::Colour(onColour));
    panel.addAndMakeVisible(button);
}

const char* caption(float value, const char* on, const char* off) { return value >= 0.5f ? on : off; }

// Being constexpr, it can form the case labels of the switch over plain integers in
// addTypeButtons.
constexpr int typeNumber(ModuleType type) { return static_cast<int>(type); }
} // namespace

void RackCanvas::ModulePanel::addGrainCitadelPads()
{
    if (placement.type != ModuleType::grainCitadel)
        return;
    for (std::size_t i = 0; i < grainPads.size(); ++i)
    {
        auto& pad = grainPads[i];
        pad.setName(GrainCitadelPanel::buttonNames[i]);
        pad.setTooltip(padTooltips[i]);
        // The index is captured by value, as the loop variable is gone when the click comes; the
        // pad is reached again through the panel that owns it.
        pad.onClick = [this, i] { pressGrainCitadelPad(static_cast<int>(i)); };
        pad.onRightClick = [this, i] { showParameterHostControlMenu(processor, placement.id, padHostParameters[i], grainPads[i]); };
        addAndMakeVisible(pad);
    }
    // These two pads carry a second action on a long press, as their tooltips promise; their tap
    // action is the onClick set in the loop.
    grainPads[0].onLongPress = [this] { holdTimePad(); };
    grainPads[3].onLongPress = [this] { holdBankPad(); };
}

void RackCanvas::ModulePanel::addTypeButtons()
{
    // Read here only for the first look of each button. No handler captures p; they pass a
    // parameter index to toggleParameterButton instead.
    const auto& p = placement.parameters;
    switch (static_cast<int>(placement.type))
    {
        case typeNumber(ModuleType::harmonyGrid):
            for (std::size_t k = 0; k < degreeButtons.size(); ++k)
            {
                auto& b = degreeButtons[k];
                setUpToggle(*this, b, degreeNames[k], juce::String("Toggle scale degree ") + degreeNames[k], p[6 + k],
                            0xFF3D7C6D);
                // b names an element of a member array, so the captured reference stays valid
                // after the loop ends, while k is copied.
                b.onClick = [this, &b, k] { toggleParameterButton(b, static_cast<std::uint8_t>(6 + k), nullptr, nullptr, false); };
            }
            break;
        case typeNumber(ModuleType::stageMix):
            for (std::size_t c = 0; c < muteButtons.size(); ++c)
            {
                auto& b = muteButtons[c];
                const juce::String letter = juce::String::charToString(static_cast<juce::juce_wchar>('A' + c));
                // Channels take four parameters each with the mute last: A is parameter 3, B is 7,
                // C is 11.
                setUpToggle(*this, b, "MUTE " + letter, "Mute channel " + letter, p[4 * c + 3], 0xFF8E403F);
                b.onClick = [this, &b, c] { toggleParameterButton(b, static_cast<std::uint8_t>(4 * c + 3), nullptr, nullptr, false); };
            }
            break;
        case typeNumber(ModuleType::voltageCarousel):
            // The handler below passes the same pair of captions, so a changed wording has to be
            // changed in both places.
            setUpToggle(*this, runButton, caption(p[7], "RUNNING", "STOPPED"), "Start or stop the internal sequencer clock",
                        p[7], 0xFF39765A);
            runButton.onClick = [this] { toggleParameterButton(runButton, 7, "RUNNING", "STOPPED", false); };
            setUpToggle(*this, resetTimingButton, caption(p[24], "RESET: NEXT CLOCK", "RESET: IMMEDIATE"),
                        "Reset timing: immediately select the first window step, or wait for the next running clock. "
                        "In ADDRESS mode, clocked reset retriggers the addressed step. Right-click for host automation.",
                        p[24], 0xFF6B6740);
            resetTimingButton.onClick = [this] {
                toggleParameterButton(resetTimingButton, 24, "RESET: NEXT CLOCK", "RESET: IMMEDIATE", true);
            };
            resetTimingButton.onRightClick = [this] {
                showParameterHostControlMenu(processor, placement.id, 24, resetTimingButton);
            };
            // Step gates start at parameter 16: step 1 is 16 and step 8 is 23. A ninth button
            // would land on 24, the reset timing above.
            for (std::size_t k = 0; k < gateButtons.size(); ++k)
            {
                auto& b = gateButtons[k];
                setUpToggle(*this, b, caption(p[16 + k], "GATE", "REST"),
                            "Enable the gate for analog step " + juce::String(static_cast<int>(k) + 1), p[16 + k], 0xFF8A583B);
                b.onClick = [this, &b, k] { toggleParameterButton(b, static_cast<std::uint8_t>(16 + k), "GATE", "REST", false); };
            }
            break;
        case typeNumber(ModuleType::pathfinder):
            setUpToggle(*this, flowButton, caption(p[0], "FOUR > ONE", "ONE > FOUR"),
                        "Switch between one-to-four distribution and four-to-one selection", p[0], 0xFF3F7771);
            flowButton.onClick = [this] { toggleParameterButton(flowButton, 0, "FOUR > ONE", "ONE > FOUR", false); };
            break;
        case typeNumber(ModuleType::clipCell):
        case typeNumber(ModuleType::sliceHarbor):
        case typeNumber(ModuleType::hitConstellation):
            addSampleControls();
            break;
        // Types with no buttons in this switch, the grain citadel among them: its pads come from
        // addGrainCitadelPads.
        default:
            break;
    }
}

// Shared by three sample types. All get the load button; the clip cell then adds two toggles and
// leaves, while the other two go on to the slot buttons.
void RackCanvas::ModulePanel::addSampleControls()
{
    // Past the early return for the clip cell, false can only mean the slice harbor, so the slot
    // loop needs no further type check.
    const bool cells = placement.type == ModuleType::hitConstellation;
    loadSampleButton.setButtonText("LOAD SAMPLE");
    loadSampleButton.setTooltip(cells ? "Load WAV, AIFF or FLAC into the selected cell"
                                      : "Load WAV, AIFF or FLAC into sample slot 1");
    loadSampleButton.setColour(juce::TextButton::buttonColourId, juce::Colour(0xFF28363Du));
    loadSampleButton.onClick = [this] { chooseSampleFile(); };
    addAndMakeVisible(loadSampleButton);

    if (placement.type == ModuleType::clipCell)
    {
        // Parameter numbers depend on the type: loop is 4 here but 5 on the slice harbor, where 5
        // would be reverse on this one.
        addPlaybackToggle(loopButton, 4, "LOOP");
        addPlaybackToggle(reverseButton, 5, "REVERSE");
        return;
    }
    if (placement.type == ModuleType::sliceHarbor)
        addPlaybackToggle(loopButton, 5, "LOOP");
    for (std::size_t i = 0; i < slotButtons.size(); ++i)
    {
        auto& b = slotButtons[i];
        b.setTooltip(cells ? "Select sample cell " + juce::String(static_cast<int>(i) + 1)
                           : juce::String("Select slice; Shift-click toggles its direction"));
        b.setClickingTogglesState(false);
        b.setColour(juce::TextButton::buttonOnColourId, juce::Colour(cells ? 0xFF8B6750u : 0xFF3F7F89u));
        if (cells)
            b.onClick = [this, i] { selectCell(static_cast<int>(i)); };
        else
            b.onClick = [this, i] { selectSlice(static_cast<int>(i)); };
        addAndMakeVisible(b);
    }
    // Comes after the loop, when every slot button has its tooltip, colour and handler.
    if (cells)
        refreshCellButtons();
    else
        refreshSliceButtons();
}

} // namespace kelto::morva
