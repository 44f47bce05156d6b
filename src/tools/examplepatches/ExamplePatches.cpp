/*
 * Holds the table of examples and builds them on demand. Each entry pairs a file name and a way of
 * playing with the function that builds its patch; examplePatches runs every builder on each call,
 * marks the guide and passes the patch through a temporary PatchModel. The table itself keeps no
 * patch.
 */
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
    PatchPlay play;
    PatchSnapshot (*build)();
};

// Nothing sorts the result later, so the entries must stand in file-name order here; the number
// prefixes give that order.
constexpr Recipe recipes[] = {
    { "01-velvet-poly-saws.kmmpatch", PatchPlay::fromNotes, subtractivePoly },
    { "02-glass-fm-bells.kmmpatch", PatchPlay::fromNotes, fmBells },
    { "03-additive-drawbars.kmmpatch", PatchPlay::fromNotes, additiveOrgan },
    { "04-prism-terrain-sequence.kmmpatch", PatchPlay::byItself, wavetableDrift },
    { "05-pendulum-strings.kmmpatch", PatchPlay::byItself, stringResonator },
    { "06-modal-mallets.kmmpatch", PatchPlay::fromNotes, modalMallets },
    { "07-granular-cloud.kmmpatch", PatchPlay::byItself, granularCloud },
    { "08-particle-loom-rain.kmmpatch", PatchPlay::byItself, particleDust },
    { "09-clockwork-carousels.kmmpatch", PatchPlay::byItself, clockworkSequence },
    { "10-lattice-drum-kit.kmmpatch", PatchPlay::byItself, latticeDrums },
    { "11-garden-of-chance.kmmpatch", PatchPlay::byItself, chanceMelodies },
    { "12-strange-attractor.kmmpatch", PatchPlay::byItself, chaosOrbit },
    { "13-input-effects-chain.kmmpatch", PatchPlay::fromAudioInput, inputEffects },
    { "14-scene-morph-journey.kmmpatch", PatchPlay::byItself, sceneMorph },
    { "15-vector-fold-duet.kmmpatch", PatchPlay::fromNotes, crossModulation },
    { "16-spectrum-chords.kmmpatch", PatchPlay::fromNotes, spectrumSpeech },
    { "17-formant-choir.kmmpatch", PatchPlay::fromNotes, formantChoir },
    { "18-struck-bell-sampler.kmmpatch", PatchPlay::fromNotes, bellSampler },
};

// The patch as installing it leaves it, so that a loaded example equals its recipe.
PatchSnapshot installed(PatchSnapshot patch)
{
    PatchModel model;
    model.replace(std::move(patch));
    // The copy is made while the lock is held. The lock is declared after the model, so it is
    // released before the model and its mutex are destroyed.
    std::scoped_lock lock(model.mutex);
    return model.current;
}
} // namespace

std::vector<ExamplePatch> examplePatches()
{
    std::vector<ExamplePatch> all;
    for (const Recipe& r : recipes)
    {
        PatchSnapshot patch = r.build();
        // Set before installing, so that the model receives the finished guide; fromNotes and
        // fromAudioInput both give false.
        patch.guide.selfPlaying = r.play == PatchPlay::byItself;
        all.push_back({ r.fileName, r.play, installed(std::move(patch)) });
    }
    return all;
}

} // namespace kelto::morva::examples
