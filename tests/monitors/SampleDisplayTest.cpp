// Sample overview of the sample players, function curve captions and the panel screws.
#include "MonitorFixture.h"

#include "faces/SampleDisplays.h"

#include <mutex>

using namespace monitors_test;

namespace
{
// Each overview bucket spans the full range from -1 to 1, so the drawn wave covers the middle of
// the display whichever bucket falls on that column.
std::shared_ptr<const DecodedSampleAsset> fullScaleAsset()
{
    auto asset = std::make_shared<DecodedSampleAsset>();
    for (auto& bucket : asset->overview)
        bucket = { -1.0f, 1.0f };
    asset->name = "kick";
    return asset;
}
} // namespace

TEST_F(MonitorRack, SampleOverviewDrawsTheFirstLivePublicationOfTheModule)
{
    auto module = moduleOf(ModuleType::clipCell, 5);
    module.samples[0].location = "kick.wav";
    module.samples[0].name = "kick";
    install({ module });
    render(2);
    auto panel = panelOf(module);
    const auto r = panel->sampleDisplayBounds;
    ASSERT_GE(r.getHeight(), 60);
    const juce::Point<int> middle(r.getCentreX(), r.getCentreY());

    // Assigned but not decoded: frame only.
    EXPECT_TRUE(sameRgb(paint(*panel).getPixelAt(middle.x, middle.y), juce::Colour(0xFF061210u)));
    EXPECT_FALSE(copySampleOverview(*panel, 0).has_value());

    auto& publications = processor.samplePublications;
    // Both hold an index plus one, so that 0 can mean not found.
    std::size_t retiring = 0, live = 0;
    {
        const std::lock_guard<std::mutex> lock(processor.samplePublicationMutex);
        // Takes the first two free entries in index order. The retiring one comes first, so a
        // search that ignored releaseRequested would stop there and miss the sample behind it.
        for (std::size_t i = 0; i < publications.size(); ++i)
            if (publications[i].moduleId.load() == 0 && !publications[i].releaseRequested)
            {
                if (retiring == 0)
                    retiring = i + 1;
                else
                {
                    live = i + 1;
                    break;
                }
            }
        // Covers both entries, because live is set only once retiring has been found.
        ASSERT_GT(live, 0u);
        auto& old = publications[retiring - 1];
        old.moduleId.store(5);
        old.releaseRequested = true; // skipped: its module is leaving
        auto& current = publications[live - 1];
        current.moduleId.store(5);
        current.assets[0] = fullScaleAsset();
    }
    // The lock ended with the block above, which leaves the mutex free for the painting: a
    // std::mutex must not be locked again by the thread that holds it.
    const auto image = paint(*panel);
    EXPECT_TRUE(copySampleOverview(*panel, 0).has_value());
    EXPECT_TRUE(sameRgb(image.getPixelAt(middle.x, middle.y), juce::Colour(0xFF84DFB9u)));
    {
        // Gives both entries back as free and drops the asset, so the processor is not left with
        // claims made by hand when the fixture is torn down.
        const std::lock_guard<std::mutex> lock(processor.samplePublicationMutex);
        for (auto* p : { &publications[retiring - 1], &publications[live - 1] })
        {
            p->moduleId.store(0);
            p->releaseRequested = false;
            p->assets[0].reset();
        }
    }
}

TEST_F(MonitorRack, HitConstellationShowsTheSampleOfItsSelectedCell)
{
    install({});
    auto module = moduleOf(ModuleType::hitConstellation, 3);
    // The cell is rounded, not cut off: 2.5 selects slot 3.
    module.parameters[0] = 2.5f;
    EXPECT_EQ(shownSampleSlot(*panelOf(module)), 3u);
    // Values past the end are held at the last slot, so 9 gives 7.
    module.parameters[0] = 9.0f;
    EXPECT_EQ(shownSampleSlot(*panelOf(module)), 7u);
}

TEST(FunctionCaption, ShowsBaseTimeAndOutputOrIdle)
{
    // An empty reading gives IDLE. The index picks the letter, 0 for A and 3 for D, and a time
    // below one second is written in milliseconds, 0.35 as 350 ms.
    EXPECT_EQ(functionCaption(0, 1.0f, OutputReading {}), "A BASE  1 s    IDLE");
    EXPECT_EQ(functionCaption(3, 0.35f, OutputReading { 2.5f, 1 }), "D BASE  350 ms    2.50 V");
}

TEST_F(MonitorRack, ScrewsSitInTheFourCorners)
{
    install({});
    auto panel = panelOf(moduleOf(ModuleType::vco, 4));
    const auto image = paint(*panel);
    const int W = panel->getWidth();
    for (const auto& c : { juce::Point<int>(8, 12), juce::Point<int>(W - 8, 12), juce::Point<int>(8, 396),
                           juce::Point<int>(W - 8, 396) })
    {
        // A square of 10 pixels around the expected centre, so a screw may be shaded freely but
        // not sit elsewhere.
        const juce::Rectangle<int> around(c.x - 5, c.y - 5, 10, 10);
        EXPECT_TRUE(containsColour(image, around, juce::Colour(0xFF090A0Bu), 4)) << c.toString();  // the rim
        EXPECT_TRUE(containsColour(image, around, juce::Colour(0xFFC0C3C2u), 24)) << c.toString(); // the lit face
    }
}
