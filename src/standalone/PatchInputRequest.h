// The Standalone opens an audio input when the patch asks for one: while no input is open, a patch
// that holds a HOST INLET (the rack's audio input) has the current device open its default input,
// which opens muted as every input does (the window then shows its feedback banner). It asks once
// each time a patch comes to hold one, so that an input the user closes stays closed. Message
// thread only; it looks twice a second.
#pragma once

#include "plugin/patch/PatchSnapshot.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

namespace kelto::morva
{

bool patchHasAudioInput(const PatchSnapshot& patch);

class PatchInputRequest : private juce::Timer
{
public:
    // wantsInput: whether the patch now holds a HOST INLET.
    PatchInputRequest(juce::AudioDeviceManager& devices, std::function<bool()> wantsInput);
    ~PatchInputRequest() override;

    // Looks now (the timer calls it).
    void check();

private:
    void timerCallback() override { check(); }
    void openDefaultInput();

    juce::AudioDeviceManager& devices;
    const std::function<bool()> wantsInput;
    bool asked = false;
};

} // namespace kelto::morva
