// Decoding a sample file's bytes in memory with JUCE's reader for a known container, checked
// against the reader limits (channels, rate, frames, and frames the bytes can really hold).
// Runs only inside the decoder process.
#pragma once

#include "plugin/SampleDecoderProtocol.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <cstdint>

namespace kelto::morva
{

struct DecodedFrames
{
    std::uint32_t failure = 0; // 0, or a failure number 3..7 or 12
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
};

DecodedFrames decodeFromMemory(const void* data, std::size_t size, SampleContainer container);

} // namespace kelto::morva
