/*
 * Scales 7-bit controller values to parameter ranges and records controller traffic. Incoming
 * events are reduced to a SeenController and queued, and applied values go into one atomic word
 * per channel and controller.
 */
#include "engine/MidiLearn.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva
{

namespace
{
constexpr std::uint8_t largestControllerValue = 127;
} // namespace

float learnedParameterValue(const ParameterSpec& spec, MidiLearnScale scale, std::uint8_t value) noexcept
{
    const double lo = spec.minimum;
    const double hi = spec.maximum;
    if (!(hi > lo))
        return spec.minimum;
    const std::uint8_t v = std::min(value, largestControllerValue);
    // Gives the exact maximum without rounding. Stepped is left out because its range may not end
    // on a whole step: from 0 to 2.5 the top step is 2.
    if (v == largestControllerValue && scale != MidiLearnScale::stepped)
        return spec.maximum;
    const double x = static_cast<double>(v) / largestControllerValue;
    double result = lo;
    switch (scale)
    {
        case MidiLearnScale::logarithmic:
            result = lo > 0.0 ? lo * std::pow(hi / lo, x) : lo + (hi - lo) * x;
            break;
        case MidiLearnScale::stepped:
        {
            // Each of the range's whole steps takes an equal share of the 128 values.
            const double steps = std::floor(hi - lo) + 1.0;
            // A range of 0 to 3 has four steps, so values 0 to 31 give 0, 32 to 63 give 1, and 96
            // to 127 give 3.
            result = lo + std::min(std::floor(static_cast<double>(v) * steps / (largestControllerValue + 1.0)), steps - 1.0);
            break;
        }
        case MidiLearnScale::linear:
        default:
            result = lo + (hi - lo) * x;
            break;
    }
    return std::clamp(static_cast<float>(result), spec.minimum, spec.maximum);
}

MidiLearnScale parameterLearnScale(const ParameterSpec& spec, bool wholeSteps) noexcept
{
    if (wholeSteps)
        return MidiLearnScale::stepped;
    if (spec.logarithmic != 0 && spec.minimum > 0.0f && spec.maximum > spec.minimum)
        return MidiLearnScale::logarithmic;
    return MidiLearnScale::linear;
}

SeenController seenControllerOf(const RackMidiEvent& event) noexcept
{
    // A non-finite value counts as 0, since lround has no defined result for it. An event value of
    // 0.5 becomes 63.5 and rounds to 64.
    const float v = std::isfinite(event.value) ? std::clamp(event.value, 0.0f, 1.0f) : 0.0f;
    return SeenController { static_cast<std::uint8_t>(event.channel & 15u), static_cast<std::uint8_t>(event.number & 127u),
                            static_cast<std::uint8_t>(std::lround(v * largestControllerValue)) };
}

// The result of push is dropped, so a controller the queue refuses is simply not reported.
void MidiLearnState::saw(const SeenController& seen) noexcept { static_cast<void>(seen_.push(seen)); }

bool MidiLearnState::popSeen(SeenController& seen) noexcept { return seen_.pop(seen); }

void MidiLearnState::applied(std::uint8_t channel, std::uint8_t controller, std::uint8_t value) noexcept
{
    std::atomic<std::uint32_t>& word = appliedWords_[midiControllerKey(channel, controller)];
    // The low 8 bits hold the value and the upper 24 a write count, so repeating a value still
    // changes the word: 64 applied twice gives 320, then 576. The count wraps to 0 after 24 bits.
    // Load and store are separate steps, so two threads writing the same word could lose a count.
    const std::uint32_t count = (word.load(std::memory_order_relaxed) >> 8) + 1;
    word.store((count << 8) | value, std::memory_order_release);
}

} // namespace kelto::morva
