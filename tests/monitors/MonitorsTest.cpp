// The envelope, carousel, memory, power effect and granular monitors: their texts as functions of
// readings and knobs, and their properties and key pixels painted from a running engine.
#include "MonitorFixture.h"

#include "engine/RackEngine.h"
#include "monitors/InformationDisplay.h"
#include "monitors/MonitorDrawing.h"
#include "monitors/MonitorTexts.h"

#include <functional>
#include <limits>

using namespace monitors_test;

// ---- Envelope monitor ----

TEST(EnvelopeMonitorText, StagesHeaderAndContourShape)
{
    // Stage indices pick both name and colour. Index 9 gives RELEASE, and the level bar test below
    // relies on the same colour lookup.
    EXPECT_EQ(envelopeStageName(3), "SUSTAIN");
    EXPECT_EQ(envelopeStageName(9), "RELEASE");
    EXPECT_EQ(envelopeStageColour(9), juce::Colour(0xFFC4A7E2u));
    // The pitch keeps two decimals at 55 Hz but one from 110 Hz on. The third case is 100 cents
    // above 440 Hz, 440 x 2^(1/12) = 466.16, shown as 466.2.
    EXPECT_EQ(terrainHeaderText(55.0f, 0.0f), "55.00 Hz / TRIGGER");
    EXPECT_EQ(terrainHeaderText(110.0f, 0.0f), "110.0 Hz / TRIGGER");
    EXPECT_EQ(terrainHeaderText(440.0f * std::pow(2.0f, 100.0f / 1200.0f), 0.0f), "466.2 Hz / TRIGGER");
    // The second argument is a mode knob rounded to the nearest step: 0 reads TRIGGER, 1.4 goes
    // down to 1 for LOOP, and 1.5 goes up to 2 for DRONE.
    EXPECT_EQ(terrainHeaderText(110.0f, 1.5f), "110.0 Hz / DRONE");
    EXPECT_EQ(terrainHeaderText(110.0f, 1.4f), "110.0 Hz / LOOP");
    // The arguments are phase, rise and curve. With the rise clamped to 0.01 to 0.8, a phase equal
    // to the clamped rise lands on the peak, which is why the first two cases give 1. At rise 0.5,
    // phase 0.25 is halfway up, so the straight contour gives 0.5 and curve 0.5 gives 0.5 squared.
    EXPECT_FLOAT_EQ(terrainContourShape(0.01f, 0.0f, 0.0f), 1.0f);  // rise 0 acts as 0.01
    EXPECT_FLOAT_EQ(terrainContourShape(0.8f, 1.0f, 0.0f), 1.0f);   // rise 1 acts as 0.8
    EXPECT_FLOAT_EQ(terrainContourShape(0.25f, 0.5f, 0.0f), 0.5f);  // straight triangle
    EXPECT_FLOAT_EQ(terrainContourShape(0.25f, 0.5f, 0.5f), 0.25f); // curve 0.5: squared
    // Phase 1 is the end of the fall, so the contour must be back at 0 even with a negative curve.
    EXPECT_FLOAT_EQ(terrainContourShape(1.0f, 0.5f, -1.0f), 0.0f);
}

TEST_F(MonitorRack, ContourLevelBarFillsInProportionToTheEnvelope)
{
    // A steady 5 V from the polarizer's offset holds CONTOUR's gate open.
    auto gate = moduleOf(ModuleType::attenuverter, 1);
    // Knob 1 is the polarizer's offset in volts. With nothing patched into its input, its output
    // is this constant, and the cable carries it from output 0 to input 0 of module 2.
    gate.parameters[1] = 5.0f;
    install({ gate, moduleOf(ModuleType::adsr, 2, 30) }, { cableOf(1, 1, 0, 2, 0) });
    // Twelve blocks of 256 samples at 48 kHz are 64 ms, which gives the envelope time to rise
    // before it is read.
    render(12);
    const auto reading = processor.engine->envelopeReading(2, 0);
    ASSERT_GT(reading.channels, 0);
    // Above 1 V the bar is at least 18 pixels wide, so both stage-coloured samples below fall
    // inside the fill. An ASSERT stops the test here, since the pixel checks would say nothing
    // about an empty bar.
    ASSERT_GT(reading.level, 1.0f);
    auto panel = panelOf(moduleOf(ModuleType::adsr, 2, 30));
    auto image = blank(220, 70);
    {
        juce::Graphics g(image);
        panel->paintEnvelopeMonitor(g, { 0, 0, 200, 60 });
    }
    // Full scale is 10 V over 184 pixels, the 200-pixel monitor less 8 on either side. A level of
    // 5 V would give 92 pixels of fill, so x = 98 must show the stage colour and x = 103 the empty
    // track.
    const int fill = static_cast<int>(std::clamp(reading.level * 0.1f, 0.0f, 1.0f) * 184.0f);
    const auto stage = envelopeStageColour(reading.stage);
    // The samples sit a few pixels away from the ends of the fill, so a blended edge pixel cannot
    // decide the result.
    EXPECT_TRUE(sameRgb(image.getPixelAt(8 + 2, 51), stage));
    EXPECT_TRUE(sameRgb(image.getPixelAt(8 + fill - 2, 51), stage));
    EXPECT_TRUE(sameRgb(image.getPixelAt(8 + fill + 3, 51), juce::Colour(0xFF203C34u)));
}

TEST_F(MonitorRack, TerrainColumnsPublishTheirPlotRectangles)
{
    // Module 1 has no cables, so nothing triggers it and its contour stays flat. The curve check
    // at the end depends on that.
    install({ moduleOf(ModuleType::impulseTerrain, 1) });
    render(4);
    auto panel = panelOf(moduleOf(ModuleType::impulseTerrain, 1));
    auto image = blank(620, 100);
    {
        juce::Graphics g(image);
        // The wide paint comes first so that the narrow one has to replace rectangles that were
        // already published, and not merely fill in missing ones.
        panel->paintEnvelopeMonitor(g, { 0, 0, 600, 80 });
        // Too narrow: the header takes the whole width, the plots have no width.
        panel->paintEnvelopeMonitor(g, { 0, 0, 180, 80 });
    }
    // Each property holds "x y width height". Both plots collapse to the same zero-width
    // rectangle, and they are still published, so a reader never keeps the earlier wide one.
    EXPECT_EQ(panel->getProperties()["terrainGraph0"].toString(), "190 19 0 56");
    EXPECT_EQ(panel->getProperties()["terrainGraph1"].toString(), "190 19 0 56");
    {
        juce::Graphics g(image);
        // Painting wide again must bring the full rectangles back, which shows that they follow
        // the latest bounds and not the first ones.
        panel->paintEnvelopeMonitor(g, { 0, 0, 600, 80 });
    }
    // The two columns have equal size and lie 200 pixels apart. Plot 0 covers x 292 to 389 and y
    // 19 to 74, and the pixel checks below stay inside that range.
    EXPECT_EQ(panel->getProperties()["terrainGraph0"].toString(), "292 19 98 56");
    EXPECT_EQ(panel->getProperties()["terrainGraph1"].toString(), "492 19 98 56");
    EXPECT_TRUE(processor.engine->terrainContourReading(1, 0).valid);
    // The contour (flat while nothing triggers it) lies on the plot's bottom edge, over the plot background.
    int curvePixels = 0;
    // Counts the columns near the bottom edge that are bright enough to be curve. The plot
    // background has green 0x20, well below the 0x50 limit, and the 90 columns scanned leave some
    // slack for the required 80.
    for (int x = 296; x < 386; ++x)
        curvePixels += image.getPixelAt(x, 73).getGreen() > 0x50 ? 1 : 0;
    EXPECT_GT(curvePixels, 80);
    EXPECT_TRUE(sameRgb(image.getPixelAt(340, 40), juce::Colour(0xFF0C201Au)));
}

// ---- Carousel monitor ----

TEST(CarouselMonitorText, WindowOrderMaskAndTempo)
{
    // The first argument is a zero-based stage and the second a length, and the window wraps after
    // stage 8. Starting at 6 for 4 stages visits indices 6, 7, 0 and 1, so the text is 7>8>1>2 and
    // the mask is 64 + 128 + 1 + 2 = 195.
    EXPECT_EQ(carouselOrderText(6, 4), "7>8>1>2");
    EXPECT_EQ(carouselWindowMask(6, 4), 195);
    EXPECT_EQ(carouselOrderText(4, 1), "5");
    EXPECT_EQ(carouselWindowMask(4, 1), 16);
    // An empty window gives an empty string, not a lone separator or a default stage.
    EXPECT_EQ(carouselOrderText(0, 0), "");
    // The unit follows the size of the tempo. 6000 BPM is divided by 60 and shown as 100.0 Hz, and
    // 90000 BPM is 1500 Hz, shown as 1.5 kHz. Zero has no meaningful rate and shows dashes.
    EXPECT_EQ(carouselTempoText(9.5f), "9.50 BPM");
    EXPECT_EQ(carouselTempoText(120.0f), "120.0 BPM");
    EXPECT_EQ(carouselTempoText(6000.0f), "100.0 Hz");
    EXPECT_EQ(carouselTempoText(90000.0f), "1.5 kHz");
    EXPECT_EQ(carouselTempoText(0.0f), "--");

    auto p = knobs(ModuleType::voltageCarousel);
    // Knob 25 is a one-based first stage and knob 1 the length, both rounded. 7.5 becomes stage 8,
    // index 7, and a length of 1.5 becomes 2. Further down, 1.4 becomes stage 1, index 0.
    p[25] = 7.5f;
    p[1] = 1.5f;
    auto v = carouselView(CarouselReading {}, p);
    EXPECT_EQ(v.first, 7);
    EXPECT_EQ(v.length, 2);
    p[25] = 1.4f;
    EXPECT_EQ(carouselView(CarouselReading {}, p).first, 0);

    // The timing line mixes two sources: WIDTH comes from the view, while LAST and LEFT come from
    // the reading of the step that already ran.
    CarouselReading last;
    last.stepped = true;
    last.lastStepGated = true;
    last.stepWidth = 0.5f;
    last.gateLength = 250.0f;
    last.gateRemaining = 180.0f;
    v.gateWidth = 0.5f;
    EXPECT_EQ(carouselTimingText(v, last), "WIDTH 50% / LAST 50% 250 ms / LEFT 180 ms");
    // A step without a gate shows REST in place of its length, but its width and the remaining
    // time are still printed.
    last.lastStepGated = false;
    EXPECT_EQ(carouselTimingText(v, last), "WIDTH 50% / LAST 50% REST / LEFT 180 ms");
}

TEST_F(MonitorRack, CarouselShowsTheBaseViewUntilTheModuleRunsThenLive)
{
    // The empty patch makes sure the engine has no module 9, so the idle panel must fall back to
    // its knobs.
    install({});
    // The step strip's lamp k (amber while it plays) and how many lamps are amber.
    const juce::Colour playing(0xFFFFBD58u);
    auto lamp = [](const juce::Image& image, int k) {
        // The strip is split into eight equal slots between 16-pixel margins. The sample lies 25
        // pixels left of the slot's middle: an image 352 wide has a pitch of 40, so lamp 0 is read
        // at 20 + 16 - 25 = 11.
        const float pitch = static_cast<float>(image.getWidth() - 32) / 8.0f;
        return image.getPixelAt(juce::roundToInt((static_cast<float>(k) + 0.5f) * pitch + 16.0f - 25.0f), 155);
    };
    // Counting all amber lamps, and not just checking one, also catches a second lamp lit by
    // mistake.
    auto amberLamps = [&](const juce::Image& image) {
        int n = 0;
        for (int k = 0; k < 8; ++k)
            n += sameRgb(lamp(image, k), playing) ? 1 : 0;
        return n;
    };
    auto idle = panelOf(moduleOf(ModuleType::voltageCarousel, 9));
    EXPECT_EQ(amberLamps(paint(*idle)), 0);
    EXPECT_EQ(property(*idle, "carouselClockSource"), "BASE");
    EXPECT_EQ(property(*idle, "carouselTimingText"), "WIDTH 50% / LAST -- / LEFT 0 ms");
    EXPECT_EQ(property(*idle, "carouselMonitorText"), "BASE / STEP 1 / FIRST 1 / LEN 8 / 1>2>3>4>5>6>7>8 / FORWARD / RUN");
    EXPECT_EQ(property(*idle, "carouselOutputText1"), "GATE -- V");
    // All eight stages are in the default window, so all eight mask bits are set. The first stage
    // and the step are published one-based, unlike the zero-based first index in the view.
    EXPECT_EQ(static_cast<int>(idle->getProperties()["carouselMask"]), 255);
    EXPECT_EQ(static_cast<int>(idle->getProperties()["carouselFirst"]), 1);
    EXPECT_EQ(static_cast<int>(idle->getProperties()["carouselLength"]), 8);
    EXPECT_EQ(static_cast<int>(idle->getProperties()["carouselStep"]), 1);
    EXPECT_DOUBLE_EQ(static_cast<double>(idle->getProperties()["carouselTempo"]), 120.0);

    install({ moduleOf(ModuleType::voltageCarousel, 1) });
    render(10);
    // A new panel is built because the idle one belongs to id 9, which this patch does not
    // contain.
    auto live = panelOf(moduleOf(ModuleType::voltageCarousel, 1));
    const auto liveImage = paint(*live);
    EXPECT_EQ(amberLamps(liveImage), 1);
    // The test does not assume which step is playing. It takes the published step, subtracts 1 for
    // the zero-based lamp, and expects the amber lamp there.
    EXPECT_TRUE(sameRgb(lamp(liveImage, static_cast<int>(live->getProperties()["carouselStep"]) - 1), playing));
    EXPECT_EQ(property(*live, "carouselClockSource"), "INTERNAL");
    EXPECT_TRUE(property(*live, "carouselMonitorText").startsWith("LIVE / STEP "));
    EXPECT_TRUE(property(*live, "carouselOutputText1").startsWith("GATE "));
    // The exact voltage depends on where the sequence stands, so it is enough that a number has
    // replaced the dashes.
    EXPECT_NE(property(*live, "carouselOutputText1"), "GATE -- V");
    EXPECT_NE(property(*live, "carouselOutputText0"), "CV -- V");
}

// ---- Memory terrace monitor ----

TEST(MemoryMonitorText, BaseViewFromTheKnobsAndSignalFlags)
{
    // A default reading is not valid, so the view is built from the knobs alone and the status
    // line starts with BASE.
    const auto view = memoryTerraceView(MemoryTerraceReading {}, knobs(ModuleType::memoryTerrace));
    EXPECT_EQ(memoryStatusText(view), "BASE / READ 1.00 / WRITE A / SNAP");
    EXPECT_EQ(memorySignalText(view), "NO AUDIO / EMPTY");
    EXPECT_EQ(view.writeLength, 8);
    EXPECT_EQ(view.cellChannels[7], 1);

    // READ shows the head position, 8.50, while the output voltage comes from readValue, 1.250.
    // The write cell is zero-based, so 3 is D, and write mode 1 reads TRACK where the base view
    // above reads SNAP.
    MemoryTerraceReading live;
    live.valid = 1;
    live.readValue = 1.25f;
    live.readChannels = 2;
    live.headPosition = 8.5f;
    live.writeCell = 3;
    live.writeMode = 1;
    // Setting all three flags together also fixes the order in which their words are joined to the
    // line.
    live.freeze = live.clear = live.clipped = 1;
    const auto shown = memoryTerraceView(live, knobs(ModuleType::memoryTerrace));
    EXPECT_EQ(memoryStatusText(shown), "LIVE / READ 8.50 / WRITE D / TRACK");
    EXPECT_EQ(memorySignalText(shown), "OUT 1.250 V / 2 CH / FROZEN / CLEAR / LIMIT");
}

TEST_F(MonitorRack, MemoryReadHeadBarsShareTheHeadBetweenNeighbouringCells)
{
    // Module 9 is not in the patch, so the head position comes from the read knob set in each
    // case.
    install({});
    struct Case
    {
        float readCell;
        // A head right on a cell gives that cell the full 17 pixels. Halfway between two cells,
        // both get half of that, 8.5. The knob is one-based, so 3.0 fills the entry at index 2.
        std::array<int, 8> widths; // head bar width per cell, rc = 24 for a 208-wide rectangle
    };
    const std::vector<Case> cases {
        { 1.0f, { 17, 0, 0, 0, 0, 0, 0, 0 } },
        { 3.0f, { 0, 0, 17, 0, 0, 0, 0, 0 } },
        { 1.5f, { 8, 8, 0, 0, 0, 0, 0, 0 } }, // 8.5 rounds to even
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.readCell);
        auto module = moduleOf(ModuleType::memoryTerrace, 9);
        module.parameters[0] = c.readCell;
        auto panel = panelOf(module);
        auto image = blank(240, 200);
        {
            juce::Graphics g(image);
            panel->paintMemoryTerraceMonitor(g, { 0, 0, 208, 170 });
        }
        const juce::Colour head(0xFF8FCEE0u);
        for (int i = 0; i < 8; ++i)
        {
            int width = 0;
            // The 24 columns scanned are exactly one cell pitch, starting 2 pixels into the cell.
            // The scan therefore ends just before the next cell's bar can begin and counts no
            // pixel twice.
            for (int x = 0; x < 24; ++x)
                width += sameRgb(image.getPixelAt(8 + 24 * i + 2 + x, 58), head) ? 1 : 0;
            EXPECT_EQ(width, c.widths[static_cast<std::size_t>(i)]) << "cell " << i;
        }
        EXPECT_EQ(static_cast<int>(panel->getProperties()["memoryWidth0"]), 1);
        EXPECT_FALSE(static_cast<bool>(panel->getProperties()["memoryTrack"]));
    }
}

TEST_F(MonitorRack, MemoryTerraceGoesLiveOnceTheEngineRunsIt)
{
    install({ moduleOf(ModuleType::memoryTerrace, 1) });
    render(4);
    auto panel = panelOf(moduleOf(ModuleType::memoryTerrace, 1));
    // The image is not needed. Painting is what stores the engine's reading in the panel and
    // publishes the properties checked below.
    paint(*panel);
    ASSERT_TRUE(panel->lastMemoryTerrace.has_value());
    EXPECT_NE(panel->lastMemoryTerrace->valid, 0);
    // The property is compared with the reading the panel kept from this paint, so both sides come
    // from the same moment.
    EXPECT_DOUBLE_EQ(static_cast<double>(panel->getProperties()["memoryHead"]),
                     static_cast<double>(panel->lastMemoryTerrace->headPosition));
}

// ---- Power effect monitor ----

TEST(PowerEffectRows, WaitingEchoSpaceAndDriveRows)
{
    for (int type : { 91, 92, 93 })
    {
        // Without a reading the three types share the same two rows, whatever they would show when
        // live.
        const auto rows = powerEffectRows(type, std::nullopt, 600);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].text, "AUDIO CH1 / WAITING FOR AUDIO");
        EXPECT_EQ(rows[1].text, "LEFT normals to RIGHT / stereo outputs");
        EXPECT_EQ(rows[1].y, 26);
    }

    PowerEffectReading echo;
    // The order of the values matters: time in seconds, feedback, tone, mix, four head times in
    // ms, wet left and right, BPM, wow in ms and capture in seconds. HEAD 2 is therefore
    // values[5], 187.5 ms, and 0.375 s is printed as 375.0 ms.
    echo.values = { 0.375f, 0.5f, 4200.0f, 0.35f, 93.75f, 187.5f, 281.25f, 375.0f, 1.0f, -1.0f, 120.0f, 1.5f, 2.0f, 0.0f };
    auto rows = powerEffectRows(91, echo, 600);
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[0].text, "LIVE AUDIO CH1 / RUNNING");
    EXPECT_EQ(rows[1].text, "375.0 ms / FREE TIME");
    EXPECT_EQ(rows[3].text, "HEAD 2   187.5 ms");
    // Heads are laid out in two columns, and the second starts at half of the 600-pixel width.
    EXPECT_EQ(rows[3].x, 300);
    EXPECT_EQ(rows[6].text, "FB 50% / TONE 4200 Hz / MIX 35%");
    EXPECT_EQ(rows[7].text, "CAPTURE 2.00 s / WOW 1.50 ms");
    EXPECT_EQ(rows[8].text, "WET L 1.00 V / R -1.00 V");
    // Several flags at once change more than the status row: the free time turns into a tempo, the
    // feedback row gains BASE, and the capture row shows the frozen loop's length, values[0].
    echo.flags = 1 | 2 | 4 | 16 | 32;
    rows = powerEffectRows(91, echo, 600);
    EXPECT_EQ(rows[0].text, "LIVE AUDIO CH1 / FROZEN / CLEAR / LIMIT");
    EXPECT_EQ(rows[1].text, "375.0 ms / 120.0 BPM");
    EXPECT_EQ(rows[6].text, "BASE FB 50% / TONE 4200 Hz / MIX 35%");
    EXPECT_EQ(rows[7].text, "LOOP 0.375 s / INPUT CLOSED");

    PowerEffectReading space;
    space.values = { 12.5f, 1.2f, 4.0f, 6000.0f, 120.0f, 2.5f, 0.3f, 0.7f, 0.4f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f };
    rows = powerEffectRows(92, space, 600);
    EXPECT_EQ(rows[1].text, "SIZE 1.20 / DECAY 4.00 s");
    EXPECT_EQ(rows[3].text, "DAMP 6000 Hz / HP 120 Hz");
    EXPECT_EQ(rows[5].text, "WIDTH 100% / MIX 40%");
    // Flag 1 holds the tail, so rows that would show decay, damping and motion settings say
    // instead that these are bypassed or stopped.
    space.flags = 1;
    rows = powerEffectRows(92, space, 600);
    EXPECT_EQ(rows[1].text, "SIZE 1.20 / TAIL HELD");
    EXPECT_EQ(rows[3].text, "DAMP / HP BYPASSED");
    EXPECT_EQ(rows[4].text, "MOTION STOPPED / UNITY LOOP");

    PowerEffectReading drive;
    drive.values = { 250.0f, 2500.0f, 0, 0, 0, 1.0f, 2.5f, 10.0f, 0, 0, 0, 0, 0, 0 };
    rows = powerEffectRows(93, drive, 600);
    EXPECT_EQ(rows[1].text, "SPLIT 250 / 2500 Hz");
    EXPECT_EQ(rows[2].text, "STEREO / ENV CV");
    EXPECT_EQ(rows[2].width, 30);
    EXPECT_EQ(rows[4].text, "MID ENV 2.50 V");
    // The band columns divide the width without its two 10-pixel margins by three. In whole
    // numbers 580 / 3 is 193, so the middle column starts at 203.
    EXPECT_EQ(rows[4].x, 10 + 580 / 3);
    drive.flags = 4;
    // The limit message replaces the usual text of row 2 and adds no row.
    EXPECT_EQ(powerEffectRows(93, drive, 600)[2].text, "OUTPUT LIMIT");
    // The product is slightly below 42 in floating point. The formatter must round it, so that a
    // knob at 42% is not shown as a long fraction.
    EXPECT_EQ(generalNumber(0.4199999f * 100.0f), "42");
}

TEST_F(MonitorRack, PowerEffectPublishesItsReadingAndKeepsValuesWhileWaiting)
{
    install({ moduleOf(ModuleType::echoAtlas, 1) });
    render(4);
    auto panel = panelOf(moduleOf(ModuleType::echoAtlas, 1));
    const auto image = paint(*panel);
    // This copy is taken while the module still runs. The check after the patch is emptied needs
    // it, because by then the engine no longer has the module.
    const auto reading = processor.engine->pools().powerEffect.reading(1);
    ASSERT_TRUE(reading.has_value());
    EXPECT_TRUE(static_cast<bool>(panel->getProperties()["powerFxLive"]));
    EXPECT_DOUBLE_EQ(static_cast<double>(panel->getProperties()["powerFxValue0"]), static_cast<double>(reading->values[0]));
    const auto R = panel->informationBounds;
    EXPECT_TRUE(sameRgb(image.getPixelAt(R.getX() + 10 + 1, R.getY() + 152), juce::Colour(0xFF10271Fu))); // silent meter

    // The panel outlives its module here. It must drop its live flag yet keep the last values it
    // published, so the display does not jump to zero.
    install({});
    render(2);
    paint(*panel);
    EXPECT_FALSE(static_cast<bool>(panel->getProperties()["powerFxLive"]));
    EXPECT_DOUBLE_EQ(static_cast<double>(panel->getProperties()["powerFxValue0"]), static_cast<double>(reading->values[0]));
}

// ---- Grain citadel status ----

TEST(GrainStatusLine, ModeTimeHoldFillAndBank)
{
    // Both objects start at their defaults, and the later steps change them in place, so each
    // expectation also carries the settings made before it.
    GrainCitadelReading c;
    GrainCitadelView v;
    EXPECT_EQ(grainStatusLine(v, c, false), "GRAIN  1s STEREO 16b  REC 0%  BANK A");
    c.values[18] = 0.42f;
    EXPECT_EQ(grainStatusLine(v, c, false), "GRAIN  1s STEREO 16b  REC 42%  BANK A");
    // The third argument selects the mode-choosing view, which puts MODE > in front of the mode
    // name.
    v.mode = 2;
    EXPECT_TRUE(grainStatusLine(v, c, true).startsWith("MODE > LOOP DELAY  "));
    v.time = 3;
    v.hold = true;
    // Halves round to the even number: 12.5% shows as 12 and 13.5%, a few lines down, as 14.
    c.values[18] = 0.125f;
    EXPECT_EQ(grainStatusLine(v, c, false), "LOOP DELAY  8s MONO 8b  HOLD 12%  BANK A");
    c.values[18] = 0.135f;
    // The end of the line depends on the bank's state: an armed save names its target, and an
    // error reports the chosen bank as empty. Armed is cleared before the error is set, so the two
    // are tested apart.
    c.armed = 1;
    v.bank = 1;
    EXPECT_EQ(grainStatusLine(v, c, false), "LOOP DELAY  8s MONO 8b  HOLD 14%  SAVE > B");
    c.armed = 0;
    c.error = 1;
    v.bank = 2;
    EXPECT_TRUE(grainStatusLine(v, c, false).endsWith("BANK C EMPTY"));

    auto p = knobs(ModuleType::grainCitadel);
    // The mode knob is cut down to a whole number, not rounded: 2.7 stays mode 2. The carousel
    // knobs above round instead.
    p[21] = 2.7f;
    EXPECT_EQ(grainCitadelView(GrainCitadelReading {}, p).mode, 2);
}

TEST_F(MonitorRack, GrainCitadelFollowsItsSlotAndShowsPadStates)
{
    auto module = moduleOf(ModuleType::grainCitadel, 1);
    module.parameters[22] = 1.0f; // HOLD
    install({ module });
    render(6);
    auto panel = panelOf(module);
    const auto image = paint(*panel);
    // An active slot shows that the panel took its reading from the engine, so the status and pad
    // checks that follow are about live state.
    EXPECT_NE(panel->lastGrainCitadel.active, 0);
    EXPECT_TRUE(property(*panel, "grainStatus").contains("HOLD "));
    EXPECT_TRUE(panel->grainPads[1].getToggleState());
    EXPECT_FALSE(panel->grainPads[4].getToggleState());
    // No input: the lowest IN lamp is dark, the HOLD lamp lit.
    EXPECT_TRUE(sameRgb(image.getPixelAt(26, 125), monitor::dimmedColour(juce::Colour(0xFF7FC45Cu), 3.7f)));
    EXPECT_TRUE(sameRgb(image.getPixelAt(314, 171), juce::Colour(0xFFF96B53u), 6));
}

// Whatever its reading, GRAIN CITADEL's display changes pixels only inside the areas the tick
// repaints for it; its captions and pad labels stay as they were.
TEST_F(MonitorRack, GrainCitadelReadingsChangeOnlyItsLiveAreas)
{
    auto panel = panelOf(moduleOf(ModuleType::grainCitadel, 1));
    auto drawWith = [this, &panel](const GrainCitadelReading& reading, bool modeView) {
        panel->lastGrainCitadel = reading;
        // One minute ahead is far longer than a paint takes, so the mode view cannot run out in
        // the middle of a draw. Zero lies in the past and turns it off.
        panel->grainModeSelectUntil = modeView ? juce::Time::getMillisecondCounterHiRes() + 60000.0 : 0.0;
        // Without an engine to read, the display shows the reading it holds.
        auto engine = std::move(processor.engine);
        auto image = drawn(*panel, [&panel](juce::Graphics& g) { paintInformationContent(*panel, g); });
        // The engine goes back before returning, so the processor is whole again for the next draw
        // and for the fixture's teardown.
        processor.engine = std::move(engine);
        return image;
    };
    // The areas are collected once, before any reading is set, and all cases are judged against
    // this same list.
    juce::RectangleList<int> live;
    for (const auto& area : grainCitadelLiveAreas(*panel))
        live.add(area);

    GrainCitadelReading quiet;
    quiet.active = 1;
    quiet.values[18] = 1.0f; // a full buffer: the time lamp does not blink
    const auto before = drawWith(quiet, false);
    struct Case
    {
        const char* name;
        std::function<void(GrainCitadelReading&)> change;
        bool modeView;
    };
    const Case cases[] {
        { "loud input and output", [](auto& c) { c.values[16] = c.values[17] = 5.0f; }, false },
        { "both mutes", [](auto& c) { c.inputMute = c.outputMute = 1; }, false },
        { "held, 8 s, bank D", [](auto& c) { c.frozen = 1; c.time = 3; c.bank = 3; }, false },
        { "half full, armed, banks occupied, empty", [](auto& c) { c.values[18] = 0.5f; c.armed = 1; c.occupancy = 15; c.error = 1; }, false },
        { "mode view", [](auto& c) { c.mode = 3; }, true },
    };
    for (const auto& c : cases)
    {
        // Starting from a copy of the quiet reading keeps the cases apart. A change left over from
        // an earlier case could hide or cause differences.
        auto reading = quiet;
        c.change(reading);
        const auto after = drawWith(reading, c.modeView);
        int changed = 0;
        int outside = 0;
        for (int y = 0; y < after.getHeight(); ++y)
            for (int x = 0; x < after.getWidth(); ++x)
                if (before.getPixelAt(x, y) != after.getPixelAt(x, y))
                {
                    ++changed;
                    outside += live.containsPoint({ x, y }) ? 0 : 1;
                }
        // Without this check, a case that draws nothing new would pass, since it also has no
        // pixels outside the live areas.
        EXPECT_GT(changed, 0) << c.name;
        EXPECT_EQ(outside, 0) << c.name;
    }
}
