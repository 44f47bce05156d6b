/*
 * Builds the editor window, lays it out and keeps it in step with the processor by polling. The
 * constructor wires buttons and panel callbacks, then lays out, fits the rack and starts the
 * timer. Each tick first moves recorded and learned values into the model, then compares the sum
 * of two change counters with lastRevisionSum to decide whether the rack is refreshed. resized
 * divides the window from the header down and runs again whenever the help or workshop panel opens
 * or closes. Passing messages and the regular status line share one label, and statusHoldUntilMs
 * decides which of them shows.
 */
#include "editor/MorvaEditor.h"

#include "canvas/ModulePanel.h"
#include "editor/EditorFont.h"
#include "editor/MidiBindingTexts.h"
#include "editor/PatchBrowserPanel.h"
#include "plugin/MorvaProcessor.h"
#include "workshop/PatchWorkshopPanel.h"

#include <algorithm>
#include <utility>

namespace kelto::morva
{

namespace
{
// Takes n (at most what remains) from the left or right of area.
juce::Rectangle<int> takeLeft(juce::Rectangle<int>& area, int n) { return area.removeFromLeft(std::min(n, area.getWidth())); }
juce::Rectangle<int> takeRight(juce::Rectangle<int>& area, int n) { return area.removeFromRight(std::min(n, area.getWidth())); }

constexpr double statusMessageHoldMs = 5000.0;
constexpr int helpPanelWidth = 380;
} // namespace

juce::String statusLineText(const PatchSnapshot& patch)
{
    return juce::String(static_cast<int>(patch.modules.size())) + " MODULES  |  " + juce::String(static_cast<int>(patch.cables.size()))
           + " CABLES  |  " + juce::String(patch.columns) + " HP x " + juce::String(patch.rows);
}

// The caller owns the editor and deletes it, as JUCE's plug-in wrappers do.
juce::AudioProcessorEditor* MorvaProcessor::createEditor()
{
    return new MorvaEditor(*this);
}

// The viewport and the help panel take a reference to rackCanvas, so it must stay declared before
// them in the class; that order, not this list, decides which is built first.
MorvaEditor::MorvaEditor(MorvaProcessor& owner, juce::File viewPreferences)
    : juce::AudioProcessorEditor(owner), processor(owner), rackCanvas(owner), rackViewport(rackCanvas),
      helpPanel(rackCanvas),
      viewPreferencesFile(std::move(viewPreferences))
{
    setLookAndFeel(&lookAndFeel);
    setOpaque(true);
    setResizable(true, true);
    setResizeLimits(920, 620, 8192, 4320);
    // This already calls resized, at a time when workshopPanel is still null; the null test there
    // is needed for this call.
    setSize(1320, 820);

    addAndMakeVisible(moduleBrowser);
    moduleBrowser.onAddModule = [this](ModuleType type) { showStatusMessage(rackCanvas.addModuleAtFirstFreePlace(type)); };
    rackCanvas.onStatusMessage = [this](const juce::String& message) { showStatusMessage(message); };
    moduleBrowser.onShowHelp = rackCanvas.onShowHelp = [this](ModuleType type) { showModuleHelp(type); };
    helpPanel.onClose = [this] { closeModuleHelp(); };
    // Added hidden; showModuleHelp makes it visible and lays the window out again.
    addChildComponent(helpPanel);
    addAndMakeVisible(rackViewport);
    rackViewport.setScrollBarsShown(true, true);
    rackViewport.setScrollBarThickness(12);
    rackViewport.setColour(juce::ScrollBar::thumbColourId, juce::Colour(0xFF71563Bu));
    rackViewport.setColour(juce::ScrollBar::trackColourId, juce::Colour(0xFF151719u));

    addAndMakeVisible(zoomBar);
    zoomLabel.setText("RACK VIEW", juce::dontSendNotification);
    setupLabel(zoomLabel, 10.5f, true, 0xFFCBBDA5);
    zoomHintLabel.setText("Wheel: scroll  |  Shift+wheel: sideways  |  Ctrl/Cmd+wheel: zoom  |  Middle drag: pan",
                          juce::dontSendNotification);
    setupLabel(zoomHintLabel, 10.0f, false, 0xFFA99C88);
    for (auto* c : std::initializer_list<juce::Component*> { &zoomLabel, &zoomHintLabel, &zoomOutButton, &zoomResetButton,
                                                              &zoomInButton, &fitWidthButton, &knobWheelButton })
        zoomBar.addAndMakeVisible(c);
    zoomOutButton.setTooltip("Zoom out the rack (Ctrl/Cmd -)");
    zoomResetButton.setTooltip("Reset rack view to 100% (Ctrl/Cmd 0)");
    zoomInButton.setTooltip("Zoom in the rack (Ctrl/Cmd +)");
    zoomOutButton.onClick = [this] { zoomOut(); };
    zoomResetButton.onClick = [this] { zoomReset(); };
    zoomInButton.onClick = [this] { zoomIn(); };
    installRackViewActions();
    // Set before the fitRack call below, so that a zoom change made there can reach the caption.
    rackViewport.onZoomChanged = [this] { updateZoomCaption(); };

    titleLabel.setText("KELTO REDIVAD MORVA", juce::dontSendNotification);
    setupLabel(titleLabel, 19.0f, true, 0xFFF0DFC2);
    addAndMakeVisible(titleLabel);
    setupLabel(statusLabel, 10.5f, false, 0xFFA99C88);
    statusLabel.setJustificationType(juce::Justification::centredRight);
    // One snapshot serves the status line, the inspire mode and the hint text, so the three
    // describe the same patch.
    const auto snapshot = processor.patchSnapshot();
    statusLabel.setText(statusLineText(snapshot), juce::dontSendNotification);
    addAndMakeVisible(statusLabel);

    for (auto* b : { &narrowerButton, &widerButton, &removeRowButton, &addRowButton, &undoButton, &redoButton, &cablesButton,
                     &panicButton, &patchButton, &browseButton })
        addAndMakeVisible(b);
    installRackSizeActions();
    undoButton.onClick = [this] { stepHistory(true); };
    redoButton.onClick = [this] { stepHistory(false); };
    // Both start disabled and the tick sets them from the processor's histories, so an editor
    // reopened on a patch with history enables them about 83 ms later.
    undoButton.setEnabled(false);
    redoButton.setEnabled(false);

    cablesButton.setTooltip("Dim or restore patch cables without changing the patch");
    cablesButton.onClick = [this] { toggleCables(); };
    panicButton.setTooltip("Release every held MIDI voice at the next audio block");
    panicButton.setColour(juce::TextButton::buttonColourId, juce::Colour(0xFF512B2Bu));
    panicButton.setColour(juce::TextButton::textColourOffId, juce::Colour(0xFFFFD8CDu));
    // Only raises a flag; no voice is touched from the message thread.
    panicButton.onClick = [this] { processor.resetRequested.store(true, std::memory_order_release); };
    patchButton.setTooltip("Save or load a patch file, or restore the default patch");
    patchButton.onClick = [this] { showPatchMenu(); };
    browseButton.setTooltip("Browse the example patches and your own, with a picture of each rack");
    browseButton.onClick = [this] { showPatchBrowser(); };

    addAndMakeVisible(actionStrip);
    for (auto* b : { &autoPatchButton, &inspireButton, &guideButton, &workshopButton })
        actionStrip.addAndMakeVisible(b);
    autoPatchButton.setTooltip("Fill missing musical connections using the modules in this rack. Existing cables and "
                               "settings stay. Ctrl/Cmd+Shift+A. One Undo restores the routing.");
    inspireButton.setTooltip("Create a new playable inspiration rack in the selected mode. Replaces the current rack; "
                             "one Undo brings it back. Ctrl/Cmd+Shift+I.");
    guideButton.setTooltip("Read the starting signal path and three ways to explore this patch. Saved with your patch.");
    inspireButton.setColour(juce::TextButton::buttonColourId, juce::Colour(0xFF34594Bu));

    inspireModeBox.addItem("MIDI KEYBOARD", 1);
    inspireModeBox.addItem("SELF-PLAYING", 2);
    // The keyboard mode is chosen only for a patch that was inspired and is not self-playing. Any
    // other patch, including one never inspired, selects id 2.
    inspireModeBox.setSelectedId(snapshot.guide.inspired && !snapshot.guide.selfPlaying ? 1 : 2, juce::dontSendNotification);
    inspireModeBox.setTooltip("Inspire: play notes yourself, or let a scale-based eight-step sequence play immediately. "
                              "MIDI keys transpose self-playing patches.");
    actionStrip.addAndMakeVisible(inspireModeBox);

    setupLabel(hintLabel, 10.5f, false, 0xFFC8C3B3);
    hintLabel.setMinimumHorizontalScale(1.0f);
    hintLabel.setText(snapshot.guide.title.empty() ? juce::String(defaultHintText) : juce::String(snapshot.guide.title),
                      juce::dontSendNotification);
    actionStrip.addAndMakeVisible(hintLabel);
    autoPatchButton.onClick = [this] { runAutoPatch(); };
    inspireButton.onClick = [this] { runInspirePatch(); };
    guideButton.onClick = [this] { showGuide(); };

    // Held by its own type until the callbacks are set, because workshopPanel is only a
    // juce::Component pointer and does not offer them.
    auto workshop = std::make_unique<PatchWorkshopPanel>(processor);
    workshop->onHighlight = [this](std::vector<std::uint32_t> modules, std::vector<std::uint32_t> cables) {
        rackCanvas.highlightedModules = std::move(modules);
        rackCanvas.highlightedCables = std::move(cables);
        rackCanvas.repaint();
    };
    // A replaced rack no longer belongs to the file last opened, so that file is forgotten and the
    // new rack is fitted to the width. An edit within the same rack keeps both the file and the
    // zoom.
    workshop->onPatchChanged = [this](bool replaced) {
        if (replaced)
            currentPatchFile = juce::File();
        rackCanvas.refreshFromModel();
        if (replaced)
            rackViewport.fitWidth();
        // Makes the next tick see a changed sum, so that the hint text and its tooltip are renewed
        // too; the refresh above covers only the canvas.
        lastRevisionSum = 0;
    };
    workshopPanel = std::move(workshop);
    addChildComponent(*workshopPanel);
    workshopButton.setTooltip("Inspire Lab, Patch Doctor, interactive lessons, scenes and performance macros");
    workshopButton.onClick = [this] {
        // The panel's own visibility is the state here, and the button's toggle state merely
        // follows it.
        const bool show = !workshopPanel->isVisible();
        workshopPanel->setVisible(show);
        workshopButton.setToggleState(show, juce::dontSendNotification);
        if (!show)
        {
            // The highlights come from the workshop panel, and without this they would stay on the
            // rack after it closes.
            rackCanvas.highlightedModules.clear();
            rackCanvas.highlightedCables.clear();
            rackCanvas.repaint();
        }
        resized();
    };

    // Takes the present state as already shown, so the first tick refreshes only if something has
    // changed since.
    lastRevisionSum = revisionSum();
    // The layout run by setSize came before the later children and captions were set up; this one
    // places them all and gives the viewport the size that fitRack works with.
    resized();
    rackViewport.fitRack(); // both rows of the default patch show in the first window
    startTimer(83);
}

MorvaEditor::~MorvaEditor()
{
    // No tick may run while the editor is being taken apart.
    stopTimer();
    // The tick normally consumes this request, but the timer has just stopped, so it is raised and
    // consumed here. Left pending, it would wait for another editor to open.
    processor.endHostGesturesRequested.store(true, std::memory_order_release);
    processor.consumeEndHostGesturesRequest();
    // The lookAndFeel member is destroyed before the Component base that refers to it, and JUCE
    // asserts when a look-and-feel is destroyed while still in use.
    setLookAndFeel(nullptr);
}

// A step of either counter changes the sum, for example 10 + 4 to 10 + 5, so one stored number
// covers both. This holds as long as neither counter runs backwards.
std::uint64_t MorvaEditor::revisionSum() const
{
    return processor.model.revision.load(std::memory_order_acquire)
           + processor.hostControlChangeCounter.load(std::memory_order_acquire);
}

void MorvaEditor::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    {
        // Where the rack shows, its canvas covers every pixel with its own opaque wood (a pixel in
        // from its edges, which may fall between pixels when zoomed): the background stays off it.
        const juce::Graphics::ScopedSaveState saved(g);
        // If the canvas or the view around it is hidden, nothing is excluded and the gradient
        // covers the whole window; this component is opaque and has to fill each pixel its
        // children leave open.
        if (const auto* view = rackViewport.getViewedComponent();
            view != nullptr && view->isVisible() && rackViewport.isVisible() && rackCanvas.isVisible())
            g.excludeClipRegion(getLocalArea(&rackCanvas, rackCanvas.getLocalBounds())
                                    .getIntersection(getLocalArea(view, rackViewport.getViewArea()))
                                    .reduced(1));
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xFF222527u), 0.0f, 0.0f, juce::Colour(0xFF111315u), 0.0f,
                                               static_cast<float>(h), false));
        g.fillAll();
    }
    if (w >= 1)
    {
        g.setColour(juce::Colour(0xFF6F5134u));
        // The line lies in the header's last pixel row: 85 of 86, or 53 of 54. The 1300 limit and
        // both heights must agree with those in resized.
        g.fillRect(0, w < 1300 ? 85 : 53, w, 1);
    }
}

// Heights are handed out from the top and each is cut to what remains, so a window that is too
// small gives empty areas rather than negative ones. The workshop takes its band from the bottom
// before the browser, rack and help share the rest.
void MorvaEditor::resized()
{
    const int W = getWidth();
    const int H = getHeight();
    // With the margins of 14 taken off, the tall header leaves 72 for two rows of 28 and 32 with a
    // gap of 5, and the low one leaves 40 for a single row.
    const int header = W < 1300 ? std::min(H, 86) : std::min(H, 54);
    juce::Rectangle<int> inner(10, 7, std::max(W - 20, 0), std::max(header - 14, 0));

    if (W >= 1300)
    {
        auto row = inner;
        titleLabel.setBounds(takeLeft(row, 270));
        // Laid from the right edge inwards, so the first entry ends up rightmost; a null component
        // is a gap. The pieces add up to 1002, which with the title's 270 makes 1272 of the 1280
        // available at a width of 1300. A wider or added button therefore needs a higher limit.
        const std::pair<juce::Component*, int> pieces[] = {
            { &statusLabel, 130 }, { nullptr, 8 },      { &browseButton, 74 },    { nullptr, 6 },
            { &patchButton, 118 }, { nullptr, 6 },
            { &panicButton, 64 },  { nullptr, 6 },      { &cablesButton, 96 },    { nullptr, 6 },
            { &addRowButton, 72 }, { nullptr, 4 },      { &removeRowButton, 72 }, { nullptr, 6 },
            { &widerButton, 78 },  { nullptr, 4 },      { &narrowerButton, 78 },  { nullptr, 6 },
            { &redoButton, 82 },   { nullptr, 4 },      { &undoButton, 82 },
        };
        for (const auto& [component, n] : pieces)
        {
            const auto piece = takeRight(row, n);
            if (component != nullptr)
                component->setBounds(piece);
        }
    }
    else
    {
        auto rest = inner;
        auto first = rest.removeFromTop(std::min(rest.getHeight(), 28));
        titleLabel.setBounds(takeLeft(first, 270));
        statusLabel.setBounds(first);
        rest.removeFromTop(std::min(rest.getHeight(), 5));
        auto second = rest.removeFromTop(std::min(rest.getHeight(), 32));
        // Laid from the left, in reading order. The pieces add up to 861, which fits the 900
        // available at the smallest width of 920.
        const std::pair<juce::Component*, int> pieces[] = {
            { &undoButton, 82 },      { nullptr, 5 }, { &redoButton, 82 },   { nullptr, 5 }, { &narrowerButton, 78 },
            { nullptr, 5 },           { &widerButton, 78 }, { nullptr, 5 },  { &removeRowButton, 72 }, { nullptr, 5 },
            { &addRowButton, 72 },    { nullptr, 5 }, { &cablesButton, 96 }, { nullptr, 5 }, { &panicButton, 64 },
            { nullptr, 5 },           { &patchButton, 118 }, { nullptr, 5 }, { &browseButton, 74 },
        };
        for (const auto& [component, n] : pieces)
        {
            const auto piece = takeLeft(second, n);
            if (component != nullptr)
                component->setBounds(piece);
        }
    }

    const int stripHeight = std::min(H - header, 44);
    actionStrip.setBounds(0, header, W, stripHeight);
    {
        juce::Rectangle<int> area(10, 6, std::max(W - 20, 0), std::max(stripHeight - 12, 0));
        // These take 602 in all and the hint gets the rest: 298 at a window width of 920, 698 at
        // 1320.
        const std::pair<juce::Component*, int> pieces[] = {
            { &autoPatchButton, 108 }, { nullptr, 8 }, { &inspireButton, 120 }, { nullptr, 8 }, { &inspireModeBox, 154 },
            { nullptr, 8 },            { &guideButton, 66 }, { nullptr, 10 },   { &workshopButton, 112 }, { nullptr, 8 },
        };
        for (const auto& [component, n] : pieces)
        {
            const auto piece = takeLeft(area, n);
            if (component != nullptr)
                component->setBounds(piece);
        }
        hintLabel.setBounds(area);
    }

    const int top = header + stripHeight;
    int rest = H - top;
    if (workshopPanel != nullptr && workshopPanel->isVisible())
    {
        // Half the window but no more than 410: a height of 820 gives 410 and one of 620 gives
        // 310, which is also the fixed height below that. The cut to rest keeps the band under the
        // action strip.
        const int height = std::min(H < 620 ? 310 : std::min(H / 2, 410), rest);
        rest -= height;
        workshopPanel->setBounds(0, top + rest, W, height);
    }

    moduleBrowser.setBounds(0, top, std::min(W, 244), rest);
    const int L = moduleBrowser.getWidth();
    int R = W;
    if (helpPanel.isVisible())
    {
        // The help takes its width from the rack, not from the browser. At a window width of 1320
        // the rack then runs from 244 to 940; at 920 it keeps 296.
        R -= std::min(W - L, helpPanelWidth);
        helpPanel.setBounds(R, top, W - R, rest);
    }
    const int zoomHeight = std::min(rest, 36);
    zoomBar.setBounds(L, top, R - L, zoomHeight);
    {
        juce::Rectangle<int> area(8, 4, std::max(zoomBar.getWidth() - 16, 0), std::max(zoomHeight - 8, 0));
        // The full row needs 484. In a narrower bar the pieces at the end shrink, down to no
        // width, instead of running over the edge.
        const std::pair<juce::Component*, int> pieces[] = {
            { &zoomLabel, 84 }, { &zoomOutButton, 36 }, { nullptr, 6 },          { &zoomResetButton, 64 },
            { nullptr, 6 },     { &zoomInButton, 36 },  { nullptr, 12 },         { &fitWidthButton, 96 },
            { nullptr, 12 },    { &knobWheelButton, 120 }, { nullptr, 12 },
        };
        for (const auto& [component, n] : pieces)
        {
            const auto piece = takeLeft(area, n);
            if (component != nullptr)
                component->setBounds(piece);
        }
        zoomHintLabel.setBounds(area);
    }
    rackViewport.setBounds(L, top + zoomHeight, R - L, rest - zoomHeight);
    // Lets an open patch browser follow the window's new size.
    placePatchBrowser();
}

// The order matters: whatever writes to the model comes before the revision check, so that its
// changes show in the same tick, and the status line comes last.
void MorvaEditor::timerCallback()
{
    processor.consumeEndHostGesturesRequest();

    // The engine may be null. The loop empties the queue, so several steps recorded between two
    // ticks all reach the model now.
    if (processor.engine != nullptr)
    {
        RecordedSequencerEvent event {};
        while (processor.engine->popRecordedSequencerEvent(event))
            processor.model.setSequencerStepInPattern(event.moduleId, event.pattern, event.track, event.step, event.sequencerStep);
    }

    {
        // The mutex is held for this one call, and the block releases it before the work that
        // follows.
        std::scoped_lock lock(processor.samplePublicationMutex);
        processor.serviceSampleAssetPublicationsLocked();
    }

    // Recorded grain banks and controller values first (the host hears of the Rack Controls they
    // moved), then a waiting MIDI learn: the refresh below shows them all.
    processor.captureGrainBanks();
    processor.foldLearnedValues();
    processor.announceHostValues();
    // Kept until after the refresh, where its outcome is put into words from a fresh snapshot of
    // the patch.
    const auto learned = processor.serviceMidiLearn();

    // Runs a pending asynchronous update of the processor now instead of on a later turn of the
    // message loop, so its effects come before the revision check. JUCE allows this call on the
    // message thread only.
    if (juce::MessageManager::existsAndIsCurrentThread())
        processor.handleUpdateNowIfNeeded();

    const auto sum = revisionSum();
    if (sum != lastRevisionSum)
    {
        // Stores the value that was compared, not a second reading: a change arriving during the
        // refresh then gives a different sum at the next tick and is not lost.
        lastRevisionSum = sum;
        rackCanvas.refreshFromModel();
        const auto guide = processor.patchSnapshot().guide;
        hintLabel.setText(guide.title.empty() ? juce::String(defaultHintText) : juce::String(guide.title),
                          juce::dontSendNotification);
        hintLabel.setTooltip(juce::String(guide.route));
    }

    // Stands outside the revision test and so runs at each tick, whether or not a counter has
    // moved.
    rackCanvas.repaintChangedReadings();

    // Comes before the hold test below, so the message sets its hold time first and is not
    // overwritten in the same tick.
    if (learned)
        showStatusMessage(midiLearnOutcomeText(processor.patchSnapshot(), *learned));

    const auto snapshot = processor.patchSnapshot();
    // While a message is held the label is left alone: one shown at 12000 ms stays until 17000.
    // After that an armed MIDI learn shows its waiting text in place of the patch's figures, for
    // as long as it stays armed.
    if (juce::Time::getMillisecondCounterHiRes() >= statusHoldUntilMs)
    {
        const auto learning = processor.armedMidiLearnTarget();
        statusLabel.setText(learning ? midiLearnWaitingText(snapshot, *learning) : statusLineText(snapshot),
                            juce::dontSendNotification);
    }

    undoButton.setEnabled(!processor.undoHistory.empty());
    redoButton.setEnabled(!processor.redoHistory.empty());

    // The pointer is polled here rather than followed by mouse events, so the help changes at most
    // about one tick late.
    if (helpPanel.isVisible())
        helpPanel.followPointer(juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse());
}

void MorvaEditor::showModuleHelp(ModuleType type)
{
    // Laid out first, so that the text is laid out once, to the panel's width.
    if (!helpPanel.isVisible())
    {
        helpPanel.setVisible(true);
        resized();
    }
    helpPanel.showModule(type);
}

// Hiding the panel also ends the pointer polling in the tick, and the new layout returns its width
// to the rack.
void MorvaEditor::closeModuleHelp()
{
    helpPanel.setVisible(false);
    resized();
}

// A newer message replaces the one showing and starts the hold time again; messages are not
// queued.
void MorvaEditor::showStatusMessage(const juce::String& message)
{
    statusLabel.setText(message, juce::dontSendNotification);
    statusHoldUntilMs = juce::Time::getMillisecondCounterHiRes() + statusMessageHoldMs;
}

// ---- View controls ----

void MorvaEditor::zoomIn()
{
    rackViewport.setZoom(zoomStepUp(rackViewport.getZoom()),
                         { rackViewport.getMaximumVisibleWidth() / 2, rackViewport.getMaximumVisibleHeight() / 2 });
}

void MorvaEditor::zoomOut()
{
    rackViewport.setZoom(zoomStepDown(rackViewport.getZoom()),
                         { rackViewport.getMaximumVisibleWidth() / 2, rackViewport.getMaximumVisibleHeight() / 2 });
}

void MorvaEditor::zoomReset()
{
    rackViewport.setZoom(1.0f, { rackViewport.getMaximumVisibleWidth() / 2, rackViewport.getMaximumVisibleHeight() / 2 });
}

// Called through the viewport's onZoomChanged, so the caption and the buttons follow a zoom from
// whatever source. A zoom of 0.75 reads "75%".
void MorvaEditor::updateZoomCaption()
{
    const float zoom = rackViewport.getZoom();
    const auto caption = juce::String(juce::roundToInt(zoom * 100.0f)) + "%";
    if (zoomResetButton.getButtonText() != caption)
        zoomResetButton.setButtonText(caption);
    // The margin counts a zoom within rounding of a limit as being at it, so a button is disabled
    // there although the floats may not be exactly equal.
    zoomOutButton.setEnabled(zoom > minimumRackZoom + zoomMargin);
    zoomInButton.setEnabled(zoom < maximumRackZoom - zoomMargin);
}

// The editor's flag leads and the canvas's copy is set from it. Only the view changes, so no undo
// step is made.
void MorvaEditor::toggleCables()
{
    cablesDimmed = !cablesDimmed;
    const juce::String caption = cablesDimmed ? "CABLES DIM" : "CABLES FULL";
    if (cablesButton.getButtonText() != caption)
        cablesButton.setButtonText(caption);
    if (rackCanvas.cablesDimmed != cablesDimmed)
    {
        rackCanvas.cablesDimmed = cablesDimmed;
        rackCanvas.repaint();
    }
}

// Refreshes at once instead of waiting for the tick, and only when the processor reports that a
// step was taken.
void MorvaEditor::stepHistory(bool undo)
{
    if (undo ? processor.undoProjectEdit() : processor.redoProjectEdit())
        rackCanvas.refreshFromModel();
}

// Returns true for a key it has used; false lets JUCE offer the key further up. Escape does one
// thing at a time: with a MIDI learn armed and the help open, the first press cancels the learn
// and the second closes the help.
bool MorvaEditor::keyPressed(const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey && processor.armedMidiLearnTarget())
    {
        processor.cancelMidiLearn();
        showStatusMessage(midiLearnCancelledText);
        return true;
    }
    if (key == juce::KeyPress::escapeKey && helpPanel.isVisible())
    {
        closeModuleHelp();
        return true;
    }
    // The command modifier is Ctrl on Windows and Linux and Cmd on macOS.
    const auto mods = key.getModifiers();
    if (!mods.isCommandDown())
        return false;
    if (mods.isShiftDown() && !mods.isAltDown())
    {
        const auto code = key.getKeyCode();
        // Both cases are accepted, as the key code of a letter may come in either.
        if (code == 'A' || code == 'a')
        {
            runAutoPatch();
            return true;
        }
        if (code == 'I' || code == 'i')
        {
            runInspirePatch();
            return true;
        }
    }
    // Other shifted keys reach this point on purpose, as "+" needs Shift on many layouts. Alt is
    // turned away because AltGr arrives on Windows as Ctrl with Alt, and typing a character with
    // it should not zoom.
    if (mods.isAltDown())
        return false;
    const auto code = key.getKeyCode();
    // "=" shares a key with "+" on US layouts, so zooming in works there without Shift.
    if (code == '+' || code == '=' || code == juce::KeyPress::numberPadAdd)
        zoomIn();
    else if (code == '-' || code == juce::KeyPress::numberPadSubtract)
        zoomOut();
    else if (code == '0')
        zoomReset();
    else
        return false;
    return true;
}

} // namespace kelto::morva
