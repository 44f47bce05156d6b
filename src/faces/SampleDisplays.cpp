/*
 * Paints two kinds of panel display: a sample's waveform and a set of four function curves. For
 * the waveform, shownSampleSlot picks the slot, copySampleOverview takes a copy of its min/max
 * buckets under the processor's mutex, and paintSampleOverview draws from that copy after the lock
 * is gone. The curves need no lock here; they are worked out from the panel's parameters, with a
 * live output reading from the engine in each caption. Both painters reserve the text rows first
 * and give the graph the height that remains, which can be zero.
 */
#include "faces/SampleDisplays.h"

#include "canvas/PaintFingerprint.h"
#include "canvas/ParameterValueText.h"
#include "engine/RackEngine.h"
#include "modules/shared/ShapeMath.h"
#include "monitors/MonitorDrawing.h"
#include "plugin/MorvaProcessor.h"

#include <algorithm>
#include <mutex>

namespace kelto::morva
{
namespace
{
using namespace monitor;

int typeOf(const RackCanvas::ModulePanel& panel) noexcept
{
    return static_cast<int>(static_cast<std::uint8_t>(panel.placement.type));
}
} // namespace

std::size_t shownSampleSlot(const RackCanvas::ModulePanel& panel) noexcept
{
    // Parameter 0 holds the zero-based cell, rounded and held to 0 to 7 because
    // paintSampleOverview uses the result as an index.
    if (typeOf(panel) == 49)
        return static_cast<std::size_t>(std::clamp(roundHalfAway(panel.placement.parameters[0]), 0, 7));
    return 0;
}

std::optional<SampleOverview> copySampleOverview(RackCanvas::ModulePanel& panel, std::size_t slot)
{
    std::optional<SampleOverview> copy;
    auto& processor = panel.processor;
    // Held until the function returns, so the publication list and the asset are read and the
    // buckets copied in one locked stretch. Drawing from a pointer instead would mean keeping the
    // lock while painting.
    const std::lock_guard<std::mutex> lock(processor.samplePublicationMutex);
    for (auto& publication : processor.samplePublications)
    {
        // Entries being released are passed over, so a newer entry for the same module further on
        // can still be found.
        if (publication.moduleId.load(std::memory_order_acquire) != panel.placement.id || publication.releaseRequested)
            continue;
        if (slot < publication.assets.size() && publication.assets[slot] != nullptr)
            copy = publication.assets[slot]->overview;
        // The first live entry decides, even when its slot is empty; later entries are not
        // searched.
        break;
    }
    return copy;
}

void paintSampleOverview(RackCanvas::ModulePanel& panel, juce::Graphics& g)
{
    const auto bounds = panel.sampleDisplayBounds;
    if (bounds.getWidth() < 1 || bounds.getHeight() < 1)
        return;
    const auto r = bounds.toFloat();
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    g.setColour(juce::Colour(0xFF061210u));
    g.fillRoundedRectangle(r, 4.0f);
    g.setColour(juce::Colour(0xFF627D76u));
    g.drawRoundedRectangle(r, 4.0f, 1.0f);

    const std::size_t slot = shownSampleSlot(panel);
    const auto overview = copySampleOverview(panel, slot);

    // The graph keeps 8 pixels free on each side and 7 above and below, then gives 15 to the name
    // row and 14 to the bottom row. A height of 100 leaves 86, then 71, then 57 for the waveform,
    // starting 22 below the top. Each min() stops a low display from producing a negative height.
    const float Wd = std::max(w - 16.0f, 0.0f);
    const float H0 = std::max(h - 14.0f, 0.0f);
    const float top = y + 7.0f + std::min(H0, 15.0f);
    const float rest = H0 - std::min(H0, 15.0f);
    const float Hd = rest - std::min(rest, 14.0f);
    const float mid = top + Hd / 2.0f;
    if (overview)
    {
        g.setColour(juce::Colour(0xFF84DFB9u));
        for (std::size_t i = 0; i < overview->size(); ++i)
        {
            const float hi = std::clamp(finiteOr((*overview)[i].max), -1.0f, 1.0f);
            const float lo = std::clamp(finiteOr((*overview)[i].min), -1.0f, 1.0f);
            const float yHi = mid - hi * Hd / 2.0f;
            const float yLo = mid - lo * Hd / 2.0f;
            // A bucket whose minimum and maximum meet draws nothing, and neither does a display
            // with no height left.
            if (yHi < yLo)
            {
                // Dividing by 511, the last index, puts the final bucket exactly on the right edge
                // of the graph. Rounding keeps each one-pixel column on whole pixels.
                const int xi = roundEven(x + 8.0f + Wd * static_cast<float>(i) / 511.0f);
                g.fillRect(juce::Rectangle<float>(static_cast<float>(xi), yHi, 1.0f, yLo - yHi));
            }
        }
        // For this type the display value is the playback position from 0 to 1. It uses the same
        // left edge and width as the buckets, so the line sits over the part of the waveform it
        // refers to.
        if (typeOf(panel) == 33 && Hd > 0.0f && panel.processor.engine != nullptr)
        {
            const float v = finiteOr(panel.processor.engine->moduleDisplayValue(panel.placement.id));
            const float q = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
            g.setColour(juce::Colour(0xFFF2D6A1u));
            g.fillRect(juce::Rectangle<float>(static_cast<float>(roundEven(x + 8.0f + Wd * q)), top, 1.0f, Hd));
        }
    }

    // The name follows the stored reference and the bottom row follows the overview. A referenced
    // sample without a published asset therefore shows its name above the load hint.
    const auto& reference = panel.placement.samples[slot];
    const juce::String name = reference.location.empty() ? juce::String("NO SAMPLE LOADED")
                                                         : juce::String::fromUTF8(reference.name.c_str());
    const juce::Colour caption(0xFFB5DEC9u);
    const int textWidth = std::max(bounds.getWidth() - 16, 0);
    drawTextRow(g, name, juce::Rectangle<float>(x + 8.0f, y + 5.0f, static_cast<float>(textWidth), 13.0f), caption,
                boldFont(10.0f));
    drawTextRow(g, overview ? "WAVEFORM / PLAYBACK" : "LOAD WAV / AIFF / FLAC / OGG",
                juce::Rectangle<float>(x + 8.0f, y + h - 18.0f, static_cast<float>(textWidth), 13.0f), caption,
                plainFont(10.0f));
}

// curve is zero-based, so 0 to 3 become A to D. A reading with no channels shows IDLE instead of a
// voltage.
juce::String functionCaption(int curve, float timeSeconds, const OutputReading& reading)
{
    return juce::String::charToString(static_cast<juce::juce_wchar>('A' + curve)) + " BASE  "
           + formatTimeValue(static_cast<double>(finiteOr(timeSeconds))) + "    "
           + (reading.channels == 0 ? juce::String("IDLE")
                                    : juce::String(static_cast<double>(finiteOr(reading.value)), 2) + " V");
}

void paintFunctionDisplays(RackCanvas::ModulePanel& panel, juce::Graphics& g)
{
    if (typeOf(panel) != 86)
        return;
    const auto& p = panel.placement.parameters;
    for (int s = 0; s < 4; ++s)
    {
        const auto bounds = panel.functionDisplays[static_cast<std::size_t>(s)];
        const auto r = bounds.toFloat();
        const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
        g.setColour(juce::Colour(0xFF081310u));
        g.fillRoundedRectangle(r, 4.0f);
        g.setColour(juce::Colour(0xFF627A70u));
        g.drawRoundedRectangle(r, 4.0f, 1.0f);

        OutputReading reading;
        if (panel.processor.engine != nullptr)
            reading = panel.processor.engine->outputReading(panel.placement.id, static_cast<std::size_t>(s));
        // Each curve owns six consecutive parameters: the time first, then three shape values,
        // then the level at offset 4. Curve 2 starts at 12 and has its level at 16.
        const auto base = static_cast<std::size_t>(6 * s);
        drawTextRow(g, functionCaption(s, p[base], reading),
                    juce::Rectangle<float>(x + 8.0f, y + 4.0f, std::max(w - 16.0f, 0.0f), 13.0f),
                    juce::Colour(0xFFC6E3CFu), boldFont(10.0f));

        const float Wd = std::max(w - 16.0f, 0.0f);
        const float H0 = std::max(h - 12.0f, 0.0f);
        // Of the height inside the margins, 16 pixels go to the caption. A display 80 high leaves
        // 68, then 52 for the curve.
        const float Hc = H0 - std::min(H0, 16.0f);
        const float bottom = y + 6.0f + H0;
        const float level = finiteOr(p[base + 4]);
        juce::Path path;
        // The path starts on the baseline and the contour is first evaluated at 1/128, so a
        // contour that begins high shows a steep rise.
        path.startNewSubPath(x + 8.0f, bottom);
        for (int k = 1; k <= 128; ++k)
        {
            const float t = static_cast<float>(k) / 128.0f;
            const float c = finiteOr(functionContour(t, p[base + 1], p[base + 2], p[base + 3]));
            // The factor 0.1 makes level 10 the full height: with 52 pixels, a contour of 1 at
            // level 5 rises 26.
            path.lineTo(x + 8.0f + t * Wd, bottom - c * level * 0.1f * Hc);
        }
        g.setColour(juce::Colour(0xFF8ED9B8u));
        strokeCurve(g, path, juce::PathStrokeType(1.5f));
    }
}

} // namespace kelto::morva
