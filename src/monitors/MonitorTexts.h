// Texts the monitors of envelopes, the step carousel, the CV memory, the power effects and the
// granular status line draw, as pure functions of their readings. Message thread (juce::String).
#pragma once

#include "engine/ModuleReadings.h"
#include "engines/GrainCitadelPool.h"
#include "modules/effects/EffectPoolFrame.h"
#include "modules/sequencing/VoltageCarousel.h"
#include "modules/shared/MemoryTerrace.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <optional>
#include <vector>

namespace kelto::morva
{

// ---- Envelope monitor ----
// Stage names and colours; a stage above 4 reads as RELEASE.
juce::String envelopeStageName(int stage);
juce::Colour envelopeStageColour(int stage) noexcept;
// "110.00 Hz / TRIGGER": frequency and the IMPULSE TERRAIN mode (MODE rounded half away, 0..2).
juce::String terrainHeaderText(float frequency, float mode);
// The contour shape of the terrain plot: rise (0.01..0.8) then fall, raised to 2^(2 curve).
float terrainContourShape(float t, float rise, float curve) noexcept;

// ---- Carousel monitor ----
struct CarouselView
{
    bool live = false;
    int first = 0;  // 0..7
    int length = 8; // 1..8 (0 only from a live reading)
    int step = 0;
    int direction = 0;
    bool running = false;
    float gateWidth = 0.0f;
    float tempo = 0.0f;
};
// Live reading or the BASE view from RATE, LENGTH, DIRECTION, GATE WIDTH, RUN and FIRST.
CarouselView carouselView(const CarouselReading& reading, const std::array<float, 32>& parameters);
juce::String carouselOrderText(int first, int length);
int carouselWindowMask(int first, int length) noexcept;
juce::String carouselTempoText(float tempo);
juce::String carouselTimingText(const CarouselView& view, const CarouselReading& reading);

// ---- Memory terrace monitor ----
// The reading with the BASE view's fields filled from the knobs when it is not live.
MemoryTerraceReading memoryTerraceView(const MemoryTerraceReading& cached, const std::array<float, 32>& parameters);
juce::String memoryStatusText(const MemoryTerraceReading& view);
juce::String memorySignalText(const MemoryTerraceReading& view);

// ---- Power effect monitor ----
struct MonitorRow
{
    int x = 0, y = 0, width = 0; // offsets from the information rectangle's corner
    juce::Colour colour;
    float fontHeight = 11.0f;
    juce::String text;
};
// Every text row of ECHO ATLAS (91), AETHER VAULT (92) or TRIAD FURNACE (93) for an information
// rectangle of the given width, in drawing order.
std::vector<MonitorRow> powerEffectRows(int type, const std::optional<PowerEffectReading>& reading, int width);
// Number texts: `juce::String(double)` after a single-precision scale.
juce::String generalNumber(float value);

// ---- Grain citadel status ----
struct GrainCitadelView
{
    int mode = 0, time = 0, bank = 0;
    bool hold = false;
};
GrainCitadelView grainCitadelView(const GrainCitadelReading& cached, const std::array<float, 32>& parameters);
juce::String grainStatusLine(const GrainCitadelView& view, const GrainCitadelReading& cached, bool modeView);

} // namespace kelto::morva
