// The Standalone's RECORD control beside the keyboard strip: RECORD starts a take of what the rack
// outputs, STOP ends it; while it records, the elapsed time and the file's name show, and a take
// that stops itself (disk full, disk too slow, its folder removed, the device's rate changed) says
// why. The end names the file and its folder, or says that nothing was kept. Message thread.
#pragma once

#include "plugin/MorvaProcessor.h"
#include "standalone/TakeRecorder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kelto::morva
{

// "Saved 0:12 as NAME in FOLDER." or, for a take that stopped itself, why and what was kept; a take
// without audio says that nothing was kept.
juce::String takeEndText(TakeRecorder::Failure why, bool rateChanged, std::int64_t frames, double sampleRate,
                         const juce::File& file);
// m:ss, h:mm:ss from an hour.
juce::String elapsedText(double seconds);

class RecordBar : public juce::Component, private juce::Timer
{
public:
    // processor: the Standalone's processor now (a reset replaces it); deviceRate: the running
    // audio device's sample rate, 0 without one.
    RecordBar(TakeRecorder& recorder, std::function<MorvaProcessor*()> processor, std::function<double()> deviceRate);
    ~RecordBar() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // RECORD or STOP, as the button does.
    void toggle();

    static constexpr int preferredWidth = 300;

    // Where takes go; the user's music folder unless a test replaces it.
    std::function<juce::File()> folder;
    juce::TextButton button;
    juce::Label status;

private:
    void timerCallback() override;
    void startTake();
    void finishTake(bool rateChanged);
    void follow(MorvaProcessor* current);

    TakeRecorder& recorder;
    std::function<MorvaProcessor*()> processor;
    std::function<double()> deviceRate;
};

} // namespace kelto::morva
