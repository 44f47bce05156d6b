#include "tools/examplepatches/ExamplePatches.h"

#include "plugin/patch/PatchModel.h"
#include "tools/examplepatches/ExampleRecipes.h"

namespace kelto::morva::examples
{

namespace
{
struct Recipe
{
    std::string_view fileName;
    ExamplePlay play;
    PatchSnapshot (*build)();
};

constexpr Recipe recipes[] = {
    { "01-velvet-poly-saws.kmmpatch", ExamplePlay::fromNotes, subtractivePoly },
    { "02-glass-fm-bells.kmmpatch", ExamplePlay::fromNotes, fmBells },
    { "03-additive-drawbars.kmmpatch", ExamplePlay::fromNotes, additiveOrgan },
    { "04-prism-terrain-sequence.kmmpatch", ExamplePlay::byItself, wavetableDrift },
    { "05-pendulum-strings.kmmpatch", ExamplePlay::byItself, stringResonator },
    { "06-modal-mallets.kmmpatch", ExamplePlay::fromNotes, modalMallets },
    { "07-granular-cloud.kmmpatch", ExamplePlay::byItself, granularCloud },
    { "08-particle-loom-rain.kmmpatch", ExamplePlay::byItself, particleDust },
    { "09-clockwork-carousels.kmmpatch", ExamplePlay::byItself, clockworkSequence },
    { "10-lattice-drum-kit.kmmpatch", ExamplePlay::byItself, latticeDrums },
    { "11-garden-of-chance.kmmpatch", ExamplePlay::byItself, chanceMelodies },
    { "12-strange-attractor.kmmpatch", ExamplePlay::byItself, chaosOrbit },
    { "13-input-effects-chain.kmmpatch", ExamplePlay::fromAudioInput, inputEffects },
    { "14-scene-morph-journey.kmmpatch", ExamplePlay::byItself, sceneMorph },
    { "15-vector-fold-duet.kmmpatch", ExamplePlay::fromNotes, crossModulation },
    { "16-spectrum-chords.kmmpatch", ExamplePlay::fromNotes, spectrumSpeech },
    { "17-formant-choir.kmmpatch", ExamplePlay::fromNotes, formantChoir },
    { "18-struck-bell-sampler.kmmpatch", ExamplePlay::fromNotes, bellSampler },
};

// The patch as installing it leaves it, so that a loaded example equals its recipe.
PatchSnapshot installed(PatchSnapshot patch)
{
    PatchModel model;
    model.replace(std::move(patch));
    std::scoped_lock lock(model.mutex);
    return model.current;
}
} // namespace

std::vector<ExamplePatch> examplePatches()
{
    std::vector<ExamplePatch> all;
    for (const Recipe& r : recipes)
        all.push_back({ r.fileName, r.play, installed(r.build()) });
    return all;
}

} // namespace kelto::morva::examples
