// The editor's 83 ms tick on the default patch with the engine idle: the check that finds nothing
// to repaint (a drawing-call hash per panel in view, a lamp per jack), against painting every panel
// (what repainting all panels on each tick rasterised, without the rack behind them and the cables).
#include "canvas/ModulePanel.h"
#include "canvas/RackCanvas.h"
#include "plugin/MorvaProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace kelto::morva;

namespace
{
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
    state.counters["repaintedPixelsPerTick"] = benchmark::Counter(area, benchmark::Counter::kAvgIterations);
}
BENCHMARK(idleTickCheck)->Unit(benchmark::kMicrosecond);

void paintEveryPanel(benchmark::State& state)
{
    IdleRack rack;
    for (auto _ : state)
        for (auto& panel : rack.canvas.panels)
            benchmark::DoNotOptimize(panel->createComponentSnapshot(panel->getLocalBounds(), true, 1.0f));
}
BENCHMARK(paintEveryPanel)->Unit(benchmark::kMicrosecond);
} // namespace
