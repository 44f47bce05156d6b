// One of the 64 host-automatable rack controls. Its value lives in a lock-free slot of
// HostControlValues shared with the engine; getValue and setValue are safe on any thread.
#pragma once

#include "engine/HostControlValues.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

namespace kelto::morva
{

class HostControlParameter : public juce::AudioProcessorParameterWithID
{
public:
    // slot 0..63: id "morva.control.NN", name "Rack Control NN", label "%".
    HostControlParameter(std::size_t slot, HostControlValues::Slot& valueSlot,
                         std::atomic<std::uint64_t>& changeCounter, float defaultValue);

    float getValue() const override;
    // Non-finite values are ignored; others are clamped to 0..1 and stored with a new write count.
    void setValue(float newValue) override;
    float getDefaultValue() const override { return defaultValue; }
    juce::String getText(float value, int maximumStringLength) const override;
    float getValueForText(const juce::String& text) const override;

    static juce::String slotDigits(std::size_t slot);

private:
    HostControlValues::Slot* valueSlot;
    std::atomic<std::uint64_t>* changeCounter;
    float defaultValue;
};

// The float in the low half of a host value word.
float hostWordValue(std::uint64_t word) noexcept;

} // namespace kelto::morva
