// The host's audio callback: translates one host block into one call of RackEngine::process.
// Audio thread only: no lock, no allocation, no wait.
#include "plugin/MidiConversion.h"
#include "plugin/MorvaProcessor.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva
{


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

    // Events of blocks without samples wait in heldMidiEvents for the next block that has samples.
    const bool hasSamples = numSamples > 0;
    RackMidiEvent* events = hasSamples ? midiEvents.data() : heldMidiEvents.data();
    std::size_t count = hasSamples ? 0 : heldMidiEventCount;
    if (hasSamples)
    {
        if (resetRequested.exchange(false, std::memory_order_acq_rel))
            midiEvents[count++] = RackMidiEvent { 0, static_cast<std::uint8_t>(RackMidiEventKind::AllNotesOff), 0, 0.0f, 0 };
        for (std::size_t i = 0; i < heldMidiEventCount && count < maxBlockMidiEvents; ++i)
        {
            midiEvents[count] = heldMidiEvents[i];
            midiEvents[count++].sampleOffset = 0;
        }
        heldMidiEventCount = 0;
    }
    const int lastOffset = std::max(numSamples, 1) - 1;
    for (const juce::MidiMessageMetadata metadata : midi)
    {
        if (count >= maxBlockMidiEvents)
            break;
        RackMidiEvent event {};
        if (!rackMidiEventFromBytes(metadata.data, metadata.numBytes, event))
            continue;
        event.sampleOffset = std::clamp(metadata.samplePosition, 0, lastOffset);
        events[count++] = event;
    }
    if (!hasSamples)
    {
        heldMidiEventCount = count;
        count = 0;
    }
    lastMidiEventCount = count;

    const int outputs = std::min(getTotalNumOutputChannels(), channels);
    float* outLeft = outputs >= 1 ? buffer.getWritePointer(0) : nullptr;
    float* outRight = outputs >= 2 ? buffer.getWritePointer(1) : nullptr;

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
}

} // namespace kelto::morva
