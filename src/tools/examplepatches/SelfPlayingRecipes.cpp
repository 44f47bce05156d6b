// Examples that play by themselves: sequencers, clocks, random sources and drones, and the one that
// processes the host's audio input.
#include "tools/examplepatches/ExamplePatchBuilder.h"
#include "tools/examplepatches/ExampleRecipes.h"

#include <array>
#include <string>

namespace kelto::morva::examples
{

namespace
{
using T = ModuleType;

// Pitch runs at one volt per octave, so a semitone is a twelfth of a volt: 7 semitones come to
// about 0.583 V.
constexpr float semitoneVolts = 1.0f / 12.0f;
constexpr float sixteenthsPerBeat = 8; // RATIO MESH ratio "x4"

// The output names are parameters because modules name their stereo pair differently: echo and
// reverb use leftOut and rightOut, the mixer mainLeft and mainRight. The receiving side is fixed
// to left and right.
void toOutput(PatchBuilder& b, std::uint32_t from, std::string_view left, std::string_view right, std::uint32_t out)
{
    b.connect(from, left, out, "left");
    b.connect(from, right, out, "right");
}

// Suits only pairs where the source calls its outputs leftOut and rightOut and the receiver its
// inputs left and right. The main output fits too, which is how chaosOrbit ends its chain.
void stereoChain(PatchBuilder& b, std::uint32_t from, std::uint32_t to)
{
    b.connect(from, "leftOut", to, "left");
    b.connect(from, "rightOut", to, "right");
}

// The eight step knobs of a VOLTAGE CAROUSEL on its 1 V range, as semitones above its root.
void carouselMelody(PatchBuilder& b, std::uint32_t carousel, const std::array<int, 8>& semitones)
{
    // The knobs are numbered from 1, hence i + 1. A value of 12 gives 1.0, the top of the range,
    // so the melodies here stay within 0 to 12.
    for (std::size_t i = 0; i < semitones.size(); ++i)
        b.set(carousel, "step" + std::to_string(i + 1), static_cast<float>(semitones[i]) * semitoneVolts);
}

// Gives each recipe here the same soft clip and leaves the level to the caller; levels run from
// 0.55 in particleDust to 1.5 in stringResonator. The returned id is needed for the cables that
// follow.
std::uint32_t mainOutput(PatchBuilder& b, int row, float level)
{
    const auto out = b.add(T::audioOutput, row);
    b.set(out, { { "level", level }, { "softClip", 0.35f } });
    return out;
}
} // namespace

// One carousel supplies both halves of a note: its cv goes through the compass to the oscillator's
// pitch, and its gate starts the envelope. The envelope then opens filter and VCA together, so
// brightness and loudness follow the same curve. The atlas runs free of the carousel, so the same
// step can sound different from one pass to the next.
PatchSnapshot wavetableDrift()
{
    PatchBuilder b;
    const auto carousel = b.add(T::voltageCarousel, 0);
    b.set(carousel, { { "rate", 150 }, { "slew", 0.04f }, { "gateWidth", 0.7f } });
    carouselMelody(b, carousel, { 0, 7, 3, 10, 0, 12, 5, 3 });
    const auto compass = b.add(T::pitchCompass, 0);
    // The root counts semitones up from C, so 9 is the A of the description; 2 in stringResonator
    // is D and 4 in clockworkSequence is E. The description is plain text and has to be changed by
    // hand when scale or root changes.
    b.set(compass, { { "scale", 2 }, { "root", 9 }, { "transpose", -12 } });
    const auto prism = b.add(T::prismTable, 0);
    b.set(prism, "subLevel", 0.2f);
    const auto atlas = b.add(T::phaseAtlas, 1);
    b.set(atlas, { { "rate", 0.07f }, { "level1", 2.5f }, { "level2", 2.0f } });
    const auto filter = b.add(T::diodeRidge, 1);
    b.set(filter, { { "cutoff", 700 }, { "resonance", 0.4f }, { "cvDepth", 0.4f } });
    const auto envelope = b.add(T::adsr, 1);
    b.set(envelope, { { "attack", 0.005f }, { "decay", 0.35f }, { "sustain", 0.4f }, { "release", 0.3f } });
    const auto vca = b.add(T::vca, 2);
    const auto echo = b.add(T::echoAtlas, 2);
    b.set(echo, { { "mix", 0.3f }, { "feedback", 0.45f } });
    const auto out = mainOutput(b, 2, 0.72f);

    b.connect(carousel, "cv", compass, "pitch");
    b.connect(compass, "pitch", prism, "pitch");
    // Each axis of the table has its own atlas wave, with its own level set above, so the path
    // through the table is not tied to a single line.
    b.connect(atlas, "wave1", prism, "xCv");
    b.connect(atlas, "wave2", prism, "yCv");
    b.connect(carousel, "gate", envelope, "gate");
    b.connect(prism, "main", filter, "audio");
    b.connect(envelope, "envelope", filter, "cutoffCv");
    b.connect(filter, "lowpass", vca, "audio");
    b.connect(envelope, "envelope", vca, "cv");
    // The voice is mono up to this point; feeding it to both inputs lets the echo deliver the
    // stereo pair.
    b.connect(vca, "audio", echo, "left");
    b.connect(vca, "audio", echo, "right");
    toOutput(b, echo, "leftOut", "rightOut", out);
    b.control(carousel, "rate", "tempo");
    b.control(filter, "cutoff", "cutoff");
    b.control(filter, "resonance", "resonance");
    b.control(envelope, "decay", "envelope decay");
    b.control(atlas, "rate", "terrain speed");
    b.control(echo, "mix", "echo mix");
    b.control(echo, "feedback", "echo feedback");
    return b.finish("Prism Terrain Sequence",
                    "An eight-step carousel quantised to A minor plays the two-dimensional wavetable while a slow "
                    "phase atlas travels across the table, through a diode filter and a stereo echo.",
                    "Turn the carousel's step knobs to rewrite the line; X and Y move through the table.");
}

// There is no envelope or VCA: the carousel's trigger strums the resonator, which sounds and fades
// by itself, so the length of a note comes from the damping and not from a gate.
PatchSnapshot stringResonator()
{
    PatchBuilder b;
    const auto carousel = b.add(T::voltageCarousel, 0);
    // Direction 2 is the back-and-forth run that the description names, so the eight steps are
    // heard in both directions.
    b.set(carousel, { { "rate", 100 }, { "direction", 2 } });
    carouselMelody(b, carousel, { 0, 4, 7, 11, 12, 7, 4, 2 });
    const auto compass = b.add(T::pitchCompass, 0);
    b.set(compass, { { "scale", 1 }, { "root", 2 }, { "transpose", -10 } });
    const auto body = b.add(T::resonantBody, 0);
    b.set(body, {
        { "model", 2 }, { "polyphony", 2 }, { "structure", 0.25f }, { "brightness", 0.5f }, { "damping", 0.6f },
        { "level", 0.9f }
    });
    const auto space = b.add(T::aetherVault, 1);
    b.set(space, { { "mix", 0.35f }, { "decay", 5.0f } });
    const auto out = mainOutput(b, 1, 1.5f);

    b.connect(carousel, "cv", compass, "pitch");
    b.connect(compass, "pitch", body, "pitch");
    b.connect(carousel, "trigger", body, "strum");
    // The resonator's two outputs take one side of the reverb each, so the signal is already
    // two-sided before the effect.
    b.connect(body, "main", space, "left");
    b.connect(body, "aux", space, "right");
    toOutput(b, space, "leftOut", "rightOut", out);
    b.control(carousel, "rate", "tempo");
    b.control(body, "structure", "structure");
    b.control(body, "brightness", "brightness");
    b.control(body, "damping", "damping");
    b.control(body, "position", "position");
    b.control(space, "mix", "reverb mix");
    b.control(space, "decay", "reverb decay");
    return b.finish("Pendulum Strings",
                    "A carousel swinging back and forth through a D major arpeggio plucks the string resonator, two "
                    "strings ringing into a wide stereo space.",
                    "Raise DAMPING for longer strings; move STRUCTURE for a more metallic string.");
}

// Nothing here is clocked or gated: swarm and dust sound all the time, and the movement comes from
// two slow sources. The orbit's x and y shift the swarm's detune and spread, while the LFO sweeps
// the position from which the field reads its grains. The mixer comes before the field, so drone
// and dust are scattered together as one stereo signal.
PatchSnapshot granularCloud()
{
    PatchBuilder b;
    const auto swarm = b.add(T::swarmHelix, 0);
    b.set(swarm, { { "coarse", -12 }, { "detune", 22 } });
    const auto orbit = b.add(T::chaosOrbit, 0);
    b.set(orbit, { { "rate", 0.08f }, { "scale", 2.0f } });
    const auto dust = b.add(T::dustChoir, 0);
    b.set(dust, { { "density", 6 }, { "tone", 12 }, { "level", 0.5f } });
    const auto mix = b.add(T::stageMix, 1);
    // The swarm enters as one channel, while the dust keeps its two sides: they arrive on inputs B
    // and C, which are panned apart to -0.6 and 0.6.
    b.set(mix, { { "levelA", 1.2f }, { "levelB", 1.0f }, { "levelC", 1.0f }, { "panB", -0.6f }, { "panC", 0.6f } });
    const auto lfo = b.add(T::lfo, 1);
    b.set(lfo, { { "rate", 0.05f }, { "depth", 3.0f } });
    const auto field = b.add(T::granularField, 1);
    // Pitch 12 is the octave up of the description. With dryWet at 0.7 part of the untreated mix
    // stays audible beside the grains.
    b.set(field, {
        { "size", 0.7f }, { "density", 0.7f }, { "texture", 0.6f }, { "pitch", 12 }, { "dryWet", 0.7f },
        { "reverb", 0.45f }, { "spread", 0.8f }
    });
    const auto out = mainOutput(b, 2, 1.5f);

    b.connect(orbit, "x", swarm, "detuneCv");
    b.connect(orbit, "y", swarm, "spreadCv");
    b.connect(swarm, "left", mix, "inputA");
    b.connect(dust, "left", mix, "inputB");
    b.connect(dust, "right", mix, "inputC");
    b.connect(lfo, "sine", field, "positionCv");
    b.connect(mix, "mainLeft", field, "left");
    b.connect(mix, "mainRight", field, "right");
    toOutput(b, field, "leftOut", "rightOut", out);
    b.control(field, "density", "grain density");
    b.control(field, "size", "grain size");
    b.control(field, "texture", "grain texture");
    b.control(field, "dryWet", "cloud mix");
    b.control(field, "reverb", "cloud reverb");
    b.control(lfo, "rate", "sweep rate");
    b.control(swarm, "detune", "swarm detune");
    return b.finish("Granular Cloud",
                    "A detuned swarm drone and resonant dust are scattered into grains an octave up, the read "
                    "position sweeping slowly; a chaotic orbit keeps the swarm drifting.",
                    "Let it run: the cloud never repeats. DENSITY and SIZE thin or thicken it.");
}

// One LFO feeds two destinations through different waves: the triangle moves the dust density, the
// sine the loom's read time. Both come from the same module, so its rate changes the two movements
// at once and they keep a fixed relation to each other.
PatchSnapshot particleDust()
{
    PatchBuilder b;
    const auto dust = b.add(T::dustChoir, 0);
    b.set(dust, { { "density", 14 }, { "decay", 0.3f }, { "texture", 0.7f } });
    const auto lfo = b.add(T::lfo, 0);
    b.set(lfo, { { "rate", 0.1f }, { "depth", 3.0f } });
    const auto drone = b.add(T::vco, 0);
    b.set(drone, { { "coarse", -17 }, { "level", 0.25f } });
    const auto loom = b.add(T::particleLoom, 1);
    b.set(loom, {
        { "media", 1 }, { "size", 0.7f }, { "density", 0.65f }, { "feedback", 0.3f }, { "reverb", 0.5f },
        { "mix", 0.8f }
    });
    const auto out = mainOutput(b, 1, 0.55f);

    b.connect(lfo, "triangle", dust, "densityCv");
    b.connect(lfo, "sine", loom, "timeCv");
    b.connect(dust, "left", loom, "left");
    b.connect(dust, "right", loom, "right");
    // This is the second cable into the loom's left input, next to the dust. The drone has no
    // cable to the right input, so it enters the loom on one side only.
    b.connect(drone, "sine", loom, "left");
    // The loom calls its outputs left and right, so stereoChain, which asks for leftOut and
    // rightOut, does not fit here.
    b.connect(loom, "left", out, "left");
    b.connect(loom, "right", out, "right");
    b.control(dust, "density", "rain density");
    b.control(dust, "decay", "drop decay");
    b.control(loom, "size", "grain size");
    b.control(loom, "density", "grain density");
    b.control(loom, "pitch", "grain pitch");
    b.control(loom, "reverb", "loom space");
    b.control(loom, "mix", "loom mix");
    return b.finish("Particle Loom Rain",
                    "Resonant dust over a low sine drone, woven by the granular loom; a slow LFO makes the rain swell "
                    "and changes where the grains are read.",
                    "Open FEEDBACK on the loom for denser weather.");
}

// Both lines hang on one clock: the lead runs at its own rate, and its clock output feeds the
// divider, which steps the bass once for every two lead steps. Four bass steps therefore last
// eight lead steps, and both patterns begin again together. Each line has its own compass with the
// same scale and root; change them in both, or the lines part in key.
PatchSnapshot clockworkSequence()
{
    PatchBuilder b;
    const auto lead = b.add(T::voltageCarousel, 0);
    // The steps are eighth notes, so 240 is the pace of 120 quarter notes.
    b.set(lead, { { "rate", 240 }, { "gateWidth", 0.35f } });
    carouselMelody(b, lead, { 0, 12, 7, 3, 10, 7, 5, 12 });
    // Step 4 keeps its pitch value of 3 but gives no gate, so the envelope is not restarted there
    // and the line has a rest.
    b.set(lead, "gate4", 0);
    const auto divider = b.add(T::clockwork, 0);
    const auto bass = b.add(T::voltageCarousel, 0);
    // With a length of 4, the last four zeros of the melody below are not played; they are there
    // because carouselMelody takes exactly eight values.
    b.set(bass, "length", 4);
    carouselMelody(b, bass, { 0, 0, 5, 3, 0, 0, 0, 0 });
    const auto leadScale = b.add(T::pitchCompass, 1);
    b.set(leadScale, { { "scale", 3 }, { "root", 4 } });
    const auto bassScale = b.add(T::pitchCompass, 1);
    // The bass shares scale and root with the lead; -24 sets it two octaves lower.
    b.set(bassScale, { { "scale", 3 }, { "root", 4 }, { "transpose", -24 } });
    const auto leadOsc = b.add(T::vco, 1);
    const auto filter = b.add(T::ladderMorva, 1);
    b.set(filter, { { "cutoff", 900 }, { "resonance", 0.5f }, { "cvDepth", 0.35f } });
    const auto leadEnvelope = b.add(T::adsr, 2);
    b.set(leadEnvelope, { { "attack", 0.002f }, { "decay", 0.18f }, { "sustain", 0.2f }, { "release", 0.12f } });
    const auto vca = b.add(T::vca, 2);
    const auto bassOsc = b.add(T::phaseAlloy, 2);
    b.set(bassOsc, { { "ratio", 1 }, { "index", 1.5f }, { "shape", 0.0f } }); // a sine modulator: no DC
    const auto bassGate = b.add(T::emberGate, 3);
    b.set(bassGate, { { "decayA", 0.5f }, { "toneA", 1200 } });
    const auto mix = b.add(T::stageMix, 3);
    b.set(mix, { { "levelA", 0.55f }, { "levelB", 0.8f }, { "panA", 0.25f }, { "sendA", 0.5f } });
    const auto echo = b.add(T::echoAtlas, 3);
    // The echo sits on the mixer's send, so it runs fully wet: the dry lead already reaches the
    // main outputs through inputA, and a dry part here would come back as a second copy.
    b.set(echo, { { "mix", 1.0f }, { "time", 0.41f } });
    const auto out = mainOutput(b, 3, 1.2f);

    b.connect(lead, "clock", divider, "clock");
    b.connect(divider, "divide2", bass, "clock");
    b.connect(lead, "cv", leadScale, "pitch");
    b.connect(bass, "cv", bassScale, "pitch");
    b.connect(leadScale, "pitch", leadOsc, "pitch");
    b.connect(bassScale, "pitch", bassOsc, "pitch");
    b.connect(lead, "gate", leadEnvelope, "gate");
    b.connect(leadOsc, "saw", filter, "audio");
    b.connect(leadEnvelope, "envelope", filter, "cutoffCv");
    b.connect(filter, "fourPole", vca, "audio");
    b.connect(leadEnvelope, "envelope", vca, "cv");
    b.connect(bassOsc, "main", bassGate, "inputA");
    // A trigger is enough here, because the low-pass gate decays by itself as decayA sets it. The
    // lead uses the gate output instead, whose length decides how long its envelope sustains.
    b.connect(bass, "trigger", bassGate, "strikeA");
    b.connect(vca, "audio", mix, "inputA");
    b.connect(bassGate, "outputA", mix, "inputB");
    b.connect(mix, "send", echo, "left");
    b.connect(mix, "send", echo, "right");
    b.connect(echo, "wetLeft", mix, "returnLeft");
    b.connect(echo, "wetRight", mix, "returnRight");
    toOutput(b, mix, "mainLeft", "mainRight", out);
    b.control(lead, "rate", "tempo");
    b.control(filter, "cutoff", "cutoff");
    b.control(filter, "resonance", "resonance");
    b.control(leadEnvelope, "decay", "lead decay");
    b.control(mix, "sendA", "echo send");
    b.control(echo, "time", "echo time");
    b.control(bassGate, "decayA", "bass decay");
    return b.finish("Clockwork Carousels",
                    "One carousel plays an eighth-note line and clocks the divider, whose half-speed clock drives a "
                    "second carousel's four-step bass; both quantised to E dorian, the lead sent to an echo.",
                    "Change the divider output the bass listens to for a slower or busier bass line.");
}

// The carousel serves only as a clock; its step values are not wired. Its quarter notes pass
// through the ratio mesh, and the lattice turns the faster clock into four gate lanes, one for
// each drum. Lanes A to D and mixer inputs A to D keep the same order, kick, snare, hat, tom, so a
// letter means the same drum in both places.
PatchSnapshot latticeDrums()
{
    PatchBuilder b;
    const auto clock = b.add(T::voltageCarousel, 0);
    b.set(clock, "rate", 116);
    const auto multiplier = b.add(T::ratioMesh, 0);
    // Four lattice clocks now fall on each carousel clock, so a 16-step lane lasts four quarter
    // notes.
    b.set(multiplier, "ratioA", sixteenthsPerBeat);
    const auto lattice = b.add(T::rhythmLattice, 0);
    // Four kick fills over 16 steps fall every four steps, one on each beat. Two snare fills lie
    // eight steps apart, and the rotation by 4 moves them to beats two and four. Eleven hi-hat
    // fills at a chance of 0.85 leave about nine hits a bar. The tom's 7 steps do not divide 16,
    // so it shifts against the other lanes and lines up again after 112 steps, or seven bars.
    b.set(lattice, {
        { "stepsA", 16 }, { "fillsA", 4 }, { "stepsB", 16 }, { "fillsB", 2 }, { "rotateB", 4 }, { "stepsC", 16 },
        { "fillsC", 11 }, { "chanceC", 0.85f }, { "stepsD", 7 }, { "fillsD", 2 }, { "chanceD", 0.7f }
    });
    const auto kick = b.add(T::impactVoice, 1);
    b.set(kick, { { "model", 0 }, { "tune", -3 }, { "decay", 0.5f } });
    const auto snare = b.add(T::impactVoice, 1);
    b.set(snare, { { "model", 1 }, { "decay", 0.3f } });
    const auto hat = b.add(T::impactVoice, 1);
    b.set(hat, { { "model", 3 }, { "decay", 0.08f }, { "level", 0.5f } });
    const auto tom = b.add(T::kineticSkin, 2);
    b.set(tom, { { "pitch", 110 }, { "decay", 0.4f }, { "level", 0.6f } });
    const auto mix = b.add(T::stageMix, 2);
    b.set(mix, {
        { "levelA", 0.7f }, { "levelB", 0.6f }, { "levelC", 0.45f }, { "levelD", 0.5f }, { "panC", 0.4f },
        { "panD", -0.4f }
    });
    const auto furnace = b.add(T::triadFurnace, 3);
    b.set(furnace, { { "lowDrive", 0.3f }, { "mix", 0.5f } });
    const auto out = mainOutput(b, 3, 0.82f);

    b.connect(clock, "clock", multiplier, "clock");
    b.connect(multiplier, "laneA", lattice, "clock");
    b.connect(lattice, "gateA", kick, "trigger");
    b.connect(lattice, "gateB", snare, "trigger");
    b.connect(lattice, "gateC", hat, "trigger");
    b.connect(lattice, "gateD", tom, "trigger");
    b.connect(kick, "main", mix, "inputA");
    b.connect(snare, "main", mix, "inputB");
    b.connect(hat, "main", mix, "inputC");
    b.connect(tom, "main", mix, "inputD");
    b.connect(mix, "mainLeft", furnace, "left");
    b.connect(mix, "mainRight", furnace, "right");
    toOutput(b, furnace, "leftOut", "rightOut", out);
    b.control(clock, "rate", "tempo");
    b.control(kick, "decay", "kick decay");
    b.control(snare, "decay", "snare decay");
    b.control(hat, "decay", "hi-hat decay");
    b.control(lattice, "chanceC", "hi-hat chance");
    b.control(tom, "pitch", "tom pitch");
    b.control(furnace, "mix", "drive mix");
    return b.finish("Lattice Drum Kit",
                    "A carousel's quarter notes, multiplied to sixteenths by the ratio mesh, drive four Euclidean "
                    "lanes: kick, snare, a chancy hi-hat and a seven-step tom, mixed and warmed by the three-band drive.",
                    "Change the lattice's FILLS and ROTATE knobs to rewrite the groove.");
}

// The garden takes the place of both carousel and compass: it has a scale setting of its own, so
// x1 goes straight to the voice's pitch, and t1 decides when a note sounds. The voice has its own
// decay, so no envelope or VCA follows it.
PatchSnapshot chanceMelodies()
{
    PatchBuilder b;
    const auto garden = b.add(T::chanceGarden, 0);
    b.set(garden, { { "scale", 4 }, { "rate", 12 }, { "spread", 0.4f }, { "loopRepeat", 0.6f } });
    const auto voice = b.add(T::spectrumVoice, 0);
    b.set(voice, { { "engine", 20 }, { "coarse", 12 }, { "timbre", 0.4f }, { "decay", 0.6f }, { "level", 0.7f } });
    // The slew stands between the garden's random voltage and the timbre, so a new value is
    // reached by a glide and not by a jump.
    const auto glide = b.add(T::sampleSlew, 1);
    b.set(glide, { { "amount", 0.4f }, { "rise", 1.5f }, { "fall", 1.5f } });
    const auto echo = b.add(T::echoAtlas, 1);
    b.set(echo, { { "mix", 0.35f }, { "feedback", 0.5f } });
    const auto out = mainOutput(b, 1, 0.96f);

    b.connect(garden, "t1", voice, "trigger");
    b.connect(garden, "x1", voice, "pitch");
    b.connect(garden, "y", glide, "signal");
    b.connect(glide, "slew", voice, "timbreCv");
    b.connect(voice, "main", echo, "left");
    b.connect(voice, "main", echo, "right");
    toOutput(b, echo, "leftOut", "rightOut", out);
    b.control(garden, "rate", "note rate");
    b.control(garden, "loopRepeat", "loop repeat");
    b.control(garden, "spread", "spread");
    b.control(voice, "timbre", "timbre");
    b.control(echo, "mix", "echo mix");
    // A control needs no value set above: this recipe leaves the echo time at the setting the
    // module is added with.
    b.control(echo, "time", "echo time");
    b.control(echo, "feedback", "echo feedback");
    return b.finish("Garden of Chance",
                    "The random garden picks pentatonic notes and when to play them, partly repeating its loop; a "
                    "modal voice sounds them while the garden's random voltage, slewed by a glide, moves the timbre, "
                    "into an echo.",
                    "Raise LOOP REPEAT to make the garden repeat its phrase; lower it for new notes.");
}

// The three axes all steer one oscillator: x its terrain, y its shift and z its pitch, with no
// compass between, so the pitch moves freely and does not land on scale notes. The orbit's gate
// also strikes the low-pass gate, so notes start at points of the same movement and not on a
// clock.
PatchSnapshot chaosOrbit()
{
    PatchBuilder b;
    const auto orbit = b.add(T::chaosOrbit, 0);
    // At a rate of 0.08 in granularCloud the same module only drifts; at 11 it moves fast enough
    // to supply the strikes as well.
    b.set(orbit, { { "rate", 11.0f }, { "scale", 3.0f }, { "threshold", 0.95f } });
    const auto ridge = b.add(T::formantRidge, 0);
    b.set(ridge, "coarse", -12);
    const auto gate = b.add(T::emberGate, 0);
    b.set(gate, { { "decayA", 0.45f }, { "toneA", 2500 } });
    const auto ecology = b.add(T::staticEcology, 1);
    b.set(ecology, { { "density", 0.2f }, { "level", 0.4f } });
    const auto phaser = b.add(T::phaseCanopy, 1);
    b.set(phaser, "mix", 0.6f);
    const auto out = mainOutput(b, 1, 1.0f);

    b.connect(orbit, "x", ridge, "terrainCv");
    b.connect(orbit, "y", ridge, "shiftCv");
    b.connect(orbit, "z", ridge, "pitch");
    b.connect(orbit, "gate", gate, "strikeA");
    b.connect(ridge, "main", gate, "inputA");
    b.connect(gate, "outputA", phaser, "left");
    // The dust enters on the right only, while the struck voice goes to both sides, so the
    // phaser's right input holds two cables.
    b.connect(ecology, "dust", phaser, "right");
    b.connect(gate, "outputA", phaser, "right");
    stereoChain(b, phaser, out);
    b.control(orbit, "rate", "orbit rate");
    b.control(orbit, "drive", "orbit drive");
    b.control(orbit, "threshold", "strike threshold");
    b.control(gate, "decayA", "strike decay");
    b.control(gate, "toneA", "strike tone");
    b.control(ecology, "density", "dust density");
    b.control(phaser, "mix", "phaser mix");
    return b.finish("Strange Attractor",
                    "A three-axis chaotic orbit steers the formant oscillator's terrain, shift and pitch and strikes "
                    "its low-pass gate whenever it crosses its threshold, with crackling dust through a phaser.",
                    "Raise the orbit's RATE for a busier attractor; DRIVE makes it wilder.");
}

// This patch has no sound source of its own: with silence from the host the effects have nothing
// to work on. Left and right stay separate cables from inlet to output. The order is audible,
// since the echo repeats the phased sound and the reverb then spreads those repeats.
PatchSnapshot inputEffects()
{
    PatchBuilder b;
    const auto input = b.add(T::hostInlet, 0);
    const auto phaser = b.add(T::phaseCanopy, 0);
    b.set(phaser, { { "mix", 0.45f }, { "rate", 0.18f } });
    const auto echo = b.add(T::echoAtlas, 1);
    b.set(echo, { { "mix", 0.3f }, { "time", 0.33f } });
    const auto space = b.add(T::aetherVault, 1);
    b.set(space, "mix", 0.3f);
    const auto out = mainOutput(b, 1, 1.2f);

    b.connect(input, "left", phaser, "left");
    b.connect(input, "right", phaser, "right");
    stereoChain(b, phaser, echo);
    stereoChain(b, echo, space);
    // With these names toOutput lays the same two cables that stereoChain would.
    toOutput(b, space, "leftOut", "rightOut", out);
    b.control(input, "level", "input level");
    b.control(phaser, "mix", "phaser mix");
    b.control(phaser, "rate", "phaser rate");
    b.control(echo, "mix", "echo mix");
    b.control(echo, "time", "echo time");
    b.control(echo, "feedback", "echo feedback");
    b.control(space, "mix", "reverb mix");
    b.control(space, "decay", "reverb decay");
    return b.finish("Input Effects Chain",
                    "The host's stereo input through a six-stage phaser, the four-head echo and a modulated space.",
                    "Put the plug-in on a track with audio (or route an input to it) and play.");
}

} // namespace kelto::morva::examples
