// The host's audio callback: translates one host block into one call of RackEngine::process.
// Audio thread only: no lock, no allocation, no wait (an offline render may wait for its samples).
#include "plugin/MidiConversion.h"
#include "plugin/MorvaProcessor.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace kelto::morva
{

namespace
{
// Calls visit(event, event) for each held event, then for each host message the rack takes (its
// offset clamped into the block), in order; false when visit stopped it.
template <class Visit>
bool visitBlockMidi(std::span<const RackMidiEvent> held, const juce::MidiBuffer& midi, int lastOffset, Visit&& visit) noexcept
{
    for (const RackMidiEvent& event : held)
        if (!visit(event, event))
            return false;
    for (const juce::MidiMessageMetadata metadata : midi)
    {
        RackMidiEvent event {};
        if (!rackMidiEventFromBytes(metadata.data, metadata.numBytes, event))
            continue;
        event.sampleOffset = std::clamp(metadata.samplePosition, 0, lastOffset);
        if (!visit(event, event))
            return false;
    }
    return true;
}
} // namespace

std::size_t MorvaProcessor::collectSampleViews() noexcept
{
    std::size_t count = 0;
    for (ModuleSamplePublication& publication : samplePublications)
    {
        const std::uint32_t id = publication.moduleId.load(std::memory_order_acquire);
        if (id == 0)
            continue;
        SampleBufferPublication& buffers = publication.buffers;
        for (std::size_t slot = 0; slot < sampleSlotCount; ++slot)
        {
            buffers.takeOver(slot);
            const std::uint64_t acknowledged = buffers.acknowledgedGeneration[slot].load(std::memory_order_acquire);
            const std::uint64_t firstValid = publication.firstValidGeneration[slot].load(std::memory_order_acquire);
            if (publication.moduleId.load(std::memory_order_acquire) != id)
                break;
            SamplePlaybackView view {};
            const DecodedSampleAsset* asset = buffers.audioBuffer[slot];
            if (acknowledged >= firstValid && asset != nullptr && asset->buffer.getNumChannels() >= 1
                && asset->buffer.getNumSamples() >= 2)
            {
                view.channel0 = asset->buffer.getReadPointer(0);
                view.channel1 = asset->buffer.getNumChannels() >= 2 ? asset->buffer.getReadPointer(1) : view.channel0;
                view.frames = static_cast<std::uint64_t>(asset->buffer.getNumSamples());
                view.sampleRate = asset->sampleRate;
                view.generation = buffers.acknowledgedGeneration[slot].load(std::memory_order_acquire);
                view.channels = static_cast<std::uint8_t>(std::min(asset->buffer.getNumChannels(), 2));
            }
            SamplePlaybackUpdate& update = sampleUpdates[count++];
            update.moduleId = id;
            update.sampleSlot = static_cast<std::uint8_t>(slot);
            update.view = view;
        }
    }
    return count;
}

void MorvaProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    const int numSamples = std::max(buffer.getNumSamples(), 0);
    const int channels = buffer.getNumChannels();

    const int inputs = std::min(getTotalNumInputChannels(), channels);
    const float* inLeft = inputs >= 1 ? buffer.getReadPointer(0) : nullptr;
    const float* inRight = inputs >= 2 ? buffer.getReadPointer(1) : inLeft;

    bool transportSet = false;
    if (juce::AudioPlayHead* head = getPlayHead())
        if (const auto position = head->getPosition())
        {
            double bpm = position->getBpm().orFallback(120.0);
            if (!std::isfinite(bpm))
                bpm = 120.0;
            engine->setHostTransport(bpm, position->getIsPlaying(), position->getPpqPosition().orFallback(0.0), true);
            transportSet = true;
        }
    if (!transportSet)
        engine->setHostTransport(120.0, false, 0.0, false);

    // Events of blocks without samples wait in heldMidiEvents for the next block that has samples;
    // those blocks add to them in place.
    const bool hasSamples = numSamples > 0;
    RackMidiEvent* events = hasSamples ? midiEvents.data() : heldMidiEvents.data();
    std::size_t first = 0;
    if (hasSamples && resetRequested.exchange(false, std::memory_order_acq_rel))
        midiEvents[first++] = RackMidiEvent { 0, static_cast<std::uint8_t>(RackMidiEventKind::AllNotesOff), 0, 0.0f, 0 };
    const std::span<const RackMidiEvent> held(heldMidiEvents.data(), heldMidiEventCount);
    const int lastOffset = std::max(numSamples, 1) - 1;
    std::size_t count = hasSamples ? first : held.size();
    const auto append = [&](const RackMidiEvent& event, const RackMidiEvent&) {
        if (count == maxBlockMidiEvents)
            return false;
        events[count++] = event;
        return true;
    };
    if (!visitBlockMidi(hasSamples ? held : std::span<const RackMidiEvent>(), midi, lastOffset, append))
    {
        // More than fit: choose among the held events and the block's.
        count = first;
        midiFlood.choose(
            maxBlockMidiEvents - first, [&](auto&& visit) { return visitBlockMidi(held, midi, lastOffset, visit); },
            [&](const RackMidiEvent& event) { events[count++] = event; });
    }
    heldMidiEventCount = hasSamples ? 0 : count;
    if (!hasSamples)
        count = 0;
    lastMidiEventCount = count;

    const int outputs = std::min(getTotalNumOutputChannels(), channels);
    float* outLeft = outputs >= 1 ? buffer.getWritePointer(0) : nullptr;
    float* outRight = outputs >= 2 ? buffer.getWritePointer(1) : nullptr;

    // An offline render plays a restored patch's samples from its first block: the host does not
    // run in real time, so this one wait is allowed.
    if (isNonRealtime() && savedSamplesPending.load(std::memory_order_acquire))
        awaitSavedSampleDecodes();
    // The sample buffers are read only between the two counts.
    audioBlockGate.fetch_add(1, std::memory_order_seq_cst);
    const std::size_t updates = collectSampleViews();

    engine->process(outLeft, outRight, numSamples, std::span<const RackMidiEvent>(midiEvents.data(), count),
                    &hostControlValues, std::span<const SamplePlaybackUpdate>(sampleUpdates.data(), updates), inLeft,
                    inRight);
    audioBlockGate.fetch_add(1, std::memory_order_release);

    if (channels > outputs && !buffer.hasBeenCleared())
        for (int channel = std::max(outputs, 0); channel < channels; ++channel)
        {
            float* samples = buffer.getWritePointer(channel);
            for (int i = 0; i < numSamples; ++i)
                samples[i] = 0.0f;
        }

    RenderedBlockListener* listener = renderedBlockListener.load(std::memory_order_acquire);
    if (listener != nullptr && outLeft != nullptr && numSamples > 0)
        listener->blockRendered(outLeft, outRight != nullptr ? outRight : outLeft, numSamples);
}

} // namespace kelto::morva
