/*
 * Keeps a host parameter's value as float bits in the low half of a 64-bit word and a write count
 * in the high half, so both change in one atomic step. setValue publishes the word and then raises
 * the change counter; getValue unpacks the low half.
 */
#include "plugin/HostControlParameter.h"

#include "dsp/ClampLanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelto::morva
{

float hostWordValue(std::uint64_t word) noexcept
{
    const auto bits = static_cast<std::uint32_t>(word);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

juce::String HostControlParameter::slotDigits(std::size_t slot)
{
    // Slot 0 gives 01 and slot 63 gives 64. The parameter IDs are built from this, and hosts tie
    // saved automation to them.
    return juce::String(static_cast<int>(slot) + 1).paddedLeft('0', 2);
}

HostControlParameter::HostControlParameter(std::size_t slot, HostControlValues::Slot& slotRef,
                                           std::atomic<std::uint64_t>& counter, float defaultValueToUse)
    : juce::AudioProcessorParameterWithID(juce::ParameterID("morva.control." + slotDigits(slot), 1),
                                          "Rack Control " + slotDigits(slot),
                                          juce::AudioProcessorParameterWithIDAttributes()
                                              .withLabel("%")
                                              .withCategory(juce::AudioProcessorParameter::genericParameter)
                                              .withAutomatable(true)
                                              .withMeta(false)),
      valueSlot(&slotRef),
      changeCounter(&counter),
      defaultValue(defaultValueToUse)
{
}

float HostControlParameter::getValue() const
{
    return hostWordValue(valueSlot->word.load(std::memory_order_acquire));
}

void HostControlParameter::setValue(float newValue)
{
    if (!std::isfinite(newValue))
        return;
    const float value = fast::clampLanes(newValue, 0.0f, 1.0f);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    std::uint64_t observed = valueSlot->word.load(std::memory_order_relaxed);
    for (;;)
    {
        // The count returns to 0 after 0xFFFFFFFF. Writing an equal value still changes the word.
        const std::uint64_t count = ((observed >> 32) + 1) & 0xFFFFFFFFu;
        const std::uint64_t next = (count << 32) | bits;
        // On failure observed receives the word now stored, so racing writers each add their own
        // count.
        if (valueSlot->word.compare_exchange_weak(observed, next, std::memory_order_release, std::memory_order_relaxed))
            break;
    }
    // Raised after the word is stored, so a reader that acquires the new count also sees the word.
    changeCounter->fetch_add(1, std::memory_order_release);
}

juce::String HostControlParameter::getText(float value, int maximumStringLength) const
{
    if (maximumStringLength < 1)
        return {};
    const float percent = fast::clampFiniteLanes(value, 0.0f, 1.0f) * 100.0f;
    return juce::String(percent, 2).substring(0, maximumStringLength);
}

float HostControlParameter::getValueForText(const juce::String& text) const
{
    // "50" gives 0.5, "150" is held at 1, and text without a leading number reads as 0.
    return fast::clampFiniteLanes(static_cast<float>(text.getDoubleValue()) * 0.01f, 0.0f, 1.0f);
}

} // namespace kelto::morva
