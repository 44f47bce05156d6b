// The patch browser of an open editor over a folder of 500 patches, 25 of them broken, in
// sub-folders of 50: the longest slice of the message thread while it lists them with their
// thumbnails (opening the browser, then each tick's collection and the browser's repaint, the ticks
// 15 ms apart while the scan reads in the background), and a search that narrows the list. Cold: an
// empty thumbnail cache; warm: every thumbnail cached. Every slice should stay under 50 ms.
#include "editor/MorvaEditor.h"
#include "editor/PatchBrowserPanel.h"
#include "editor/PatchFolders.h"
#include "plugin/MorvaProcessor.h"
#include "plugin/PatchFile.h"
#include "plugin/PluginStateTree.h"
#include "support/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

using namespace kelto::morva;

namespace
{
// Files whose index divides by brokenEvery are broken, 500 / 20 = 25 of them, and index /
// folderSize names the folder, which gives Set 0 to Set 9.
constexpr int patchCount = 500;
constexpr int brokenEvery = 20;
constexpr int folderSize = 50;
constexpr auto tickInterval = std::chrono::milliseconds(patchBrowserTickMs);

// 8 to 16 modules of the first 30 types (the sequencer, which needs its pattern data, left out),
// spread over four rows and chained by cables.
PatchSnapshot benchPatch(int index)
{
    // Everything derives from the index, so each run writes the same patches.
    PatchSnapshot patch;
    patch.guide.title = "Patch " + std::to_string(index);
    patch.guide.route = "A bench patch of many modules";
    patch.columns = 240;
    patch.rows = 4;
    std::int32_t x = 0;
    std::int32_t row = 0;
    for (int m = 0; m < 8 + index % 9; ++m)
    {
        // Value-initialised, so parameter places beyond those the type uses stay zero.
        ModulePlacement module {};
        module.id = patch.nextModuleId++;
        // Yields 1 to 30: index 2 with m = 3 gives 1 + 29 = 30. As m advances by 5 modulo 30, the
        // types repeat after six modules.
        module.type = static_cast<ModuleType>(1 + (index * 7 + m * 5) % 30);
        if (module.type == ModuleType::matrixSequencer)
            module.type = ModuleType::vco;
        // Looked up after the sequencer has been replaced, so the defaults belong to the type that
        // is stored.
        const auto parameters = moduleSpec(module.type).parameters;
        for (std::size_t i = 0; i < parameters.size(); ++i)
            module.parameters[i] = parameters[i].defaultValue;
        // A module that would cross the right edge starts the next row: at x = 230 a width of 12
        // reaches 242, past 240. After the fourth row the count returns to row 0.
        if (x + moduleSpec(module.type).widthHp > patch.columns)
        {
            x = 0;
            row = (row + 1) % patch.rows;
        }
        module.xHp = x;
        module.row = row;
        x += moduleSpec(module.type).widthHp;
        patch.modules.push_back(module);
    }
    // Joins module c to module c + 1, so it relies on module ids running from 1 without gaps.
    // Eight modules get seven cables, and the last field cycles through 0 to 5.
    for (std::uint32_t c = 1; c < patch.modules.size(); ++c)
        patch.cables.push_back({ patch.nextCableId++, c, 0, c + 1, 0, static_cast<std::uint8_t>(c % 6) });
    return patch;
}

// An open editor, painted once, whose user folders lie in a temporary folder holding the patches.
struct BrowsingEditor
{
    // Members are built in declaration order, and that order matters: JUCE comes up first and goes
    // down last, and the environment variables point into the temporary folder before the
    // processor and the editor exist.
    juce::ScopedJuceInitialiser_GUI juce;
    test_support::TemporaryFolder temporary { "browser-bench" };
    // setenv returns 0 on success, so this is true only if both variables were set;
    // listPatchFolder checks it before measuring.
    bool foldersSet = setenv("XDG_DOCUMENTS_DIR", temporary.getChildFile("Documents").getFullPathName().toRawUTF8(), 1) == 0
                   && setenv("XDG_CACHE_HOME", temporary.getChildFile("cache").getFullPathName().toRawUTF8(), 1) == 0;
    MorvaProcessor processor;
    std::unique_ptr<MorvaEditor> editor = std::make_unique<MorvaEditor>(processor, juce::File());
    juce::Image window { juce::Image::RGB, 1400, 900, true, juce::SoftwareImageType() };

    BrowsingEditor()
    {
        for (int i = 0; i < patchCount; ++i)
        {
            // Patch 75 goes to "Set 1" as p75, and patch 60 is a broken file in the same folder.
            const juce::File file = userPatchFolder()
                                        .getChildFile("Set " + juce::String(i / folderSize))
                                        .getChildFile("p" + juce::String(i) + patchFileExtension);
            file.getParentDirectory().createDirectory();
            if (i % brokenEvery == 0)
                file.replaceWithText(juce::String::repeatedString("broken ", 20));
            else
                writePatchFile(file, writePluginStateBytes(benchPatch(i)));
        }
        editor->setSize(window.getWidth(), window.getHeight());
        juce::Graphics g(window);
        editor->paintEntireComponent(g, false);
    }
    // The editor was built on the processor, so it has to go first.
    ~BrowsingEditor() { editor.reset(); }

    // Needs an open browser. Moving the origin to the browser's position draws it where it sits in
    // the window image.
    void paintBrowser()
    {
        juce::Graphics g(window);
        g.setOrigin(editor->patchBrowser->getPosition());
        editor->patchBrowser->paintEntireComponent(g, false);
    }
};

// Runs the slice on the calling thread and returns its wall-clock time with fractions of a
// millisecond.
double millisecondsOf(const std::function<void()>& slice)
{
    const double start = juce::Time::getMillisecondCounterHiRes();
    slice();
    return juce::Time::getMillisecondCounterHiRes() - start;
}

void listPatchFolder(benchmark::State& state, bool warmCache)
{
    BrowsingEditor w;
    if (!w.foldersSet)
    {
        state.SkipWithError("The user folders could not be set.");
        return;
    }
    // One unmeasured opening, waited for to the end of its scan, fills the cache; the browser is
    // then closed so that the loop starts by opening it.
    if (warmCache)
    {
        w.editor->showPatchBrowser();
        w.editor->patchBrowser->scan->waitUntilFinished();
        w.editor->patchBrowser.reset();
    }
    // The longest slice covers all iterations and ticks add up over them, while the other three
    // keep the last iteration's value.
    double longest = 0.0;
    double ticks = 0.0;
    double listed = 0.0;
    double broken = 0.0;
    double narrowed = 0.0;
    for (auto _ : state)
    {
        // Clearing the cache lies outside the slices, so it cannot become the longest one, though
        // the iteration's own time includes it, as its wall time does the sleeps below.
        if (!warmCache)
            thumbnailCacheFolder().deleteRecursively();
        longest = std::max(longest, millisecondsOf([&] {
                               w.editor->showPatchBrowser();
                               // With the panel's own timer stopped, ticks come only from the loop
                               // below, where each is timed.
                               w.editor->patchBrowser->stopTimer();
                               w.paintBrowser();
                           }));
        PatchBrowserPanel& panel = *w.editor->patchBrowser;
        // Both conditions are needed: the scan can finish before the panel has collected its last
        // results, and the panel can catch up while the scan is still reading.
        while (!(panel.scan->finished() && panel.entries.size() == panel.scan->read()))
        {
            std::this_thread::sleep_for(tickInterval);
            longest = std::max(longest, millisecondsOf([&] {
                                   panel.timerCallback();
                                   w.paintBrowser();
                               }));
            ++ticks;
        }
        listed = static_cast<double>(panel.entries.size());
        broken = static_cast<double>(std::count_if(panel.entries.begin(), panel.entries.end(),
                                                   [](const PatchBrowserEntry& e) { return e.error.isNotEmpty(); }));
        // Passing false keeps setText from sending its change message, so the handler is called by
        // hand, once and inside the slice. Titles containing this text are Patch 12 and Patch 120
        // to 129, but file 120 is a broken one.
        longest = std::max(longest, millisecondsOf([&] {
                               panel.searchBox.setText("Patch 12", false);
                               panel.searchBox.onTextChange();
                               w.paintBrowser();
                           }));
        narrowed = static_cast<double>(panel.getNumRows());
        // Closes the browser so the next iteration opens a new one; the panel reference is dead
        // from here on.
        w.editor->patchBrowser.reset();
    }
    state.counters["longestSliceMs"] = longest;
    // Averaged over iterations: 90 ticks in 3 iterations report 30.
    state.counters["ticks"] = benchmark::Counter(ticks, benchmark::Counter::kAvgIterations);
    state.counters["listed"] = listed;
    state.counters["broken"] = broken;
    state.counters["shownAfterSearch"] = narrowed;
}
BENCHMARK_CAPTURE(listPatchFolder, coldCache, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(listPatchFolder, warmCache, true)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace
