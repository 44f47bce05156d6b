/*
 * Supplies a short description in English prose for each module type: what the module does, then
 * how to patch or use it. The texts sit in one constant table whose row number is the numeric
 * value of the type, so a lookup is a plain array access without a search. Two compile-time checks
 * guard that link between enum and table, one for the number of rows and one for their order.
 * Nothing is built or changed at run time, so there is no set-up to wait for and no lock to take.
 */
#include "engine/catalog/reference/ModuleNotes.h"

#include <iterator>

namespace kelto::morva::reference
{
namespace
{

// One row of the table. The position of a row already tells which type it belongs to, yet the type
// is stored as well, so that the compiler can compare the two and a reader can find a row by name.
// Both members can be constant-initialised, which lets the whole table be constexpr and be read
// inside a static_assert. The rows are filled by position, so swapping the two members would mean
// swapping the values in each row too.
struct ModuleNote
{
    // Must equal the row's own index. Only the order check reads it; the lookup relies on the
    // position alone and does not compare this value at run time.
    ModuleType type;
    // A view of a string literal, which lives as long as the program, so copies of the view can be
    // handed out freely and the table owns no memory. If a text were ever assembled at run time
    // instead, its storage would have to outlive each view that a caller still holds.
    std::string_view text;
};

// Rows follow the numeric order of ModuleType: midiCv is row 0, vco row 1, vcf row 2. A new type
// therefore needs its row at the matching place, not simply at the end, and reordering the enum
// means reordering the rows. Each text is two adjacent literals that the compiler joins into one;
// the first ends in a space, without which the two sentences would run together. No comma may
// stand between them, as it would start a third initialiser for a struct of two members. The
// checks below don't read the wording, so control and port names in capitals must be kept up to
// date by hand.
constexpr ModuleNote notes[] = {
    { ModuleType::midiCv,
      "Turns the notes you play into pitch, gate and velocity voltages, one channel per voice, up to as many voices as VOICES allows. "
      "Patch V/OCT into an oscillator's pitch input and GATE into an envelope to play a polyphonic patch from the keyboard." },
    { ModuleType::vco,
      "The basic oscillator: sine, saw, pulse and triangle waves at once, with FM, pulse-width modulation and hard sync, one voice per channel of its inputs. "
      "Feed V/OCT from MIDI POLY CV or a sequencer and take a wave to a filter or a VCA." },
    { ModuleType::vcf,
      "A drivable multimode filter with low-pass, band-pass and high-pass outputs side by side. "
      "Put it between an oscillator and the VCA and sweep its cutoff with an envelope or an LFO on CUTOFF CV." },
    { ModuleType::vca,
      "A voltage-controlled amplifier whose RESPONSE shapes how the control voltage opens it. "
      "Patch the audio through it and an envelope into CV to give each note its loudness contour." },
    { ModuleType::lfo,
      "A slow (or not so slow) oscillator with sine, triangle, square and saw outputs for modulation. "
      "Patch a wave into a filter's cutoff CV or a VCO's PWM for movement; RESET restarts its cycle." },
    { ModuleType::mixer,
      "Mixes four inputs with their own levels and a master level, keeping every voice of a polyphonic signal apart. "
      "Use it to blend oscillator waves or to sum several voices before the filter or the output." },
    { ModuleType::adsr,
      "An attack-decay-sustain-release envelope per voice, with a normal and an inverted output. "
      "Drive GATE from MIDI POLY CV or a sequencer and patch ENV into a VCA or a filter's cutoff CV." },
    { ModuleType::audioOutput,
      "The rack's stereo output to the host, with an output level and gentle soft clipping to protect your ears. "
      "Patch the end of your signal chain into LEFT and RIGHT; a signal in LEFT alone plays on both sides, and every voice of a polyphonic signal is mixed in." },
    { ModuleType::noise,
      "A noise source with white and pink noise for sound and a slowly wandering random voltage. "
      "Use the noise for percussion, wind and breath, and SLOW as a gentle random modulation." },
    { ModuleType::attenuverter,
      "Scales, inverts and offsets any voltage. "
      "Put it between a modulation source and its destination to set how much and in which direction it modulates." },
    { ModuleType::multiple,
      "Copies one input to four outputs exactly, all channels included. "
      "Use it to send one pitch or clock to several modules." },
    { ModuleType::spectrumVoice,
      "A complete macro voice with twenty-four synthesis engines, chosen with ENGINE and shaped with HARMONICS, TIMBRE and MORPH. "
      "Play it from V/OCT, strike it with TRIG, and modulate its macros with LFOs and envelopes." },
    { ModuleType::resonantBody,
      "A resonator that models strings, modal bodies and FM-like tones, excited by an incoming sound, by STRUM or by its internal exciter. "
      "Strum it with a gate from a sequencer and play V/OCT for tuned plucks and bells, or feed it audio to make it ring." },
    { ModuleType::particleLoom,
      "A stereo texture processor that records what you feed it into one of four media and replays it as clouds of grains. "
      "Send a voice or a loop into IN L and IN R and move SIZE, DENSITY and PITCH slowly; FREEZE holds the current texture." },
    { ModuleType::tidalFunction,
      "A slope generator with four related outputs that can loop like an LFO, fire once on a trigger or follow a gate. "
      "Trigger it from a clock for envelopes and shifting modulation, or let it cycle at audio rate as an oscillator tracking V/OCT." },
    { ModuleType::chanceGarden,
      "A generative source of random gates (T) and random voltages (X, Y) that can loop and repeat what it played. "
      "Clock it from a sequencer or MIDI clock and send X through a quantizer to an oscillator for melodies that evolve." },
    { ModuleType::vectorFold,
      "Combines a carrier and a modulator signal by cross-modulation, folding, ring modulation, spectral tricks or vocoding, as ALGORITHM selects. "
      "Patch two oscillators (or a voice and a drum loop) into CARRIER and MODULATOR and sweep TIMBRE." },
    { ModuleType::granularField,
      "A stereo granular processor that can also stretch time, loop like a delay and smear sound spectrally, as MODE selects. "
      "Feed it audio, then play POSITION, SIZE and PITCH; TRIGGER and FREEZE catch and hold moments of sound." },
    { ModuleType::matrixSequencer,
      "A sixteen-track step sequencer with a pattern bank, pattern chaining and four modulation lanes, edited in its own pattern editor. "
      "Take each track's pitch and gate outputs to a voice, run it from its own tempo or from a clock on CLK." },
    { ModuleType::sampleSlew,
      "Samples and holds the input on each trigger, and offers a slewed copy with separate rise and fall times. "
      "Patch noise into SIGNAL and a clock into TRIGGER for stepped random voltages, or use SLEW for portamento on a pitch." },
    { ModuleType::logicArray,
      "Compares two inputs with a threshold and gives AND, OR, XOR and NOT A gates. "
      "Combine two rhythms or gates into new patterns, or turn any voltage into a clean gate." },
    { ModuleType::pitchCompass,
      "Quantizes a pitch to a chosen scale and root, with transposition, and sends a short gate whenever the note changes. "
      "Put it after a random or LFO voltage and before an oscillator; patch CHANGE into an envelope to play each new note." },
    { ModuleType::clockwork,
      "A clock divider that gives the input clock divided by 2, 4, 8 and 16, as short pulses or square gates. "
      "Patch a fast clock in and send the slower divisions to sequencers and drums for related rhythms." },
    { ModuleType::pulseOrchestra,
      "A four-channel rhythm and modulation generator from one tempo, each channel with its own rate, shape, chance and a Euclidean pattern of hits. "
      "Run it from its own tempo or an external clock and patch the four outputs to drum voices or modulation inputs." },
    { ModuleType::arcWeaver,
      "Two functions, A and B, each a triggered or cycling rise-fall, a slew limiter or an envelope follower, mixed into sum, logic, minimum and maximum outputs. "
      "Trigger them for envelopes, let them cycle as LFOs, or feed A IN audio to follow its level." },
    { ModuleType::prismTable,
      "A wavetable oscillator that glides across a two-dimensional terrain of waves with TERRAIN X and Y, with warp, fold and a sub output. "
      "Play it from V/OCT and move X CV and Y CV with slow modulation for evolving timbres." },
    { ModuleType::impactVoice,
      "A synthesized drum voice with six models, accent and choke, and separate body and noise outputs. "
      "Trigger it from a sequencer or rhythm module and use ACCENT for dynamics." },
    { ModuleType::harmonyGrid,
      "Quantizes four pitches to the scale degrees you switch on, with sampling, glide and a change gate per pitch, plus a chord output. "
      "Feed it sequencer or random pitches and send the quantized outputs to several oscillators for harmonies." },
    { ModuleType::crossroadsMatrix,
      "A four-by-four matrix: each output mixes the four inputs with its own positive or negative amounts. "
      "Use it to route audio or modulation, or to blend four sources differently for four destinations." },
    { ModuleType::voltagePalette,
      "Four attenuvert-and-offset channels, with their sum, minimum and maximum as extra outputs. "
      "Scale several modulation sources at once and combine them into one control voltage." },
    { ModuleType::stageMix,
      "A four-channel performance mixer with level CV, pan, mute and an aux send per channel, and a stereo return. "
      "Mix your voices into MAIN L and R, send some to an effect from SEND and bring the effect back on RET L and RET R." },
    { ModuleType::pathfinder,
      "A sequential switch that steps through four positions on a clock or picks one by voltage, routing one input to four outputs or four inputs to one. "
      "Step it from a clock to send one sequence to four voices in turn, or to scan four sources into one output." },
    { ModuleType::mirrorLab,
      "Four lanes that scale and offset a voltage and split it into its positive part, negative part, absolute value and sign. "
      "Use it to make new modulation shapes from an LFO, or to turn a bipolar voltage into gates." },
    { ModuleType::clipCell,
      "Plays a loaded sample from a window you set and move by voltage, forwards or backwards, once or looping, one voice per channel. "
      "Load a sample on the panel, trigger it from a sequencer and play V/OCT for tuned playback." },
    { ModuleType::memoryGates,
      "Two logic memories, each a toggle, a set-reset latch or a clocked data latch, with normal, inverted and change outputs. "
      "Use them to divide gates by two, hold a state until reset, or sample a gate pattern on a clock." },
    { ModuleType::eventMorva,
      "Two trigger shapers that delay a trigger, stretch it into a gate and repeat it as a burst, with a chance control. "
      "Put one between a clock and a drum voice for delayed hits, flams and random rolls." },
    { ModuleType::phaseAlloy,
      "A two-operator phase-modulation oscillator with feedback, folding and a sub output, one voice per channel. "
      "Play it from V/OCT and sweep INDEX with an envelope for bright, bell-like or growling tones." },
    { ModuleType::gateJury,
      "Counts how many of four gate inputs are high and gives any, two or more, three or more, all and odd-count gates. "
      "Feed it several rhythms to derive new ones where they agree or overlap." },
    { ModuleType::windowScout,
      "Tells whether a voltage is below, inside or above a window, with pulses when it enters and exits and its position within the window. "
      "Watch an LFO or envelope with it to fire events when the modulation crosses boundaries." },
    { ModuleType::tetraFoundry,
      "Four oscillator cores spread around the played pitch by the SPAN interval, each morphing from sine to saw; SCAN travels around the ring of cores and SUM averages them. "
      "Play it from V/OCT and modulate SPAN and ROTATE for shifting chords from one voice." },
    { ModuleType::kineticSkin,
      "A drum voice of two coupled membranes struck by a noise exciter, with material, tension and a falling pitch bend. "
      "Trigger it from a rhythm source, use ACCENT for dynamics and CHOKE to cut a ringing hit." },
    { ModuleType::ratioMesh,
      "Four clock lanes locked to one input clock, each multiplying or dividing it by its own ratio. "
      "Clock it from a master clock and send the lanes to sequencers and drums for polyrhythms that stay in phase." },
    { ModuleType::sliceHarbor,
      "Divides a loaded sample into eight slices and plays the one you choose by knob or voltage, with trims, per-slice direction and looping. "
      "Load a drum loop, trigger it from a clock and sequence INDEX CV to rearrange the slices." },
    { ModuleType::rhythmLattice,
      "Four rhythm lanes on one clock, each with its number of steps, fills, rotation and chance. "
      "Clock it from a master clock and patch the lane gates to drum voices; modulate FILL and ROT for variation." },
    { ModuleType::harmonicBasin,
      "An additive oscillator of up to sixteen sine partials whose spectrum is shaped by tilt, focus and stretch, with odd, even and sub outputs. "
      "Play it from V/OCT and modulate FOCUS or TILT for smooth organ-like to glassy timbres." },
    { ModuleType::blendArray,
      "Four crossfaders between the same two inputs, each with its own position and a pair of complementary outputs. "
      "Fade between two sources for four destinations, or move the positions with LFOs for shifting blends." },
    { ModuleType::staticEcology,
      "A noise ecosystem: coloured noise, random dust crackles with an event pulse, a drifting random voltage and a held random voltage. "
      "Use TEXTURE and DUST as sound and DRIFT and HOLD as modulation, clocking HOLD from a sequencer." },
    { ModuleType::formantRidge,
      "An oscillator that passes its source through three formant ridges moved by TERRAIN and SHIFT, with raw, body and sub outputs. "
      "Play it from V/OCT and modulate TERRAIN for vocal, talking tones." },
    { ModuleType::emberGate,
      "Two low-pass gates that open with a control voltage or ring briefly when struck, darkening the sound as it fades. "
      "Patch an oscillator into IN and a trigger into STRIKE for plucked, woody notes." },
    { ModuleType::hitConstellation,
      "Eight one-shot sample cells, each with its own trigger, level and end gate, mixed to LEFT and RIGHT. "
      "Load a drum kit into the cells and trigger them from a sequencer or a rhythm module." },
    { ModuleType::waypointFunction,
      "A function that travels through four timed segments towards four levels, once, looping or held at the third waypoint while a gate is high. "
      "Trigger it for complex envelopes, or loop it as a slow multi-stage modulation; the stage gates mark each segment." },
    { ModuleType::busBranch,
      "Four buffered multiples with three outputs each; an unpatched input takes the signal of the bus above it. "
      "Patch one source into IN A to get twelve copies, or up to four sources for three copies each." },
    { ModuleType::edgeLantern,
      "Turns the rising and falling edges of four inputs into rise, fall and change pulses. "
      "Use it to trigger envelopes at the start or end of gates, or from a square LFO on both edges." },
    { ModuleType::stereoLathe,
      "Adjusts the width and balance of a stereo signal by voltage and also gives its mid and side parts. "
      "Put it after a stereo voice or effect to narrow, widen or pan the image." },
    { ModuleType::foldChamber,
      "A wavefolder that folds a signal back on itself as it gets louder, with bias and symmetry for uneven folds. "
      "Fold a sine or triangle from an oscillator and sweep FOLD with an envelope for rich, moving harmonics." },
    { ModuleType::voltageAlgebra,
      "Gives the sum, difference, product, minimum, maximum and distance of two scaled inputs at once. "
      "Combine two modulation sources into new shapes, or multiply two signals for ring modulation." },
    { ModuleType::dynamicTrace,
      "An envelope follower with a gate that opens above a threshold and an inverse envelope. "
      "Feed it a drum loop or the host input to make the rack react to the level of a sound, for ducking or triggering." },
    { ModuleType::transientQuartet,
      "Four attack-decay envelopes, each with its own VCA; an unpatched VCA input makes its output repeat the envelope. "
      "Trigger them from a rhythm module and pass four drum or voice signals through their VCAs." },
    { ModuleType::decisionMesh,
      "Four probability routers that send each trigger either to YES or to ELSE, with a control to make their decisions agree. "
      "Put them after a clock to split a rhythm into two changing patterns." },
    { ModuleType::stateRiver,
      "An eight-stage shift register of gates: on each clock the pattern moves one stage forward or backward, and the last stage can loop back into the first. "
      "Clock it with a rhythm and patch the stages to drum voices for canon-like patterns." },
    { ModuleType::swarmHelix,
      "A thick oscillator of up to seven detuned strands spread across the stereo field, with mono and sub outputs. "
      "Play it from V/OCT for big pads and leads; modulate DETUNE and SPREAD slowly." },
    { ModuleType::harmonicPress,
      "A saturator that adds odd and even harmonics, with the harmonics available on their own outputs. "
      "Drive a bass or a voice through it for warmth or grit; mix the ODD and EVEN outputs for colour." },
    { ModuleType::vectorPlane,
      "Mixes four inputs placed at the corners of a square at a point that X and Y move, with a mirrored mix from the opposite point. "
      "Patch four oscillators in and move X CV and Y CV with two LFOs for evolving blends." },
    { ModuleType::rasterMill,
      "Reduces bit depth and sample rate by voltage for lo-fi crunch and aliasing, with a RESIDUE output and a TICK at each new sample. "
      "Put it after an oscillator or drum and modulate BITS or the rate for gritty textures." },
    { ModuleType::keybedBridge,
      "Turns the first four notes you play into four-voice polyphonic pitch, gate and velocity, and also into dedicated outputs per voice. "
      "Patch the poly outputs into a polyphonic voice, or the A to D outputs into four separate voices." },
    { ModuleType::entropyAtlas,
      "Random voltages of every kind: white, pink and brown noise, a stepped random voltage on each clock, a slewed copy and chance events. "
      "Use STEPPED into a quantizer for random melodies and SLEWED as a smooth wandering modulation." },
    { ModuleType::contourBank,
      "Four gated ADSR envelopes with linear segments, each with a retrigger input and an inverted output. "
      "Give each of four voices or parameters its own envelope, driven by gates from a sequencer." },
    { ModuleType::hostInlet,
      "Brings the host's stereo audio input into the rack as left, right, mid and side. "
      "Process a track from your DAW through filters and effects, or follow its level with DYNAMIC TRACE." },
    { ModuleType::midiPulseBridge,
      "Turns MIDI clock or the host's transport into clock, step, run, start, stop and phase signals. "
      "Clock your sequencers and rhythm modules from it so the rack stays in time with the DAW." },
    { ModuleType::midiExpressionBridge,
      "Turns pitch bend, mod wheel, pressure, sustain, expression and breath into voltages. "
      "Patch BEND into a pitch input and MOD or PRESSURE into a filter or vibrato depth for expressive playing." },
    { ModuleType::dustChoir,
      "A stereo voice of tiny grains, each two detuned sines mixed with noise, set off at random or by triggers and scattered across the stereo field. "
      "Use it alone for crackling, shimmering textures, or trigger it and play V/OCT for tuned sparkles." },
    { ModuleType::chaosOrbit,
      "Three linked voltages X, Y and Z that follow a chaotic orbit, never quite repeating, with a gate when X passes a threshold. "
      "Use the outputs as organic modulation for filters and pan, and the gate as an irregular trigger." },
    { ModuleType::intervalLedger,
      "Transposes and glides a pitch and fans it out into three intervals that a CV can spread apart, with a change gate. "
      "Feed it one melody and send ROOT and the three voices to four oscillators for parallel harmony." },
    { ModuleType::spectralDelta,
      "Three resonant ridges spread around a centre frequency by voltage, with a spectral tilt, each on its own output and mixed. "
      "Run noise or a bright oscillator through it and track V/OCT for resonant, vowel-like tones." },
    { ModuleType::midiControlBank,
      "Turns eight MIDI controllers of your choice into smoothed voltages. "
      "Map your controller's knobs to CC A to H and patch the outputs to any parameters' CV inputs." },
    { ModuleType::midiTriggerGrid,
      "Turns eight MIDI notes of your choice into gates with their velocities. "
      "Play drum voices from pads or keys: patch each gate into a drum's trigger and its velocity into the accent." },
    { ModuleType::alloySwarm,
      "A struck metal voice of inharmonic partials and a separate noise path, for bells, cymbals and gongs. "
      "Trigger it from a sequencer; CHOKE damps it quickly like a hand on a cymbal." },
    { ModuleType::undertoneArray,
      "Divides an audio signal's frequency by 2, 3, 4 and 5, giving square subharmonics and their mix. "
      "Feed it an oscillator or a bass line to add deep undertones below it." },
    { ModuleType::phaseCanopy,
      "A stereo phaser of all-pass stages swept by its own LFO, with feedback and stereo offset. "
      "Put it after a pad or a chord voice for swirling movement." },
    { ModuleType::toneHorizon,
      "A stereo tilt equaliser around a pivot frequency, with drive and separate low and high band outputs. "
      "Use it to make a sound darker or brighter, or modulate TILT for slow tonal sweeps." },
    { ModuleType::ladderMorva,
      "A four-stage ladder low-pass filter with a warm saturated character and two-pole and four-pole outputs. "
      "Use it for classic bass and lead sounds, sweeping CUTOFF with an envelope." },
    { ModuleType::diodeRidge,
      "A nonlinear multimode filter whose CHARACTER makes its resonance and drive uneven and gritty. "
      "Put it after an oscillator for acid basslines, with an envelope on CUTOFF CV." },
    { ModuleType::twinMorph,
      "Two state-variable filters spread apart in frequency on one driven input, whose complementary responses MORPH blends. "
      "Sweep MORPH and SPREAD for vocal and phasing filter movements." },
    { ModuleType::formantChamber,
      "A vowel filter of three formants that morphs between vowel sounds, with focus and optional pitch tracking. "
      "Run a saw or noise through it and move VOWEL CV to make it talk." },
    { ModuleType::voltageCarousel,
      "An eight-step CV and gate sequencer with direction modes, slew, range and addressing by voltage. "
      "Clock it, patch CV into an oscillator's pitch and GATE into an envelope for classic step sequences." },
    { ModuleType::phaseAtlas,
      "Four LFOs on one master rate, each free or locked to the master by phase, division or multiplication, with wave, quadrature and pulse outputs. "
      "Send its outputs to several destinations for related, synchronised movement." },
    { ModuleType::curveAtelier,
      "Four independent function contours with morphing shapes, time and warp CV, optional cycling, inverse and end outputs. "
      "Trigger them for envelopes or set them cycling as four shaped LFOs." },
    { ModuleType::impulseTerrain,
      "A struck stereo voice whose tone moves through a wave terrain under two contours, one for loudness and one for tone. "
      "Trigger it from a sequencer and play V/OCT for percussive, metallic or plucked tones." },
    { ModuleType::sidebandWeave,
      "A stereo frequency shifter that moves every partial up (PLUS) and down (MINUS) by the same number of hertz, with regeneration. "
      "Put a pad or drum through it for metallic, detuned or barber-pole effects." },
    { ModuleType::memoryTerrace,
      "Eight cells of voltage memory: a write head stores the input into the cells on a clock, and a read head glides smoothly between them. "
      "Write a sequence of pitches into it and scan READ CV with an LFO for melodies that morph." },
    { ModuleType::grainCitadel,
      "A stereo granular, stretch, looping delay and spectral processor with nine attenuverted CVs, random modulation and four banks of recorded audio. "
      "Feed it audio, hold or trigger grains and shape them with POSITION, SIZE and PITCH; save a captured sound to a bank." },
    { ModuleType::echoAtlas,
      "A stereo tape-style echo with four heads, clock sync, wow and a loop hold. "
      "Put it after a voice or send it from STAGE MIX; patch a clock to sync the delay time." },
    { ModuleType::aetherVault,
      "A stereo reverb of eight modulated lines with diffusion and a freeze that holds the sound. "
      "Put it at the end of the chain, or on a mixer send for space; FREEZE turns it into a pad." },
    { ModuleType::triadFurnace,
      "A three-band stereo saturator, oversampled for clean drive, with envelope outputs for each band. "
      "Drive drums or a full mix through it and use the band envelopes to modulate other modules." },
    { ModuleType::chromeCurrent,
      "A stereo flanger with a short modulated delay, positive or negative feedback and inverted wet sound. "
      "Put it on pads, drums or guitars for jet-like sweeps." },
    { ModuleType::velvetChoir,
      "A four-voice stereo chorus whose voices drift gradually for an organic shimmer. "
      "Put it after a pad or a string voice to thicken and widen it." },
    { ModuleType::driftEnsemble,
      "An ensemble effect that goes from pitch vibrato to a three-head string ensemble, with a blend of LFO shapes and wander. "
      "Put it on a string, organ or pad voice for lush, moving stereo." },
    { ModuleType::scope,
      "An oscilloscope that draws up to sixteen channels of X/1 and Y/2 over TIME, triggered freely, by X/1 crossing TRIGGER or by the trigger input; XY draws Y/2 against X/1. "
      "Patch an LFO, an envelope or a voice into it to see its shape; it makes no sound and captures only while its panel is shown." },
};

// The array takes its length from the rows written, so this compares the real number of rows with
// the number of types. It catches what the order check can't: with the last row left out, all
// remaining rows would still sit at their own index and the order would look right. Giving the
// array a fixed length of moduleTypeCount would defeat this, because missing rows would then be
// filled with empty texts and the sizes would still agree.
static_assert(std::size(notes) == moduleTypeCount);
// The lambda is called on the spot, during compilation, so a misplaced row stops the build instead
// of showing one module the text of another. It catches what the count can't: with the vco and vcf
// rows swapped the length is unchanged, but row 1 would hold type 2 and the result would be false.
// A row entered twice in place of another fails in the same way, since one type can't equal two
// indices. Together the two checks prove that types 0 to moduleTypeCount - 1 each have exactly one
// row.
static_assert([] {
    // The table has static storage, so the lambda can read it without a capture. The type is cast
    // to std::size_t to be compared with the index, as a scoped enum doesn't convert by itself.
    // The first mismatch ends the loop; the error doesn't name the row, so look for the first one
    // whose type is out of step with the enum.
    for (std::size_t i = 0; i < std::size(notes); ++i)
        if (static_cast<std::size_t>(notes[i].type) != i)
            return false;
    // Reached only when each row's type matched its index. An empty table would get here too,
    // which is one more reason to keep the count check beside this one.
    return true;
}(), "one row per type, in type order");

} // namespace

// Finds the text by using the type's number as the row index, so the cost is the same for each
// type and doesn't grow with the table. The returned view points at a string literal and stays
// valid for the rest of the program; callers need not copy it. Nothing is allocated and the index
// is tested before use, which is what allows noexcept, and as the table is constant, calls from
// several threads at once don't disturb each other.
std::string_view moduleNotes(ModuleType type) noexcept
{
    // Converting to an unsigned number lets one comparison cover both ends of the range: a
    // negative value, cast into the enum from stored data for instance, becomes a very large index
    // and fails the test below just as a number past the end does.
    const auto index = static_cast<std::size_t>(type);
    // A number without a row gets the text of row 0, midiCv, the same fallback to type 0 that
    // moduleTags uses. With type 1 the vco text is returned; with a number equal to the row count,
    // the first one past the end, the midiCv text is. The result is thus never an empty view, but
    // a caller can't tell from it that the type was unknown, so code that must notice this has to
    // compare the number with moduleTypeCount itself. The test uses the table's own size, so the
    // access stays within the array whatever the enum holds.
    return index < std::size(notes) ? notes[index].text : notes[0].text;
}

} // namespace kelto::morva::reference
