// The samples the example patches play, synthesized here: each a mono 16-bit 48 kHz WAV whose
// bytes depend only on this code (additions and multiplications of doubles, no library maths), and
// the relative reference by which a patch names it inside the installed examples folder.
#pragma once

#include "plugin/patch/PatchSnapshot.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace kelto::morva::examples
{

struct ExampleSample
{
    std::string_view location;       // inside the examples folder, "samples/<name>.wav"
    std::vector<std::uint8_t> bytes; // the whole WAV file
};

// A struck bell at middle C, about 1.5 s.
ExampleSample struckBellSample();

// All samples the examples use, in location order.
std::vector<ExampleSample> exampleSamples();

// The managed reference naming the sample, with its content hash, name, frames, rate and channels.
SampleAssetReference exampleSampleReference(const ExampleSample& sample);

} // namespace kelto::morva::examples
