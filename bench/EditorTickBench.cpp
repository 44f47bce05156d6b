// The editor's 83 ms tick. The idle cases: the check that finds nothing to repaint on the default
// patch with the engine idle, against painting every panel. The live cases: the engine runs 83 ms
// of audio between ticks (not timed), so readings change as they do while the rack plays; a tick
// is the canvas's check plus painting the regions it asked for into a window-sized image, the way
// the window repaints them (canvas, panels, their controls and the cables over them).
#include "canvas/ModulePanel.h"
#include "canvas/RackCanvas.h"
#include "editor/EditorActions.h"
#include "editor/MorvaEditor.h"
#include "plugin/MorvaProcessor.h"
#include "workshop/assistance/InspirationPlanner.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace kelto::morva;

namespace
{
// Every case reports the same counters: the CSV reporter aborts on a counter that one case lacks.
void reportCounters(benchmark::State& state, std::size_t modules, double pixels)
{
    state.counters["modules"] = static_cast<double>(modules);
    state.counters["repaintedPixelsPerTick"] = benchmark::Counter(pixels, benchmark::Counter::kAvgIterations);
}

struct IdleRack
{
    juce::ScopedJuceInitialiser_GUI juce;
    MorvaProcessor processor;
    RackCanvas canvas { processor };

    IdleRack()
    {
        canvas.refreshFromModel();
        canvas.createComponentSnapshot(canvas.getLocalBounds(), true, 1.0f);
    }
};

void idleTickCheck(benchmark::State& state)
{
    IdleRack rack;
    double area = 0.0;
    for (auto _ : state)
    {
        const auto repainted = rack.canvas.repaintChangedReadings();
        for (const auto& r : repainted)
            area += static_cast<double>(r.getWidth()) * r.getHeight();
    }
    reportCounters(state, rack.canvas.panels.size(), area);
}
BENCHMARK(idleTickCheck)->Unit(benchmark::kMicrosecond);

void paintEveryPanel(benchmark::State& state)
{
    IdleRack rack;
    double area = 0.0;
    for (auto _ : state)
        for (auto& panel : rack.canvas.panels)
        {
            benchmark::DoNotOptimize(panel->createComponentSnapshot(panel->getLocalBounds(), true, 1.0f));
            area += static_cast<double>(panel->getWidth()) * panel->getHeight();
        }
    reportCounters(state, rack.canvas.panels.size(), area);
}
BENCHMARK(paintEveryPanel)->Unit(benchmark::kMicrosecond);

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int blocksPerTick = 16; // 83 ms of audio

// The editor window on a playing engine: the default patch, or the first self-playing inspired
// rack of three rows; the window at its opening size or at width x height; zoom 100 %, or the
// zoom the window opens with (the rack fitted into it, as the Standalone shows it).
struct PlayingWindow
{
    juce::ScopedJuceInitialiser_GUI juce;
    MorvaProcessor processor;
    std::unique_ptr<MorvaEditor> editor;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::Image window;

    PlayingWindow(bool inspiredThreeRows, int width, int height, bool chord = false, bool openingZoom = false)
    {
        processor.prepareToPlay(sampleRate, blockSize);
        if (chord)
            holdChord();
        if (inspiredThreeRows)
            installThreeRowRack();
        editor = std::make_unique<MorvaEditor>(processor);
        editor->stopTimer();
        if (width > 0)
            editor->setSize(width, height);
        editor->rackCanvas.refreshFromModel();
        if (!openingZoom)
            editor->zoomReset();
        window = juce::Image(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        paint({ editor->getLocalBounds() });
        runAudio();
        static_cast<void>(editor->rackCanvas.repaintChangedReadings());
    }

    void installThreeRowRack()
    {
        for (std::uint64_t seed = 1; seed < 1000; ++seed)
        {
            const auto result = planInspiration(processor.patchSnapshot(), inspireOptionsForMode(2), seed);
            if (result.changed && result.patch.rows == 3)
            {
                processor.applyPatchSnapshot(result.patch, GraphUpdateKind::fullReplacement, false);
                return;
            }
        }
    }

    // C major triad held from the first block on, as a player holds a chord.
    void holdChord()
    {
        juce::MidiBuffer midi;
        for (const int note : { 60, 64, 67 })
            midi.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0);
        buffer.clear();
        processor.processBlock(buffer, midi);
    }

    void runAudio()
    {
        for (int b = 0; b < blocksPerTick; ++b)
        {
            juce::MidiBuffer midi;
            buffer.clear();
            processor.processBlock(buffer, midi);
        }
    }

    void paint(const juce::RectangleList<int>& area)
    {
        if (area.isEmpty())
            return;
        juce::LowLevelGraphicsSoftwareRenderer context(window);
        context.clipToRectangleList(area);
        juce::Graphics g(context);
        editor->paintEntireComponent(g, true);
    }

    // The canvas's check, then its regions painted in window coordinates; returns the pixels.
    double tick()
    {
        const auto repainted = editor->rackCanvas.repaintChangedReadings();
        juce::RectangleList<int> area;
        for (const auto& r : repainted)
            area.add(editor->getLocalArea(&editor->rackCanvas, r).getIntersection(editor->getLocalBounds()));
        paint(area);
        double pixels = 0.0;
        for (const auto& r : area)
            pixels += static_cast<double>(r.getWidth()) * r.getHeight();
        return pixels;
    }
};

void playingTick(benchmark::State& state, bool inspiredThreeRows, int width, int height, bool chord, bool openingZoom = false)
{
    PlayingWindow w(inspiredThreeRows, width, height, chord, openingZoom);
    double pixels = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        w.runAudio();
        state.ResumeTiming();
        pixels += w.tick();
    }
    reportCounters(state, w.editor->rackCanvas.panels.size(), pixels);
}
BENCHMARK_CAPTURE(playingTick, defaultPatch, false, 0, 0, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(playingTick, defaultPatchChord, false, 0, 0, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(playingTick, defaultPatchChordOpeningZoom, false, 0, 0, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(playingTick, threeRowRack, true, 0, 0, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(playingTick, threeRowRack1920x1200, true, 1920, 1200, false)->Unit(benchmark::kMillisecond);
} // namespace
