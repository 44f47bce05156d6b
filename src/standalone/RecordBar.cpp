/*
 * Runs a take from one button and a 250 ms timer. toggle starts or finishes a take according to
 * whether the recorder is open; while one runs, each tick connects the recorder to the processor
 * in use, looks for a reason to stop and refreshes the elapsed time. STOP and a take that stops
 * itself both end in finishTake, which puts the outcome into words with takeEndText and resets the
 * button.
 */
#include "standalone/RecordBar.h"

#include "editor/EditorFont.h"
#include "standalone/TakeNaming.h"

#include <cmath>

namespace kelto::morva
{

namespace
{
constexpr int refreshMs = 250;
const juce::Colour barColour(0xFF15171Au);
const juce::Colour textColour(0xFFCBBDA5u);
const juce::Colour recordingColour(0xFFD8503Cu);
} // namespace

juce::String elapsedText(double seconds)
{
    // Negative times count as 0 and fractions are cut: 59.9 reads 0:59, and 3725 seconds read
    // 1:02:05.
    const auto whole = static_cast<std::int64_t>(std::floor(std::max(seconds, 0.0)));
    const auto twoDigits = [](std::int64_t n) { return juce::String(n).paddedLeft('0', 2); };
    if (whole >= 3600)
        return juce::String(whole / 3600) + ":" + twoDigits(whole / 60 % 60) + ":" + twoDigits(whole % 60);
    return juce::String(whole / 60) + ":" + twoDigits(whole % 60);
}

juce::String takeEndText(TakeRecorder::Failure why, bool rateChanged, std::int64_t frames, double sampleRate,
                         const juce::File& file)
{
    const auto folder = file.getParentDirectory().getFullPathName();
    juce::String stopped;
    // The two removal cases return at once, as there is no file left to name. The others only set
    // the reason, and the frame count below decides whether anything was kept.
    switch (why)
    {
    case TakeRecorder::Failure::folderRemoved:
        return "Recording stopped: the folder " + folder + " was removed; nothing was kept.";
    case TakeRecorder::Failure::fileRemoved:
        return "Recording stopped: " + file.getFileName() + " was removed from " + folder + "; nothing was kept.";
    case TakeRecorder::Failure::writeFailed:
        stopped = "Recording stopped: the disk is full or the file cannot be written";
        break;
    case TakeRecorder::Failure::overflow:
        stopped = "Recording stopped: the disk did not keep up";
        break;
    case TakeRecorder::Failure::none:
        // An empty reason marks a take the user ended, which selects the "Saved" wording at the
        // end.
        stopped = rateChanged ? "Recording stopped: the device's sample rate changed" : "";
        break;
    }
    // Also keeps the division below from a zero rate; written as a negation, the test catches NaN
    // too.
    if (frames <= 0 || !(sampleRate > 0.0))
        return (stopped.isEmpty() ? juce::String("Recording stopped before any audio arrived") : stopped) + "; nothing was kept.";
    // Every second begun counts: a take that holds audio never reads as 0:00.
    const auto kept = elapsedText(std::ceil(static_cast<double>(frames) / sampleRate)) + " as " + file.getFileName() + " in "
                    + folder + ".";
    return stopped.isEmpty() ? "Saved " + kept : stopped + ". Kept " + kept;
}

RecordBar::RecordBar(TakeRecorder& takes, std::function<MorvaProcessor*()> current, std::function<double()> rate)
    : folder(takeFolder), recorder(takes), processor(std::move(current)), deviceRate(std::move(rate))
{
    setOpaque(true);
    button.setButtonText("RECORD");
    button.setTooltip("Record what the rack plays into a WAV file in your music folder");
    button.setWantsKeyboardFocus(false);
    button.onClick = [this] { toggle(); };
    addAndMakeVisible(button);
    status.setFont(editorFont(10.0f));
    status.setColour(juce::Label::textColourId, textColour);
    status.setJustificationType(juce::Justification::centredLeft);
    status.setMinimumHorizontalScale(0.6f);
    addAndMakeVisible(status);
}

RecordBar::~RecordBar() { stopTimer(); }

void RecordBar::paint(juce::Graphics& g) { g.fillAll(barColour); }

void RecordBar::resized()
{
    auto area = getLocalBounds().reduced(8, 6);
    button.setBounds(area.removeFromTop(26).removeFromLeft(80));
    status.setBounds(area.withTrimmedTop(4));
}

void RecordBar::toggle()
{
    if (recorder.isOpen())
        finishTake(false);
    else
        startTake();
}

void RecordBar::startTake()
{
    MorvaProcessor* current = processor();
    const double rate = deviceRate();
    // A rate of 0 means no running device; refusing it here also keeps the tick's division by the
    // recorder's rate valid.
    if (current == nullptr || !(rate > 0.0))
    {
        status.setText("No audio device is running: choose one under Options.", juce::dontSendNotification);
        return;
    }
    const auto title = juce::String::fromUTF8(current->model.snapshot().guide.title.c_str());
    const auto file = newTakeFile(folder(), juce::Time::getCurrentTime(), title);
    // The processor is connected before the recorder starts, so the take need not wait for the
    // first tick to receive blocks.
    follow(current);
    const auto refused = recorder.start(file, rate);
    if (refused.isNotEmpty())
    {
        status.setText(refused, juce::dontSendNotification);
        return;
    }
    button.setButtonText("STOP");
    button.setColour(juce::TextButton::buttonColourId, recordingColour);
    status.setColour(juce::Label::textColourId, recordingColour.brighter(0.4f));
    startTimer(refreshMs);
    // Shows the time and file name at once instead of after the first 250 ms.
    timerCallback();
}

void RecordBar::finishTake(bool rateChanged)
{
    stopTimer();
    // The recorder is stopped before its failure, rate and file are read, so the text describes
    // the finished take; these values must outlast stop().
    const auto frames = recorder.stop();
    status.setText(takeEndText(recorder.failure(), rateChanged, frames, recorder.sampleRate(), recorder.file()),
                   juce::dontSendNotification);
    button.setButtonText("RECORD");
    // Removing the colour lets the button fall back to the look and feel's own.
    button.removeColour(juce::TextButton::buttonColourId);
    status.setColour(juce::Label::textColourId, textColour);
}

// Blocks come from the processor that plays now.
void RecordBar::follow(MorvaProcessor* current)
{
    // Without a processor there is nothing to connect to; while a take runs, the next tick tries
    // again.
    if (current != nullptr)
        current->renderedBlockListener.store(&recorder, std::memory_order_release);
}

void RecordBar::timerCallback()
{
    // A reset replaces the processor, and the new one knows nothing of the recorder until this
    // connects it.
    follow(processor());
    const double rate = deviceRate();
    // A WAV file has one sample rate for all its frames, so a change from 48000 to 44100 ends the
    // take. A rate of 0, no device running, does not: the take stays open and can go on at the
    // same rate.
    if (recorder.failure() != TakeRecorder::Failure::none || (rate > 0.0 && rate != recorder.sampleRate()))
    {
        // True only when the recorder itself reports no failure, which leaves the rate as the
        // cause; if both happened, the failure is what the user reads.
        finishTake(recorder.failure() == TakeRecorder::Failure::none);
        return;
    }
    const double seconds = static_cast<double>(recorder.framesTaken()) / recorder.sampleRate();
    status.setText(juce::String::fromUTF8("\xe2\x97\x8f ") + elapsedText(seconds) + "  " + recorder.file().getFileName(),
                   juce::dontSendNotification);
}

} // namespace kelto::morva
