// Examples played from MIDI notes or the computer keyboard.
#include "tools/examplepatches/ExamplePatchBuilder.h"
#include "tools/examplepatches/ExampleRecipes.h"
#include "tools/examplepatches/ExampleSamples.h"

namespace kelto::morva::examples
{

namespace
{
using T = ModuleType;

// A stereo module's two outputs into MAIN OUTPUT.
void toOutput(PatchBuilder& b, std::uint32_t from, std::string_view left, std::string_view right, std::uint32_t out)
{
    // The output names are parameters because modules name them differently: the effects here use
    // "leftOut" and "rightOut", the clip player "left" and "right".
    b.connect(from, left, out, "left");
    b.connect(from, right, out, "right");
}

// One mono signal into both inputs of a stereo effect.
void intoStereo(PatchBuilder& b, std::uint32_t from, std::string_view output, std::uint32_t effect)
{
    // The same output feeds both sides, so any difference between left and right comes from the
    // effect itself. The signal should be a single channel: a summed mix or a one-voice patch.
    b.connect(from, output, effect, "left");
    b.connect(from, output, effect, "right");
}

// The stereo effects hear only the first channel of a polyphonic cable, so a chord reaches them as
// the keyboard's four voices built apart, one row each, and summed in a QUAD MIX.
constexpr int keyboardVoices = 4;
// The three name tables run in parallel: index v picks the pitch, the gate and the mixer input of
// the same voice. A different voice count needs more than the constant: these tables, the level
// settings in voicesSummed and the guide texts that speak of four voices all have to follow.
constexpr std::string_view voicePitch[keyboardVoices] = { "pitchA", "pitchB", "pitchC", "pitchD" };
constexpr std::string_view voiceGate[keyboardVoices] = { "gateA", "gateB", "gateC", "gateD" };
constexpr std::string_view mixInput[keyboardVoices] = { "in1", "in2", "in3", "in4" };

// One voice's audio: a module and its output.
struct VoiceOut
{
    std::uint32_t module;
    std::string_view output;
};

// A QUAD MIX in `row` adding the four voices at `level` each; `voice(v, row)` builds voice v in
// its row (1 + v) and returns its audio.
template <typename Voice>
std::uint32_t voicesSummed(PatchBuilder& b, int row, float level, Voice voice)
{
    // All voices are built first and wired to the mixer afterwards, because the mixer is added
    // only once the four rows exist. The callback runs exactly once per voice, with v from 0 to 3
    // and rows 1 to 4, so a recipe keeps its shared modules in other rows, here 0 and 5. The
    // output names are views and must stay valid until the second loop; string literals do.
    VoiceOut outs[keyboardVoices];
    for (int v = 0; v < keyboardVoices; ++v)
        outs[v] = voice(v, 1 + v);
    const auto mix = b.add(T::mixer, row);
    // Every voice gets the same level and the master stays at 1, so the callers' level sets the
    // headroom: at 0.5, four equal voices add up to at most 4 x 0.5 = 2 times one voice, at 1.0 to
    // 4 times.
    b.set(mix, { { "level1", level }, { "level2", level }, { "level3", level }, { "level4", level }, { "master", 1.0f } });
    for (int v = 0; v < keyboardVoices; ++v)
        b.connect(outs[v].module, outs[v].output, mix, mixInput[v]);
    return mix;
}
} // namespace

// Row 0 holds the keyboard and the one LFO, rows 1 to 4 hold a complete voice each, and row 5
// holds the mix, the chorus and the output. Each voice has two envelopes on the same gate, one for
// the ladder cutoff and one for the VCA, so brightness and loudness follow separate curves.
PatchSnapshot subtractivePoly()
{
    PatchBuilder b;
    const auto keys = b.add(T::keybedBridge, 0);
    const auto lfo = b.add(T::lfo, 0);
    b.set(lfo, { { "rate", 0.35f }, { "depth", 2.5f } });
    const auto voices = voicesSummed(b, 5, 0.5f, [&](int v, int row) -> VoiceOut {
        // The saw and the pulse add up in the ladder's input, at the levels a mixer gave them.
        const auto saw = b.add(T::vco, row);
        // Both oscillators are connected to the same ladder input, where their signals add, so
        // these two levels set the balance, 0.432 to 0.324 or 4 to 3, as well as how hard the
        // ladder is driven.
        b.set(saw, "level", 0.432f);
        const auto pulse = b.add(T::vco, row);
        // The pulse width swings about its middle, so the pulse carries no DC.
        b.set(pulse, { { "fine", 0.09f }, { "level", 0.324f } });
        const auto ladder = b.add(T::ladderMorva, row);
        b.set(ladder, { { "cutoff", 520 }, { "resonance", 0.42f }, { "drive", 0.3f }, { "cvDepth", 0.42f } });
        const auto vca = b.add(T::vca, row);
        const auto filterEnvelope = b.add(T::adsr, row);
        b.set(filterEnvelope, { { "attack", 0.004f }, { "decay", 0.55f }, { "sustain", 0.3f }, { "release", 0.6f } });
        const auto ampEnvelope = b.add(T::adsr, row);
        b.set(ampEnvelope, { { "attack", 0.012f }, { "decay", 0.6f }, { "sustain", 0.7f }, { "release", 0.7f } });

        b.connect(keys, voicePitch[v], saw, "pitch");
        b.connect(keys, voicePitch[v], pulse, "pitch");
        b.connect(keys, voiceGate[v], filterEnvelope, "gate");
        b.connect(keys, voiceGate[v], ampEnvelope, "gate");
        // All four pulses share this LFO, so their widths move together rather than drifting apart
        // from voice to voice.
        b.connect(lfo, "triangle", pulse, "pwm");
        b.connect(saw, "saw", ladder, "audio");
        b.connect(pulse, "pulse", ladder, "audio");
        b.connect(filterEnvelope, "envelope", ladder, "cutoffCv");
        b.connect(ladder, "fourPole", vca, "audio");
        b.connect(ampEnvelope, "envelope", vca, "cv");
        return { vca, "audio" };
    });
    // The chorus comes after the mix, so it is shared by all voices and needs only one instance.
    const auto chorus = b.add(T::velvetChoir, 5);
    b.set(chorus, "mix", 0.4f);
    const auto out = b.add(T::audioOutput, 5);
    b.set(out, { { "level", 1.2f }, { "softClip", 0.35f } });

    intoStereo(b, voices, "mix", chorus);
    toOutput(b, chorus, "leftOut", "rightOut", out);
    // The scope watches the pulse-width LFO over five seconds, each screen from its rise through 0 V,
    // with the first voice's gate beside it.
    const auto scope = b.add(T::scope, 0);
    b.set(scope, { { "time", 5.0f }, { "xScale", 1.0f }, { "yScale", 5.0f }, { "yOffset", -5.0f } });
    b.connect(lfo, "triangle", scope, "x");
    b.connect(keys, voiceGate[0], scope, "y");
    b.control(chorus, "mix", "chorus mix");
    b.control(chorus, "rate", "chorus rate");
    b.control(chorus, "depth", "chorus depth");
    b.control(lfo, "rate", "pulse-width rate");
    b.control(lfo, "depth", "pulse-width depth");
    b.control(out, "level", "output level");
    return b.finish("Velvet Poly Saws",
                    "Four voices of two detuned oscillators, saw and moving pulse, each through a ladder low-pass "
                    "swept by its own envelope and a VCA, summed into a chorus.",
                    "Play chords of up to four notes: the filter envelope opens every note; hold keys for the slow "
                    "pulse-width motion, which the SCOPE draws beside the first voice's gate.");
}

// A single chain: the operator runs through the VCA into both sides of the reverb and on to the
// output. One envelope drives the operator's index and the VCA, so the tone loses its overtones
// while it gets quieter.
PatchSnapshot fmBells()
{
    PatchBuilder b;
    const auto midi = b.add(T::midiCv, 0);
    // One voice keeps the cables to a single channel. The reverb further on hears just the first
    // channel of a polyphonic cable, so with more voices the later notes of a chord would be lost
    // there.
    b.set(midi, "voices", 1);
    const auto op = b.add(T::phaseAlloy, 0);
    b.set(op, { { "ratio", 3.5f }, { "index", 1.2f }, { "feedback", 0.05f }, { "fold", 0.0f }, { "shape", 0.0f } });
    const auto vca = b.add(T::vca, 0);
    const auto envelope = b.add(T::adsr, 1);
    // With sustain at 0 the note dies away even while the key is held; letting go early hands over
    // to the shorter release, 1.6 instead of 2.2.
    b.set(envelope, {
        { "attack", 0.002f }, { "decay", 2.2f }, { "sustain", 0.0f }, { "release", 1.6f }, { "curve", 0.6f }
    });
    const auto space = b.add(T::aetherVault, 1);
    b.set(space, { { "mix", 0.35f }, { "decay", 6.0f } });
    const auto out = b.add(T::audioOutput, 1);
    b.set(out, { { "level", 0.77f }, { "softClip", 0.35f } });

    b.connect(midi, "pitch", op, "pitch");
    b.connect(midi, "gate", envelope, "gate");
    b.connect(envelope, "envelope", op, "indexCv");
    b.connect(envelope, "envelope", vca, "cv");
    b.connect(op, "main", vca, "audio");
    intoStereo(b, vca, "audio", space);
    toOutput(b, space, "leftOut", "rightOut", out);
    b.control(op, "index", "FM index");
    b.control(op, "ratio", "FM ratio");
    b.control(op, "feedback", "FM feedback");
    b.control(envelope, "decay", "decay");
    b.control(op, "fold", "wave fold");
    b.control(space, "mix", "reverb mix");
    b.control(space, "decay", "reverb decay");
    return b.finish("Glass FM Bells",
                    "Two-operator phase modulation at a 3.5 ratio in one voice; one envelope closes the index and the "
                    "amplitude together, into a long stereo space.",
                    "Strike single notes high on the keyboard and let them ring into the reverb.");
}

// Laid out like the other four-voice recipes, with the keyboard and LFO in row 0, one voice in
// each of rows 1 to 4, and the mix, ensemble and output in row 5. A voice is an additive source
// into a VCA; the envelope touches only the loudness, while the tilt is left to the LFO.
PatchSnapshot additiveOrgan()
{
    PatchBuilder b;
    const auto keys = b.add(T::keybedBridge, 0);
    const auto lfo = b.add(T::lfo, 0);
    b.set(lfo, { { "rate", 0.12f }, { "depth", 2.0f } });
    const auto voices = voicesSummed(b, 5, 0.5f, [&](int v, int row) -> VoiceOut {
        const auto basin = b.add(T::harmonicBasin, row);
        b.set(basin, { { "partials", 9 }, { "tilt", 0.55f }, { "fold", 0.0f } });
        const auto vca = b.add(T::vca, row);
        const auto envelope = b.add(T::adsr, row);
        b.set(envelope, { { "attack", 0.03f }, { "decay", 0.3f }, { "sustain", 0.85f }, { "release", 0.4f } });

        b.connect(keys, voicePitch[v], basin, "pitch");
        b.connect(keys, voiceGate[v], envelope, "gate");
        // One LFO reaches the tilt of all four sources, so a held chord changes colour as a whole.
        b.connect(lfo, "sine", basin, "tiltCv");
        b.connect(basin, "main", vca, "audio");
        b.connect(envelope, "envelope", vca, "cv");
        return { vca, "audio" };
    });
    const auto ensemble = b.add(T::driftEnsemble, 5);
    b.set(ensemble, "mix", 0.6f);
    const auto out = b.add(T::audioOutput, 5);
    b.set(out, { { "level", 0.88f }, { "softClip", 0.35f } });

    intoStereo(b, voices, "mix", ensemble);
    toOutput(b, ensemble, "leftOut", "rightOut", out);
    b.control(lfo, "rate", "tilt LFO rate");
    b.control(lfo, "depth", "tilt LFO depth");
    b.control(ensemble, "mix", "ensemble mix");
    b.control(ensemble, "rate", "ensemble rate");
    b.control(ensemble, "depth", "ensemble depth");
    b.control(out, "level", "output level");
    return b.finish("Additive Drawbars",
                    "Four voices of nine additive partials whose spectral tilt breathes with a slow LFO, each shaped "
                    "by an organ envelope, summed and widened by the drift ensemble.",
                    "Hold four-note chords; the timbre drifts on its own over a few seconds.");
}

// The four bodies are mixed twice, their "main" outputs in one QUAD MIX for the left side of the
// reverb and their "aux" outputs in another for the right. The gate goes only to "strum"; there is
// no envelope or VCA, so the fading of a note is left to the body and its damping.
PatchSnapshot modalMallets()
{
    PatchBuilder b;
    const auto keys = b.add(T::keybedBridge, 0);
    // Keeps the module numbers from the first mix for the second one, so that both tap the same
    // four bodies.
    std::uint32_t bodies[keyboardVoices] {};
    const auto odd = voicesSummed(b, 5, 1.0f, [&](int v, int row) -> VoiceOut {
        bodies[v] = b.add(T::resonantBody, row);
        b.set(bodies[v], {
            { "model", 0 }, { "polyphony", 4 }, { "structure", 0.3f }, { "brightness", 0.6f }, { "damping", 0.55f },
            { "position", 0.3f }, { "level", 0.7f }
        });
        b.connect(keys, voicePitch[v], bodies[v], "pitch");
        b.connect(keys, voiceGate[v], bodies[v], "strum");
        return { bodies[v], "main" };
    });
    // This call adds a mixer but no voices: the callback ignores its row and hands back the bodies
    // made above. It therefore has to come after the first call, which fills the array; before it,
    // every entry would still be 0.
    const auto even = voicesSummed(b, 5, 1.0f, [&](int v, int) -> VoiceOut { return { bodies[v], "aux" }; });
    const auto space = b.add(T::aetherVault, 5);
    b.set(space, { { "mix", 0.25f }, { "decay", 3.0f } });
    const auto out = b.add(T::audioOutput, 5);
    b.set(out, { { "level", 0.96f }, { "softClip", 0.35f } });

    // The two mixes go to one side each instead of through intoStereo, which would feed the same
    // signal to both.
    b.connect(odd, "mix", space, "left");
    b.connect(even, "mix", space, "right");
    toOutput(b, space, "leftOut", "rightOut", out);
    b.control(space, "mix", "reverb mix");
    b.control(space, "decay", "reverb decay");
    b.control(space, "size", "reverb size");
    b.control(space, "damping", "reverb damping");
    // The master of the second mixer acts only on the "aux" sum, so this control shifts the
    // balance between the sides and not just the loudness.
    b.control(even, "master", "right pickup level");
    b.control(out, "level", "output level");
    return b.finish("Modal Mallets",
                    "Four modal resonators, one for each held key, each struck by its own exciter on every note with "
                    "four voices ringing over each other, odd and even pickups spread left and right.",
                    "Play quick melodies or chords: each key strikes the bars; the last notes keep ringing.");
}

// Two sources meet in the fold module, the triangle as carrier and the phase-modulated voice as
// modulator, and only the result passes the VCA and the echo. The pitch goes to all three modules,
// so the interval between the sources stays the same across the keyboard.
PatchSnapshot crossModulation()
{
    PatchBuilder b;
    const auto midi = b.add(T::midiCv, 0);
    // One voice again, since the stereo echo hears only the first channel of a cable.
    b.set(midi, "voices", 1);
    const auto carrier = b.add(T::vco, 0);
    const auto modulator = b.add(T::phaseAlloy, 0);
    // Seven semitones make the fifth that the guide mentions, a ratio of about 1.498: with the
    // carrier at 261.6 Hz the modulator plays near 392 Hz.
    b.set(modulator, { { "coarse", 7 }, { "index", 1.0f } });
    const auto fold = b.add(T::vectorFold, 0);
    b.set(fold, { { "algorithm", 2 }, { "timbre", 0.35f } });
    const auto vca = b.add(T::vca, 1);
    const auto envelope = b.add(T::adsr, 1);
    b.set(envelope, { { "attack", 0.01f }, { "decay", 0.8f }, { "sustain", 0.5f }, { "release", 0.5f } });
    const auto lfo = b.add(T::lfo, 1);
    b.set(lfo, { { "rate", 0.25f }, { "depth", 3.0f } });
    const auto echo = b.add(T::echoAtlas, 1);
    b.set(echo, "mix", 0.25f);
    const auto out = b.add(T::audioOutput, 1);
    b.set(out, { { "level", 0.65f }, { "softClip", 0.35f } });

    b.connect(midi, "pitch", carrier, "pitch");
    b.connect(midi, "pitch", modulator, "pitch");
    b.connect(midi, "pitch", fold, "pitch");
    b.connect(midi, "gate", envelope, "gate");
    b.connect(carrier, "triangle", fold, "carrier");
    b.connect(modulator, "main", fold, "modulator");
    // The LFO moves the timbre around the knob's setting and is not restarted by the gate, so
    // successive notes catch it at different points.
    b.connect(lfo, "sine", fold, "timbreCv");
    b.connect(fold, "main", vca, "audio");
    b.connect(envelope, "envelope", vca, "cv");
    intoStereo(b, vca, "audio", echo);
    toOutput(b, echo, "leftOut", "rightOut", out);
    b.control(fold, "timbre", "timbre");
    b.control(modulator, "index", "modulation index");
    b.control(lfo, "rate", "timbre LFO rate");
    b.control(lfo, "depth", "timbre LFO depth");
    b.control(envelope, "decay", "decay");
    b.control(envelope, "release", "release");
    b.control(echo, "mix", "echo mix");
    return b.finish("Vector Fold Duet",
                    "A triangle carrier and a phase-modulated voice a fifth above meet in the cross-modulation "
                    "processor, one voice at a time, its timbre swept by a slow LFO, then a VCA and an echo.",
                    "Hold single notes to hear the timbre sweep; low notes growl, high notes ring.");
}

// One voice module is the whole sound source, followed by a VCA and a chorus. The envelope shapes
// only the loudness; the slow movement comes from the LFO on the morph input, which runs on
// regardless of the keys.
PatchSnapshot spectrumSpeech()
{
    PatchBuilder b;
    const auto midi = b.add(T::midiCv, 0);
    // A single channel is enough for chords here, because the engine makes the whole chord from
    // one pitch, and it also reaches the chorus complete.
    b.set(midi, "voices", 1);
    const auto voice = b.add(T::spectrumVoice, 0);
    // Engine 14 is the chord engine the guide describes. The guide text and the control labels
    // below rely on it, so choosing another engine means rewriting both.
    b.set(voice, {
        { "engine", 14 }, { "harmonics", 0.4f }, { "timbre", 0.45f }, { "morph", 0.4f }, { "morphAmount", 0.5f }
    });
    const auto vca = b.add(T::vca, 0);
    const auto envelope = b.add(T::adsr, 1);
    b.set(envelope, { { "attack", 0.02f }, { "decay", 0.5f }, { "sustain", 0.75f }, { "release", 0.8f } });
    const auto lfo = b.add(T::lfo, 1);
    b.set(lfo, { { "rate", 0.2f }, { "depth", 4.0f } });
    const auto chorus = b.add(T::velvetChoir, 1);
    b.set(chorus, "mix", 0.4f);
    const auto out = b.add(T::audioOutput, 1);
    b.set(out, { { "level", 1.2f }, { "softClip", 0.35f } });

    b.connect(midi, "pitch", voice, "pitch");
    b.connect(midi, "gate", envelope, "gate");
    b.connect(lfo, "triangle", voice, "morphCv");
    b.connect(voice, "main", vca, "audio");
    b.connect(envelope, "envelope", vca, "cv");
    intoStereo(b, vca, "audio", chorus);
    toOutput(b, chorus, "leftOut", "rightOut", out);
    // The labels name what the knobs do in the chord engine, "harmonics" as chord type and "morph"
    // as inversion, and not the parameters themselves.
    b.control(voice, "harmonics", "chord type");
    b.control(voice, "timbre", "timbre");
    b.control(voice, "morph", "inversion");
    b.control(lfo, "rate", "inversion LFO rate");
    b.control(envelope, "attack", "attack");
    b.control(envelope, "release", "release");
    b.control(chorus, "mix", "chorus mix");
    return b.finish("Spectrum Chords",
                    "The macro voice's chord engine in one voice: every key plays a whole chord whose inversion a slow "
                    "LFO morphs, shaped by an envelope and a chorus.",
                    "One finger is enough: each key is a chord. Try the HARMONICS knob for other chord types.");
}

// In each voice the swarm's mono output runs through the vowel filter and then the VCA, and the
// four results are mixed before the one reverb. The LFO sits outside the voices and drives every
// vowel input, so the choir changes vowel together.
PatchSnapshot formantChoir()
{
    PatchBuilder b;
    const auto keys = b.add(T::keybedBridge, 0);
    const auto lfo = b.add(T::lfo, 0);
    b.set(lfo, { { "rate", 0.15f }, { "depth", 2.0f } });
    const auto voices = voicesSummed(b, 5, 0.5f, [&](int v, int row) -> VoiceOut {
        const auto swarm = b.add(T::swarmHelix, row);
        b.set(swarm, "detune", 16);
        const auto vowels = b.add(T::formantChamber, row);
        b.set(vowels, "focus", 0.8f);
        const auto vca = b.add(T::vca, row);
        const auto envelope = b.add(T::adsr, row);
        // The slowest attack of these recipes, 0.25, lets the voices swell in, and the release of
        // 1.2 lets chords overlap as the hands move.
        b.set(envelope, { { "attack", 0.25f }, { "decay", 0.5f }, { "sustain", 0.8f }, { "release", 1.2f } });

        b.connect(keys, voicePitch[v], swarm, "pitch");
        // The filter gets the same pitch as the swarm, so it follows the key as well.
        b.connect(keys, voicePitch[v], vowels, "pitch");
        b.connect(keys, voiceGate[v], envelope, "gate");
        b.connect(lfo, "triangle", vowels, "vowelCv");
        b.connect(swarm, "mono", vowels, "audio");
        b.connect(vowels, "formant", vca, "audio");
        b.connect(envelope, "envelope", vca, "cv");
        return { vca, "audio" };
    });
    const auto space = b.add(T::aetherVault, 5);
    b.set(space, "mix", 0.3f);
    const auto out = b.add(T::audioOutput, 5);
    b.set(out, { { "level", 1.5f }, { "softClip", 0.35f } });

    intoStereo(b, voices, "mix", space);
    toOutput(b, space, "leftOut", "rightOut", out);
    b.control(lfo, "rate", "vowel LFO rate");
    b.control(space, "mix", "reverb mix");
    b.control(space, "decay", "reverb decay");
    b.control(space, "size", "reverb size");
    b.control(space, "damping", "reverb damping");
    b.control(out, "level", "output level");
    return b.finish("Formant Choir",
                    "Four voices of a seven-strand detuned swarm, each sung through a vowel filter that wanders from "
                    "vowel to vowel, with a slow envelope, summed into a stereo space.",
                    "Hold chords in the middle of the keyboard and let the vowels turn.");
}

// The clip player is the only sound source and goes straight to the output, with neither envelope
// nor VCA, so the recorded decay of the bell shapes the note. No stereo effect follows, so the
// voices need not be split into rows and summed as in the other chord patches.
PatchSnapshot bellSampler()
{
    PatchBuilder b;
    const auto midi = b.add(T::midiCv, 0);
    // Eight voices travel in one polyphonic cable each for gate and pitch.
    b.set(midi, "voices", 8);
    const auto clip = b.add(T::clipCell, 0);
    b.set(clip, "level", 0.5f);
    // The bell is synthesized here just to fill in the reference; the patch receives the location,
    // hash and format, not the audio. writeExamplePatches writes the bytes from the same
    // struckBellSample, and equal input gives equal bytes, so the hash stored here fits the file
    // "samples/struck-bell.wav".
    b.setSample(clip, 0, exampleSampleReference(struckBellSample()));
    const auto out = b.add(T::audioOutput, 0);
    b.set(out, { { "level", 0.9f }, { "softClip", 0.3f } });

    b.connect(midi, "gate", clip, "trigger");
    b.connect(midi, "pitch", clip, "pitch");
    toOutput(b, clip, "left", "right", out);
    b.control(clip, "tune", "tune");
    b.control(clip, "start", "sample start");
    b.control(clip, "end", "sample end");
    b.control(clip, "level", "sample level");
    b.control(out, "level", "output level");
    b.control(out, "softClip", "soft clip");
    return b.finish("Struck Bell Sampler",
                    "A sample player striking a bell tone made by the project itself, a voice for every key, "
                    "pitched from middle C.",
                    "Play chords: every key strikes the bell anew at its pitch and lets it ring out.");
}

} // namespace kelto::morva::examples
