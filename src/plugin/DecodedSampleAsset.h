// A decoded sample file, immutable once built and shared as std::shared_ptr<const DecodedSampleAsset>
// by every slot, module and processor of the host process that names the same content read as the
// same container.
#pragma once

#include "plugin/SampleMemoryTicket.h"
#include "plugin/platform/PageMemory.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <string>

namespace kelto::morva
{

// State of one sample request, as the SAMPLE FILES panel shows it.
enum class SampleAssetState : std::uint8_t
{
    none = 0,
    loading = 1,
    ready = 2,
    missing = 3,
    differentFile = 4,
    loadFailed = 5,
};

struct DecodedSampleAsset
{
    struct OverviewBucket
    {
        float min = 0.0f;
        float max = 0.0f;
    };

    SampleMemoryTicket memory; // its bytes in the process-wide budget, given back last
    platform::PageMemory frames;     // the pages the buffer refers to, when the decoder filled it
    juce::AudioBuffer<float> buffer; // 1 or 2 channels, every sample finite
    std::array<OverviewBucket, 512> overview {}; // waveform summary for the module face
    double sampleRate = 0.0;
    std::string hash; // SHA-256 of the file's bytes
    // File name without extension of the file first decoded into this buffer. The buffer is shared
    // by every slot whose file has this content: a slot names its sample after its own file.
    std::string name;
};

} // namespace kelto::morva
