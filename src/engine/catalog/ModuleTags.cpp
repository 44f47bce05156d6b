// The library's search words per module type: what a musician would type to find it.

#include "engine/catalog/ModuleTags.h"

#include <array>

namespace kelto::morva
{

namespace
{

// One row per type, in ModuleType order; words separated by single spaces.
constexpr std::array<std::string_view, moduleTypeCount> tagRows{
    "midi keyboard poly pitch gate velocity",              // MIDI POLY CV
    "oscillator vco poly saw square sine triangle",        // MORVA VCO
    "filter lowpass highpass bandpass poly",               // CASCADE VCF
    "vca amplifier poly",                                  // CURVE VCA
    "lfo modulation",                                      // ORBIT LFO
    "mixer poly",                                          // QUAD MIX
    "envelope adsr poly",                                  // CONTOUR
    "output stereo",                                       // MAIN OUTPUT
    "noise random",                                        // NOISE LAB
    "attenuverter offset utility",                         // POLARIZER
    "multiple utility",                                    // MULTIPLE
    "oscillator voice macro",                              // SPECTRUM VOICE
    "resonator string modal fm stereo reverb",             // RESONANT BODY
    "granular texture stereo delay reverb",                // PARTICLE LOOM
    "envelope function slope lfo",                         // TIDAL FUNCTION
    "random generative gate quantizer clock",              // CHANCE GARDEN
    "distortion fold ring vocoder spectral",               // VECTOR FOLD
    "granular texture stereo delay looper spectral reverb", // GRANULAR FIELD
    "sequencer pattern gate pitch",                        // MATRIX SEQUENCER
    "random sample hold slew poly",                        // SAMPLE GLIDE
    "logic gate comparator poly",                          // LOGIC ARRAY
    "quantizer scale pitch poly",                          // PITCH COMPASS
    "clock divider tempo poly",                            // CLOCKWORK
    "clock euclidean rhythm modulation",                   // PULSE ORCHESTRA
    "envelope slew follower function",                     // ARC WEAVER
    "oscillator wavetable",                                // PRISM TABLE
    "drum percussion kick snare hat poly",                 // IMPACT VOICE
    "quantizer sequencer scale pitch",                     // HARMONY GRID
    "matrix mixer router poly",                            // CROSSROADS
    "attenuverter offset utility",                         // VOLTAGE PALETTE
    "mixer pan stereo send",                               // STAGE MIX
    "router switch sequential",                            // PATHFINDER
    "rectifier utility",                                   // MIRROR LAB
    "sampler sample stereo",                               // CLIP CELL
    "logic flip-flop memory gate",                         // MEMORY GATES
    "trigger delay burst probability",                     // EVENT MORVA
    "oscillator fm phase poly",                            // PHASE ALLOY
    "logic gate comparator",                               // GATE JURY
    "comparator window logic",                             // WINDOW SCOUT
    "oscillator chord poly",                               // TETRA FOUNDRY
    "drum percussion membrane poly",                       // KINETIC SKIN
    "clock multiplier divider",                            // RATIO MESH
    "sampler sample slice drum stereo",                    // SLICE HARBOR
    "sequencer rhythm euclidean drum",                     // RHYTHM LATTICE
    "oscillator additive spectral",                        // HARMONIC BASIN
    "crossfade mixer",                                     // BLEND ARRAY
    "noise random dust",                                   // STATIC ECOLOGY
    "oscillator formant",                                  // FORMANT RIDGE
    "vca lpg lowpass dynamics",                            // EMBER GATE
    "sampler sample drum percussion",                      // HIT CONSTELLATION
    "envelope function segment",                           // WAYPOINT FUNCTION
    "multiple utility",                                    // BUS BRANCH
    "logic trigger gate",                                  // EDGE LANTERN
    "stereo width pan mid-side",                           // STEREO LATHE
    "distortion wavefolder fold",                          // FOLD CHAMBER
    "math utility logic",                                  // VOLTAGE ALGEBRA
    "envelope follower dynamics gate",                     // DYNAMIC TRACE
    "envelope vca percussion",                             // TRANSIENT QUARTET
    "random probability logic gate",                       // DECISION MESH
    "sequencer shift-register gate",                       // STATE RIVER
    "oscillator supersaw detune stereo",                   // SWARM HELIX
    "distortion saturation harmonics",                     // HARMONIC PRESS
    "mixer crossfade vector",                              // VECTOR PLANE
    "distortion bitcrusher lofi",                          // RASTER MILL
    "midi keyboard poly pitch gate velocity",              // KEYBED BRIDGE
    "random noise clock",                                  // ENTROPY ATLAS
    "envelope adsr poly",                                  // CONTOUR BANK
    "input audio stereo host",                             // HOST INLET
    "midi clock transport host",                           // MIDI PULSE BRIDGE
    "midi expression pitchbend",                           // MIDI EXPRESSION
    "noise random percussion stereo",                      // DUST CHOIR
    "random chaos modulation",                             // CHAOS ORBIT
    "pitch chord poly utility",                            // INTERVAL LEDGER
    "filter resonator spectral",                           // SPECTRAL DELTA
    "midi controller cc",                                  // MIDI CONTROL BANK
    "midi drum trigger gate",                              // MIDI TRIGGER GRID
    "drum percussion metal cymbal bell",                   // ALLOY SWARM
    "subharmonic octave divider",                          // UNDERTONE ARRAY
    "phaser stereo modulation",                            // PHASE CANOPY
    "filter tilt eq stereo drive",                         // TONE HORIZON
    "filter lowpass ladder",                               // LADDER MORVA VCF
    "filter diode distortion",                             // DIODE RIDGE VCF
    "filter morph",                                        // TWIN MORPH VCF
    "filter formant vowel",                                // FORMANT CHAMBER
    "sequencer step gate",                                 // VOLTAGE CAROUSEL
    "lfo modulation clock",                                // PHASE ATLAS
    "envelope function lfo",                               // CURVE ATELIER
    "oscillator drum percussion stereo",                   // IMPULSE TERRAIN
    "frequency-shifter stereo ring",                       // SIDEBAND WEAVE
    "memory sequencer sample hold poly",                   // MEMORY TERRACE
    "granular texture stereo delay looper spectral reverb", // GRAIN CITADEL
    "delay echo tape stereo looper",                       // ECHO ATLAS
    "reverb space stereo",                                 // AETHER VAULT
    "distortion saturation drive stereo",                  // TRIAD FURNACE
    "flanger stereo modulation",                           // CHROME CURRENT
    "chorus stereo modulation",                            // VELVET CHOIR
    "chorus ensemble vibrato stereo modulation",           // DRIFT ENSEMBLE
    "scope oscilloscope monitor display xy poly",          // SCOPE
};

} // namespace

std::string_view moduleTags(ModuleType type) noexcept
{
    const auto index = static_cast<std::size_t>(type);
    return tagRows[index < moduleTypeCount ? index : 0];
}

} // namespace kelto::morva
