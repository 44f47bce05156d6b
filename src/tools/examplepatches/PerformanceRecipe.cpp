// The example of the workshop's performance layer: two scenes, an A/B morph moved by a slow CV and
// two macros whose positions the scenes store.
#include "tools/examplepatches/ExamplePatchBuilder.h"
#include "tools/examplepatches/ExampleRecipes.h"

#include <array>
#include <string>

namespace kelto::morva::examples
{

namespace
{
using T = ModuleType;

// One parameter with its value in each of the two scenes, kept in one row so that the morph has
// both ends for it.
struct SceneSetting
{
    std::uint32_t module;
    std::string_view parameter;
    float calm;
    float bright;
};

// Turns each row into one entry in scene 0 and one in scene 1, in the same order and with the same
// module, type and index, so both scenes cover the same parameters. Entries are appended, so a
// second call would store each parameter twice. The modules must already be in the builder,
// because type and index are looked up there.
void storeScenes(PatchBuilder& b, const std::array<SceneSetting, 6>& settings)
{
    PatchScene& calm = b.workshop().scenes[0];
    PatchScene& bright = b.workshop().scenes[1];
    for (const SceneSetting& s : settings)
    {
        const ModuleType type = b.typeOf(s.module);
        const std::uint8_t index = b.parameterIndex(s.module, s.parameter);
        calm.values.push_back({ s.module, type, index, s.calm });
        bright.values.push_back({ s.module, type, index, s.bright });
    }
}

// Resolves type and index through the builder, as storeScenes does, so the module must have been
// added first.
PerformanceTarget target(PatchBuilder& b, std::uint32_t module, std::string_view parameter, float low, float high)
{
    return { module, b.typeOf(module), b.parameterIndex(module, parameter), low, high, 1.0f };
}
} // namespace

PatchSnapshot sceneMorph()
{
    PatchBuilder b;
    const auto carousel = b.add(T::voltageCarousel, 0);
    b.set(carousel, { { "rate", 260 }, { "slew", 0.03f } });
    // The knobs get multiples of five semitones wrapped into an octave: 5, 10, 3, 8, 1, 6, 11, 4,
    // each divided by 12. The cast comes before the division, since dividing the integers would
    // give 0 on each step.
    for (int step = 1; step <= 8; ++step)
        b.set(carousel, "step" + std::to_string(step), static_cast<float>((step * 5) % 12) / 12.0f);
    const auto compass = b.add(T::pitchCompass, 0);
    b.set(compass, { { "scale", 4 }, { "root", 7 }, { "transpose", -12 } });
    const auto swarm = b.add(T::swarmHelix, 0);
    b.set(swarm, "level", 1.0f);
    const auto filter = b.add(T::twinMorph, 1);
    b.set(filter, "cvDepth", 0.3f);
    const auto envelope = b.add(T::adsr, 1);
    b.set(envelope, { { "attack", 0.004f }, { "decay", 0.25f }, { "sustain", 0.35f }, { "release", 0.25f } });
    const auto vca = b.add(T::vca, 1);
    const auto lfo = b.add(T::lfo, 2);
    b.set(lfo, "rate", 0.06f);
    const auto unipolar = b.add(T::attenuverter, 2);
    b.set(unipolar, "offset", 5);
    const auto space = b.add(T::aetherVault, 2);
    const auto out = b.add(T::audioOutput, 2);
    b.set(out, { { "level", 1.5f }, { "softClip", 0.35f } });

    b.connect(carousel, "cv", compass, "pitch");
    b.connect(compass, "pitch", swarm, "pitch");
    b.connect(carousel, "gate", envelope, "gate");
    b.connect(swarm, "mono", filter, "audio");
    b.connect(envelope, "envelope", filter, "cutoffCv");
    b.connect(filter, "left", vca, "audio");
    b.connect(envelope, "envelope", vca, "cv");
    b.connect(vca, "audio", space, "left");
    b.connect(vca, "audio", space, "right");
    b.connect(space, "leftOut", out, "left");
    b.connect(space, "rightOut", out, "right");
    b.connect(lfo, "sine", unipolar, "signal");

    // None of these six parameters is a macro target or a named control below, so scenes, macros
    // and controls do not compete for a knob.
    storeScenes(b, { {
                       { filter, "cutoff", 900.0f, 4200.0f },
                       { filter, "resonance", 0.2f, 0.55f },
                       { filter, "morph", 0.0f, 0.25f },
                       { swarm, "detune", 6.0f, 30.0f },
                       { space, "mix", 0.2f, 0.5f },
                       { swarm, "spread", 0.3f, 0.95f },
                   } });
    PatchWorkshopState& w = b.workshop();
    w.scenes[0].name = "CALM";
    w.scenes[1].name = "BRIGHT";
    w.macros[0].name = "SPACE";
    w.macros[0].targets.push_back(target(b, space, "decay", 0.2f, 0.8f));
    w.macros[1].name = "DRIVE";
    w.macros[1].targets.push_back(target(b, filter, "drive", 0.05f, 0.6f));
    // Positions follow the order of w.macros: CALM holds SPACE at 0.2 and DRIVE at 0.1, BRIGHT
    // holds them at 0.9 and 0.7.
    w.scenes[0].macros = { 0.2f, 0.1f };
    w.scenes[1].macros = { 0.9f, 0.7f };
    // These indices must match the scenes that storeScenes fills, 0 with the calm values and 1
    // with the bright ones.
    w.a = 0;
    w.b = 1;
    w.enabled = true;
    // The workshop takes its morph CV by module id and port number, not through a cable. That is
    // why the attenuverter has a cable coming in but none going out, and removing it as
    // unconnected would take away the source of the morph.
    w.cv = unipolar;
    w.port = 0;
    w.depth = 1.0f;
    b.control(carousel, "rate", "tempo");
    b.control(carousel, "slew", "glide");
    b.control(envelope, "decay", "envelope decay");
    b.control(envelope, "release", "release");
    b.control(lfo, "rate", "journey speed");
    b.control(swarm, "colour", "swarm colour");
    b.control(space, "size", "reverb size");
    return b.finish("Scene Morph Journey",
                    "A pentatonic carousel line on the swarm oscillator and twin filter, while a slow LFO morphs "
                    "between the scenes CALM and BRIGHT: cutoff, resonance, detune, width, space and two macros.",
                    "Open the workshop's PERFORM page to watch the morph; store your own scenes over these.");
}

} // namespace kelto::morva::examples
