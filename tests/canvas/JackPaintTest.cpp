// A 26 x 26 jack painted headlessly: the ring in its signal kind's colour and thickness, the
// activity lamp of control outputs fed by the running engine, the badge of an input that sums cables.
#include "CanvasFixture.h"

#include "canvas/PortJack.h"

#include <cmath>

using namespace canvas_test;

namespace
{
constexpr std::uint32_t vcoId = 1;       // audio output SINE, inputs V/OCT (pitch), FM (cv), SYNC (gate)
constexpr std::uint32_t midiId = 2;      // outputs V/OCT (pitch), GATE (gate)
constexpr std::uint32_t polarizerId = 3; // output OUT (cv): a constant of its OFFSET volts

const juce::Colour socketColour(0xFF17191Au);

class JackPaint : public CanvasTest
{
protected:
    void SetUp() override
    {
        CanvasTest::SetUp();
        PatchSnapshot patch;
        patch.modules = { module(vcoId, ModuleType::vco, 0, 0), module(midiId, ModuleType::midiCv, 12, 0),
                          module(polarizerId, ModuleType::attenuverter, 20, 0) };
        patch.nextModuleId = 4;
        install(patch);
        processor.prepareToPlay(48000.0, 256);
    }

    // The catalog port of a module by direction and index.
    static const PortSpec& portOf(std::uint32_t id, std::uint8_t direction, std::uint8_t index)
    {
        const ModuleType type = id == vcoId ? ModuleType::vco : id == midiId ? ModuleType::midiCv : ModuleType::attenuverter;
        for (const auto& p : moduleSpec(type).ports)
            if (p.direction == direction && p.index == index)
                return p;
        ADD_FAILURE() << "no port";
        return moduleSpec(type).ports.front();
    }

    juce::Image paintJack(std::uint32_t id, const PortSpec& spec)
    {
        PortJack jack(canvas.get(), { id, spec.index, spec.direction }, &spec);
        jack.setBounds(0, 0, 26, 26);
        juce::Image image(juce::Image::ARGB, 26, 26, true);
        juce::Graphics g(image);
        jack.paintEntireComponent(g, false);
        return image;
    }

    // Sets the polarizer's constant output and renders until the engine has published its meter.
    float driveActivity(float volts)
    {
        processor.setModuleParameter(polarizerId, 1, volts);
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        for (int i = 0; i < 3; ++i)
        {
            buffer.clear();
            processor.processBlock(buffer, midi);
        }
        return processor.engine->outputActivity(polarizerId, 0);
    }

    // How much of `ring` lies over the socket at a pixel (0 none, 1 full), from the pixel's colour.
    static float ringShare(juce::Colour pixel, juce::Colour ring)
    {
        const float d[3] = { float(ring.getRed() - socketColour.getRed()), float(ring.getGreen() - socketColour.getGreen()),
                             float(ring.getBlue() - socketColour.getBlue()) };
        const float p[3] = { float(pixel.getRed() - socketColour.getRed()), float(pixel.getGreen() - socketColour.getGreen()),
                             float(pixel.getBlue() - socketColour.getBlue()) };
        return (p[0] * d[0] + p[1] * d[1] + p[2] * d[2]) / (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    }

    static int channelDistance(juce::Colour a, juce::Colour b)
    {
        return std::max({ std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                          std::abs(a.getBlue() - b.getBlue()) });
    }
};
} // namespace

TEST_F(JackPaint, RingTakesItsKindsColourAndIsThickerOnOutputs)
{
    struct Case
    {
        const char* what;
        std::uint32_t id;
        std::uint8_t direction, index;
        std::uint32_t colour;
        float thickness;
    };
    const Case cases[] = {
        { "audio output", vcoId, portDirectionOutput, 0, 0xFFEF6B61, 2.2f },
        { "pitch output", midiId, portDirectionOutput, 0, 0xFF68C4D8, 2.2f },
        { "gate output", midiId, portDirectionOutput, 1, 0xFF75CE83, 2.2f },
        { "cv output", polarizerId, portDirectionOutput, 0, 0xFFE5B85A, 2.2f },
        { "pitch input", vcoId, portDirectionInput, 0, 0xFF68C4D8, 1.4f },
        { "cv input", vcoId, portDirectionInput, 1, 0xFFE5B85A, 1.4f },
        { "gate input", vcoId, portDirectionInput, 3, 0xFF75CE83, 1.4f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto image = paintJack(c.id, portOf(c.id, c.direction, c.index));
        const juce::Colour ring(c.colour);
        // Column 13 crosses the ring (radius 7 around (13, 13)) between the socket's edge and the hole.
        float share = 0.0f;
        for (int y = 5; y <= 8; ++y)
        {
            const auto pixel = image.getPixelAt(13, y);
            const float a = std::clamp(ringShare(pixel, ring), 0.0f, 1.0f);
            share += a;
            // Each pixel is the ring colour over the socket colour, nothing else.
            EXPECT_LE(channelDistance(pixel, socketColour.interpolatedWith(ring, a)), 4) << "row " << y;
        }
        EXPECT_NEAR(share, c.thickness, 0.2f);
        // The ring is round: its right and bottom look alike.
        EXPECT_LE(channelDistance(image.getPixelAt(19, 13), image.getPixelAt(13, 19)), 6);
    }

    // A kind outside the four is drawn white.
    PortSpec odd = portOf(vcoId, portDirectionOutput, 0);
    odd.kind = static_cast<SignalKind>(9);
    EXPECT_LE(channelDistance(paintJack(vcoId, odd).getPixelAt(13, 6), juce::Colours::white), 2);
}

TEST_F(JackPaint, NutSocketAndHoleSitWhereTheJacksSizeSaysAndNothingElseIsOpaque)
{
    const auto image = paintJack(vcoId, portOf(vcoId, portDirectionOutput, 0));
    // Hole (9.5, 9.5, 7, 7): its centre is the hole colour.
    EXPECT_LE(channelDistance(image.getPixelAt(13, 13), juce::Colour(0xFF070809u)), 2);
    // Socket (4, 4, 18, 18) between the ring and the hole, below the glint-free right side.
    EXPECT_LE(channelDistance(image.getPixelAt(17, 13), socketColour), 2);
    // Nut: inside the hexagon beyond the socket, light at its top left, dark at its bottom right.
    const auto topLeft = image.getPixelAt(4, 8);
    const auto bottomRight = image.getPixelAt(21, 17);
    EXPECT_EQ(topLeft.getAlpha(), 255);
    EXPECT_GT(topLeft.getBrightness(), bottomRight.getBrightness() + 0.2f);
    // The top right corner is left clear when there is no lamp.
    EXPECT_EQ(image.getPixelAt(22, 3).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(25, 0).getAlpha(), 0);
}

TEST_F(JackPaint, ActivityLampLightsControlOutputsAndGlowsAboveTheThreshold)
{
    const auto& cvOut = portOf(polarizerId, portDirectionOutput, 0);
    const juce::Colour cv(0xFFE5B85Au);
    // (22, 3): the lamp's core; (17, 0): only under the outer glow.
    struct Case
    {
        float volts, activity;
        bool glow;
    };
    const Case cases[] = { { 0.5f, 0.05f, false }, { 5.0f, 0.5f, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.volts);
        ASSERT_NEAR(driveActivity(c.volts), c.activity, 0.002f);
        const auto image = paintJack(polarizerId, cvOut);
        const auto core = image.getPixelAt(22, 3);
        const auto expectedCore = cv.withMultipliedBrightness(0.22f + 1.25f * c.activity);
        if (!c.glow)
            EXPECT_LE(channelDistance(core, expectedCore), 3);
        else
            EXPECT_LE(channelDistance(core, expectedCore.overlaidWith(cv.withAlpha(c.activity * 0.35f))), 3);
        const auto halo = image.getPixelAt(17, 0);
        if (c.glow)
        {
            EXPECT_NEAR(halo.getAlpha(), 45, 3); // 0.175 of full
            EXPECT_LE(channelDistance(halo, cv), 8);
        }
        else
        {
            EXPECT_EQ(halo.getAlpha(), 0);
        }
    }

    // An audio output shows no lamp, however loud.
    const auto audio = paintJack(vcoId, portOf(vcoId, portDirectionOutput, 0));
    EXPECT_GT(processor.engine->outputActivity(vcoId, 0), 0.1f);
    EXPECT_EQ(audio.getPixelAt(22, 3).getAlpha(), 0);
    EXPECT_EQ(audio.getPixelAt(17, 0).getAlpha(), 0);
    // An input shows none either.
    EXPECT_EQ(paintJack(vcoId, portOf(vcoId, portDirectionInput, 3)).getPixelAt(22, 3).getAlpha(), 0);
}

TEST_F(JackPaint, AnInputSummingTwoOrMoreCablesShowsItsCountInABadgeAtEveryZoom)
{
    const juce::Colour badge(0xFFF3C76Au);
    const auto pitchInput = [this]() -> PortJack& {
        for (const auto& panel : canvas->panels)
            for (const auto& jack : panel->jacks)
                if (jack->key == JackKey { vcoId, 0, portDirectionInput })
                    return *jack;
        ADD_FAILURE() << "no jack";
        return *canvas->panels.front()->jacks.front();
    };
    // Pixels of the badge's amber in the jack painted at a zoom.
    const auto amberPixels = [&badge](PortJack& jack, float zoom) {
        const int size = static_cast<int>(std::ceil(26.0f * zoom));
        juce::Image image(juce::Image::ARGB, size, size, true);
        {
            juce::Graphics g(image);
            g.addTransform(juce::AffineTransform::scale(zoom));
            jack.paintEntireComponent(g, false);
        }
        int amber = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                amber += channelDistance(image.getPixelAt(x, y), badge) <= 24 ? 1 : 0;
        return amber;
    };

    // The VCO's V/OCT input (a pitch ring, far from the badge's amber) fed by 0 to 3 cables.
    const CablePlacement toPitch[] = { { 1, midiId, 0, vcoId, 0, 0 }, { 2, polarizerId, 0, vcoId, 0, 1 }, { 3, midiId, 1, vcoId, 0, 2 } };
    for (int cables = 0; cables <= 3; ++cables)
    {
        auto patch = processor.patchSnapshot();
        patch.cables.assign(std::begin(toPitch), std::begin(toPitch) + cables);
        patch.nextCableId = 4;
        install(patch);
        EXPECT_EQ(pitchInput().summedCables, cables);
        for (const float zoom : { 0.75f, 1.0f, 2.0f })
        {
            SCOPED_TRACE(juce::String(cables) + " cables at zoom " + juce::String(zoom));
            const int amber = amberPixels(pitchInput(), zoom);
            if (cables >= 2)
                EXPECT_GE(amber, static_cast<int>(20.0f * zoom * zoom)) << "the badge shows";
            else
                EXPECT_EQ(amber, 0);
        }
    }

    // The count is the refresh's: painting does not count the cables again.
    canvas->patch.cables.clear();
    EXPECT_GT(amberPixels(pitchInput(), 1.0f), 0);
}

TEST_F(JackPaint, TheBadgeIsWhollyInsideTheJackAtEverySize)
{
    const juce::Colour badge(0xFFF3C76Au);
    const auto& input = portOf(vcoId, portDirectionInput, 0);
    PortJack jack(canvas.get(), { vcoId, input.index, input.direction }, &input);
    jack.showSummedCables(3);
    int wholeDisc = -1;
    for (const int size : { 26, 24, 22 })
    {
        SCOPED_TRACE(size);
        jack.setBounds(0, 0, size, size);
        EXPECT_TRUE(jack.getLocalBounds().toFloat().contains(jack.summedBadgeBounds()));
        // Painted into an image of the jack's own size, nothing of the disc is cut off.
        juce::Image image(juce::Image::ARGB, size, size, true);
        {
            juce::Graphics g(image);
            jack.paintEntireComponent(g, false);
        }
        int amber = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                amber += channelDistance(image.getPixelAt(x, y), badge) <= 24 ? 1 : 0;
        if (wholeDisc < 0)
            wholeDisc = amber;
        EXPECT_EQ(amber, wholeDisc);
    }
    EXPECT_GT(wholeDisc, 20);
}
