// The filter response monitor's parts shared by its plot and its readouts: the curve colours, the
// texts of the summary rows, output readouts and analysis column, and the drawing steps that the
// panel's monitor runs in order. Also the two base fields of a filter panel. Message thread only.
#pragma once

#include "engine/OutputReading.h"
#include "engine/catalog/ModuleCatalog.h"
#include "monitors/FilterResponseModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <optional>
#include <span>

namespace kelto::morva
{

class RackEngine;

// Curve colours 0..3, also the colours of the output readouts.
inline constexpr std::array<juce::uint32, 4> filterResponseCurveColours { 0xff8ed8b4, 0xffe6c178, 0xff87cde5, 0xffd5a2e8 };

// Two short texts of a filter panel's base settings ("RES 25%", "DRIVE 15%"); no value for any
// type that is not one of the seven filters.
std::optional<std::array<juce::String, 2>> filterBaseMonitorFields(ModuleType type, std::span<const float> parameters);

// The summary rows (4 for the cascade and the ladder, else 5); unused rows are empty.
struct FilterSummaryRows
{
    std::array<juce::String, 5> rows;
    int count = 0;
};
FilterSummaryRows filterSummaryRows(const FilterResponseModel& model, bool live);

// The three lines of the diode's and the twin's analysis column; empty for the other filters.
std::array<juce::String, 3> filterAnalysisLines(const FilterResponseModel& model);

// An output readout: the output's name, a blank and its value, or "-- V" without channels.
juce::String filterOutputText(const char* name, OutputReading reading);

// Drawing steps of the monitor, in the order it runs them.
void paintFilterSummary(juce::Graphics& g, juce::Rectangle<int> area, const FilterResponseModel& model, bool live,
                        juce::NamedValueSet& properties);
void paintFilterResponsePlot(juce::Graphics& g, juce::Rectangle<int> area, const FilterResponseModel& model,
                             juce::NamedValueSet& properties);
void paintFilterOutputs(juce::Graphics& g, juce::Rectangle<int> outputArea, const FilterResponseModel& model,
                        const RackEngine& engine, std::uint32_t moduleId, juce::NamedValueSet& properties);

} // namespace kelto::morva
