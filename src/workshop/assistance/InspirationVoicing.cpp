// Stereo effect voicing of the inspiration planner: two families, each drawn from a SplitMix64
// stream started from the seed XOR a family constant, so their values do not depend on the main
// stream. Every row takes its draw whether or not its value is used.

#include "workshop/assistance/InspirationVoicing.h"

#include "workshop/assistance/InspirationTables.h"
#include "workshop/assistance/SplitMix64.h"

namespace kelto::morva::planning
{

// NaN fails both comparisons of the clamp and is therefore stored as it is. The search stops at
// the shorter of the catalog list and the module's own parameter array. A later call for the same
// id overwrites an earlier one.
void setting(ModulePlacement& module, std::string_view parameterId, float value) noexcept
{
    const auto parameters = moduleSpec(module.type).parameters;
    for (std::size_t i = 0; i < parameters.size() && i < module.parameters.size(); ++i)
    {
        if (parameters[i].id != parameterId)
            continue;
        const auto& spec = parameters[i];
        module.parameters[i] = value < spec.minimum ? spec.minimum : (value > spec.maximum ? spec.maximum : value);
    }
}

namespace
{

// The constants differ so that one seed starts two different streams; changing either alters the
// settings that a seed yields for that family.
constexpr std::uint64_t reflectiveFamily = 0xD63A8F12B4907CE5ull; // ECHO ATLAS, AETHER VAULT, TRIAD FURNACE
constexpr std::uint64_t modulatedFamily = 0xA275CF1843B96E0Dull;  // CHROME CURRENT, VELVET CHOIR, DRIFT ENSEMBLE

// Reads the stored value without clamping it; an id the type lacks reads as 0.
float parameterValue(const ModulePlacement& module, std::string_view id) noexcept
{
    const auto parameters = moduleSpec(module.type).parameters;
    for (std::size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].id == id)
            return module.parameters[i];
    return 0.0f;
}

// The rows read one stream in source order, and a ternary evaluates just one of its draws, so goal
// and flavour change the ranges but not the position in the stream. Inserting, removing or moving
// a drawing row shifts the draws after it and so changes what a given seed yields.
void voiceReflective(ModulePlacement& m, std::uint64_t seed, std::int32_t goal, std::size_t flavour,
                     const ModulePlacement* sequencer) noexcept
{
    SplitMix64 r(seed ^ reflectiveFamily);
    // Goal 0 leaves the character to the flavour: index 4 counts as spacious and index 3 as tight.
    // The two are never both true, so the order in which the ternaries test them does not matter.
    const bool spacious = goal == 2 || goal == 5 || (goal == 0 && flavour == 4);
    const bool tight = goal == 1 || (goal == 0 && flavour == 3);
    const bool rhythmic = goal == 4 || goal == 6;
    const auto type = m.type;

    // Draw 1 is shared by all three.
    setting(m, "mix", spacious ? r.uniform(0.32f, 0.46f) : tight ? r.uniform(0.12f, 0.22f) : r.uniform(0.2f, 0.34f));

    if (type == ModuleType::echoAtlas)
    {
        // Index into echoClockFactors: rhythmic goals get 0 or 1 (0.25 or 0.5 beat), the others 1
        // to 3 (0.5, 1 or 1.5 beats).
        const auto q = static_cast<std::size_t>(rhythmic ? r.next() % 2 : r.next() % 3 + 1);
        float time = spacious ? r.uniform(0.45f, 0.85f) : r.uniform(0.18f, 0.55f);
        // With a sequencer the echo locks to its tempo: at rate 120 a beat lasts 60 / 120 = 0.5,
        // and q = 3 gives 0.5 * 1.5 = 0.75. The random time was drawn all the same, so feedback
        // and the rows after it are equal with and without a sequencer.
        if (sequencer != nullptr)
            time = 60.0f / parameterValue(*sequencer, "rate") * echoClockFactors[q];
        // A synced time beyond the parameter's range is held at its limit, while clockDivision
        // still stores q.
        setting(m, "time", time);
        setting(m, "clockDivision", static_cast<float>(q));
        setting(m, "feedback", spacious ? r.uniform(0.35f, 0.5f) : tight ? r.uniform(0.14f, 0.26f) : r.uniform(0.22f, 0.38f));
        setting(m, "tone", r.uniform(2200.0f, 7000.0f));
        setting(m, "drive", r.uniform(0.04f, 0.18f));
        setting(m, "wow", r.uniform(0.15f, 1.1f));
        setting(m, "rate", r.uniform(0.06f, 0.32f));
        setting(m, "crossfeed", r.uniform(0.25f, 0.85f));
        setting(m, "spacing", r.uniform(0.12f, 0.8f));
        setting(m, "head1", r.uniform(0.4f, 0.8f));
        setting(m, "head2", r.uniform(0.18f, 0.5f));
        setting(m, "head3", r.uniform(0.12f, 0.45f));
        setting(m, "head4", r.uniform(0.35f, 0.75f));
        // Fixed for every seed, and takes no draw.
        setting(m, "freeze", 0.0f);
    }
    else if (type == ModuleType::aetherVault)
    {
        setting(m, "predelay", r.uniform(0.008f, 0.045f));
        setting(m, "size", spacious ? r.uniform(1.1f, 2.0f) : r.uniform(0.65f, 1.35f));
        setting(m, "decay", spacious ? r.uniform(6.0f, 13.0f) : tight ? r.uniform(1.2f, 2.8f) : r.uniform(2.0f, 5.5f));
        setting(m, "damping", r.uniform(2800.0f, 8500.0f));
        setting(m, "lowCut", tight ? r.uniform(180.0f, 380.0f) : r.uniform(80.0f, 240.0f));
        setting(m, "modDepth", r.uniform(0.2f, 1.3f));
        setting(m, "modRate", r.uniform(0.05f, 0.35f));
        setting(m, "diffusion", r.uniform(0.55f, 0.9f));
        setting(m, "width", r.uniform(0.95f, 1.5f));
        setting(m, "level", r.uniform(0.65f, 0.85f));
        setting(m, "freeze", 0.0f);
    }
    else if (type == ModuleType::triadFurnace)
    {
        setting(m, "lowDrive", tight ? r.uniform(0.2f, 0.42f) : r.uniform(0.12f, 0.35f));
        setting(m, "midDrive", spacious ? r.uniform(0.15f, 0.3f) : r.uniform(0.2f, 0.48f));
        setting(m, "highDrive", tight ? r.uniform(0.05f, 0.2f) : r.uniform(0.12f, 0.35f));
        setting(m, "lowLevel", r.uniform(-2.0f, 0.0f));
        setting(m, "midLevel", r.uniform(-3.0f, 0.0f));
        setting(m, "highLevel", r.uniform(-4.0f, -0.5f));
        setting(m, "lowSplit", r.uniform(120.0f, 400.0f));
        setting(m, "highSplit", r.uniform(2300.0f, 6500.0f));
        setting(m, "bias", r.uniform(-0.14f, 0.14f));
        setting(m, "width", r.uniform(0.9f, 1.35f));
        // Replaces the mix from draw 1, so the goal has no say in this effect's blend. Draw 1 is
        // still taken, which keeps the rows in between at their places in the stream.
        setting(m, "mix", r.uniform(0.18f, 0.3f));
        setting(m, "output", r.uniform(-6.0f, -4.0f));
        setting(m, "style", static_cast<float>(r.next() % 3));
    }
}

void voiceModulated(ModulePlacement& m, std::uint64_t seed, std::int32_t goal) noexcept
{
    SplitMix64 r(seed ^ modulatedFamily);
    // The flavour is not passed in, so goal 0 takes the ranges of a goal that is not sustained.
    const bool sustained = goal == 2 || goal == 5;
    const auto type = m.type;

    // The first four rows are drawn before the type is looked at: for one seed and goal the three
    // types get equal values here, apart from the clamp to each type's range.
    setting(m, "level", r.uniform(0.9f, 1.0f));
    setting(m, "tone", r.uniform(6500.0f, 14000.0f));
    setting(m, "rate", sustained ? r.uniform(0.12f, 0.55f) : r.uniform(0.12f, 1.1f));
    setting(m, "mix", sustained ? r.uniform(0.35f, 0.55f) : r.uniform(0.22f, 0.4f));
    if (type == ModuleType::chromeCurrent)
    {
        setting(m, "delay", r.uniform(0.65f, 3.0f));
        setting(m, "depth", r.uniform(0.35f, 0.8f));
        setting(m, "feedback", r.uniform(-0.55f, 0.55f));
        setting(m, "stereo", r.uniform(45.0f, 150.0f));
        setting(m, "lowCut", r.uniform(40.0f, 160.0f));
        setting(m, "shape", r.uniform(0.0f, 0.5f));
        setting(m, "polarity", static_cast<float>(r.next() % 2));
    }
    else if (type == ModuleType::velvetChoir)
    {
        setting(m, "delay", r.uniform(8.0f, 22.0f));
        setting(m, "depth", r.uniform(1.2f, 4.5f));
        setting(m, "voices", static_cast<float>(r.next() % 3 + 2));
        setting(m, "spread", r.uniform(0.45f, 1.0f));
        setting(m, "feedback", r.uniform(0.02f, 0.2f));
        setting(m, "width", r.uniform(1.0f, 1.5f));
        setting(m, "wander", r.uniform(0.1f, 0.6f));
    }
    else
    {
        // Reached only by driftEnsemble, as the caller's switch lets in just three types.
        setting(m, "delay", r.uniform(6.0f, 13.0f));
        setting(m, "depth", r.uniform(1.0f, 5.0f));
        setting(m, "ensemble", r.uniform(0.2f, 0.95f));
        setting(m, "wander", r.uniform(0.1f, 0.6f));
        setting(m, "stereo", r.uniform(60.0f, 160.0f));
        setting(m, "shape", r.uniform(0.0f, 0.4f));
    }
}

} // namespace

// Each call starts a fresh generator, so the order in which effects are voiced does not matter,
// and repeating a call with the same arguments writes the same values.
void voiceStereoEffect(ModulePlacement& effect, std::uint64_t seed, std::int32_t goal, std::size_t flavour,
                       const ModulePlacement* sequencer) noexcept
{
    switch (effect.type)
    {
        case ModuleType::echoAtlas:
        case ModuleType::aetherVault:
        case ModuleType::triadFurnace:
            voiceReflective(effect, seed, goal, flavour, sequencer);
            break;
        case ModuleType::chromeCurrent:
        case ModuleType::velvetChoir:
        case ModuleType::driftEnsemble:
            voiceModulated(effect, seed, goal);
            break;
        default:
            break;
    }
}

} // namespace kelto::morva::planning
