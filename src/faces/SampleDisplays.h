// The sample overview of the sample players (CLIP CELL, SLICE HARBOR, HIT CONSTELLATION) and the
// four function curves of CURVE ATELIER. Message thread only.
#pragma once

#include "canvas/ModulePanel.h"
#include "engine/OutputReading.h"
#include "plugin/DecodedSampleAsset.h"

#include <array>
#include <optional>

namespace kelto::morva
{

using SampleOverview = std::array<DecodedSampleAsset::OverviewBucket, 512>;

// Copies the overview of the panel's shown sample slot under the processor's sample-publication
// mutex; no value when the first publication of the module has no asset in that slot.
std::optional<SampleOverview> copySampleOverview(RackCanvas::ModulePanel& panel, std::size_t slot);

// The sample slot a panel shows: HIT CONSTELLATION its selected cell, every other type slot 0.
std::size_t shownSampleSlot(const RackCanvas::ModulePanel& panel) noexcept;

// Draws nothing when the sample display rectangle is empty.
void paintSampleOverview(RackCanvas::ModulePanel& panel, juce::Graphics& g);
// CURVE ATELIER only.
void paintFunctionDisplays(RackCanvas::ModulePanel& panel, juce::Graphics& g);

// "A BASE  1 s    IDLE" or "... 2.50 V".
juce::String functionCaption(int curve, float timeSeconds, const OutputReading& reading);

} // namespace kelto::morva
