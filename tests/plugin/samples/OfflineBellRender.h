// The bell sampler example as a host restores it, and the first block a host renders with a note
// sent at once: the plug-in state from the committed patch file, and that block's peak.
#pragma once

#include "plugin/PatchFile.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace samples_test
{

inline constexpr const char* bellSamplerExample = "examples/18-struck-bell-sampler.kmmpatch";

// The plug-in state bytes of the example: its patch file without the header.
inline juce::MemoryBlock bellSamplerState()
{
    const char* source = std::getenv("MORVA_SOURCE_DIR");
    EXPECT_NE(source, nullptr) << "ctest names the source tree";
    juce::MemoryBlock file;
    if (source == nullptr || !juce::File(source).getChildFile(bellSamplerExample).loadFileAsData(file)
        || file.getSize() <= kelto::morva::patchFileHeaderSize)
        return {};
    return juce::MemoryBlock(static_cast<const char*>(file.getData()) + kelto::morva::patchFileHeaderSize,
                             file.getSize() - kelto::morva::patchFileHeaderSize);
}

// Renders one stereo block with middle C struck at its first sample; the peak of both channels,
// or NaN when a sample is not finite.
inline float firstBlockPeakWithNote(juce::AudioProcessor& processor, int blockSize)
{
    juce::AudioBuffer<float> buffer(2, blockSize);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 1.0f), 0);
    processor.processBlock(buffer, midi);
    float peak = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < blockSize; ++i)
        {
            const float s = buffer.getSample(c, i);
            if (!std::isfinite(s))
                return std::numeric_limits<float>::quiet_NaN();
            peak = std::max(peak, std::abs(s));
        }
    return peak;
}

} // namespace samples_test
