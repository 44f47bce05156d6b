// Inspiration planner. Places a small voice (MIDI POLY CV, a sound source, a filter, CURVE VCA,
// MAIN OUTPUT, an envelope, a modulator), optionally an effect and, for a self-playing patch,
// VOLTAGE CAROUSEL; sets their parameters from a SplitMix64 stream and fixed values; lets the auto
// patch planner wire the voice; binds six rack controls and writes the patch guide.
// The order of every draw is fixed: changing it changes every generated patch.

#include "workshop/assistance/InspirationPlanner.h"

#include "dsp/ClampLanes.h"
#include "workshop/assistance/InspirationTables.h"
#include "workshop/assistance/InspirationVoicing.h"
#include "workshop/assistance/PatchWiring.h"
#include "workshop/assistance/SplitMix64.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace kelto::morva
{

namespace
{

using planning::setting;
using planning::voiceStereoEffect;

constexpr std::uint32_t lastModuleIdForPlan = 0xFFFFFFEFu; // room for 16 more module ids
constexpr std::uint32_t lastCableIdForPlan = 0xFFFFFFBFu;  // room for 64 more cable ids

// Takes exactly one draw whatever the table size, which must not be zero because of the modulo.
// The entry is returned by value.
template <typename Table>
auto pick(SplitMix64& random, const Table& table)
{
    return table[static_cast<std::size_t>(random.next() % table.size())];
}

// The working patch with its row cursors; placeModule appends one module at a row's cursor.
struct Layout
{
    // Borrowed, so the patch must outlive the layout.
    PatchSnapshot& patch;
    // Right-hand end of each row in HP. planInspiration takes the widest one to size the rack.
    std::array<std::int32_t, 3> rowEnds {};

    // Places a module at cursor and moves the cursor on by its width, so successive calls with the
    // same cursor sit side by side without gaps. row must be 0 to 2, as it indexes rowEnds.
    std::uint32_t place(ModuleType type, std::int32_t row, std::int32_t& cursor)
    {
        ModulePlacement module;
        module.id = patch.nextModuleId++;
        module.type = type;
        module.xHp = cursor;
        module.row = row;
        const auto& spec = moduleSpec(type);
        // Starts from the type's defaults, so any parameter not set later still has a valid value.
        // The double bound keeps a long specification from overrunning the module's parameter
        // storage.
        for (std::size_t i = 0; i < spec.parameters.size() && i < module.parameters.size(); ++i)
            module.parameters[i] = spec.parameters[i].defaultValue;
        patch.modules.push_back(std::move(module));
        cursor += spec.widthHp;
        rowEnds[static_cast<std::size_t>(row)] = cursor;
        // The id is handed back instead of a reference, since a later append may move the modules
        // in memory.
        return patch.modules.back().id;
    }
};

// Normalised position of a raw value for a rack-control binding.
float boundPosition(const ParameterSpec& spec, float raw) noexcept
{
    const double minimum = spec.minimum;
    const double maximum = spec.maximum;
    // Written as a negated comparison so that a NaN bound is caught along with an empty or
    // reversed range; the divisions below would otherwise have no usable divisor.
    if (!(maximum > minimum))
        return 0.0f;
    double v = std::isfinite(raw) ? raw : spec.defaultValue;
    v = std::clamp(v, minimum, maximum);
    double position = 0.0;
    // Equal ratios give equal travel here: with a range of 20 to 20000, a raw value of 200 gives
    // log(10) / log(1000), about 0.33. A minimum of zero or less has no such ratio, so it uses the
    // linear form, where 2.5 in a range of 0 to 10 gives 0.25.
    if (spec.logarithmic != 0 && minimum > 0.0)
        position = std::log(v / minimum) / std::log(maximum / minimum);
    else
        position = (v - minimum) / static_cast<double>(spec.maximum - spec.minimum);
    return fast::clampFiniteLanes(static_cast<float>(position), 0.0f, 1.0f);
}

// Looks the parameter up by id and stores its index. If the module or the parameter is not found,
// the slot keeps its previous content.
void bindRackControl(PatchSnapshot& patch, std::size_t slot, std::uint32_t moduleId, std::string_view parameterId)
{
    const auto* module = patch.findModule(moduleId);
    if (module == nullptr)
        return;
    const auto parameters = moduleSpec(module->type).parameters;
    for (std::size_t i = 0; i < parameters.size(); ++i)
    {
        if (parameters[i].id != parameterId)
            continue;
        HostControlBinding binding;
        binding.module = moduleId;
        binding.type = module->type;
        binding.parameter = static_cast<std::uint8_t>(i);
        binding.reserved = true;
        // Reads the module's current value, so bindings have to be made after the last setting is
        // written, or the control would start at an outdated position.
        binding.value = boundPosition(parameters[i], module->parameters[i]);
        binding.generation = 0;
        patch.hostControls[slot] = binding;
    }
}

std::string tipForEffect(std::uint32_t effectId, ModuleType effect, bool selfPlaying)
{
    constexpr std::string_view stays = " MAIN OUTPUT stays at 0.8; Undo restores the previous rack.";
    // Zero means that no effect was placed. It cannot be a real id here, because planInspiration
    // refuses to start from a next id below 1.
    if (effectId == 0)
        return "Change the LFO rate to hear movement. Each cable has a musical role; Undo returns to the previous rack.";
    switch (effect)
    {
        // The self-playing text matches the clock cable that planInspiration runs from the
        // sequencer to this effect; with MIDI keys there is no such cable and the tip suggests
        // patching one.
        case ModuleType::echoAtlas:
            return selfPlaying
                       ? std::string("Echo follows the sequencer CLOCK. Explore CLOCK DIV, head levels and FEEDBACK.") +
                             std::string(stays)
                       : std::string("Explore Echo TIME, head levels and FEEDBACK; patch CLOCK for sync.") +
                             std::string(stays);
        case ModuleType::aetherVault:
            return std::string("Explore Vault SIZE, DECAY and DRY / WET; FREEZE holds the existing tail.") +
                   std::string(stays);
        case ModuleType::triadFurnace:
            return std::string(
                       "Explore Furnace's three DRIVE / LEVEL pairs and STYLE; ENV outputs can modulate the rack.") +
                   std::string(stays);
        case ModuleType::chromeCurrent:
        case ModuleType::velvetChoir:
        case ModuleType::driftEnsemble:
            return "Explore RATE, DEPTH and DRY / WET on " + std::string(moduleSpec(effect).name) +
                   ". Short delays keep the live attack; MOTION is an LFO CV output. MAIN OUTPUT stays at 0.8.";
        default:
            return "Change the LFO rate to hear movement. Each cable has a musical role; Undo returns to the previous rack.";
    }
}

} // namespace

// Builds a new rack instead of extending current, from which a successful run takes only the next
// module and cable ids. The random choices come from seed, so the same seed, options and starting
// ids repeat the same patch.
PatchAssistanceResult planInspiration(const PatchSnapshot& current, InspireOptions options, std::uint64_t seed)
{
    // Checked before anything is placed. At most nine modules are added, so even a start at the
    // highest permitted module id, 0xFFFFFFEF, ends at 0xFFFFFFF8 without wrapping to zero.
    if (current.nextModuleId < 1 || current.nextModuleId > lastModuleIdForPlan || current.nextCableId < 1 ||
        current.nextCableId > lastCableIdForPlan)
    {
        PatchAssistanceResult refused;
        refused.patch = current;
        refused.message = "Patch identity space is exhausted.";
        return refused;
    }

    // A goal outside the table is clamped before it indexes anything.
    const std::int32_t goal = std::clamp<std::int32_t>(options.goal, 0, static_cast<std::int32_t>(inspirationGoalCount) - 1);
    // Anything other than 0 or 2 becomes the middle level, so 5 and -1 both act as 1.
    const std::int32_t complexity = options.complexity == 0 || options.complexity == 2 ? options.complexity : 1;
    const bool selfPlaying = options.selfPlaying;
    // Derived from the seed directly, so it uses up no draw from the stream.
    const auto flavour = static_cast<std::size_t>(seed % inspirationFlavours.size());
    // Goals 2 and 5 get slow, held envelopes, goals 4 and 6 short ones without sustain. These two
    // flags steer the goal adjustments further down.
    const bool sustained = goal == 2 || goal == 5;
    const bool rhythmic = goal == 4 || goal == 6;

    PatchSnapshot working;
    working.columns = 84;
    working.rows = 2;
    working.nextModuleId = current.nextModuleId;
    working.nextCableId = current.nextCableId;
    Layout layout { working };
    std::array<std::int32_t, 2> cursor {};
    SplitMix64 random(seed);

    // Choices and placement.
    const bool effectPlaced = complexity == 0 ? false : (complexity == 2 ? true : random.next() % 3 != 0);
    const auto midiId = layout.place(ModuleType::midiCv, 0, cursor[0]);
    // Drawn even when the goal or complexity fixes the voice. For one seed and complexity,
    // changing the goal therefore leaves the later filter, effect and modulator draws in place.
    const auto drawnVoice = pick(random, inspirationVoices);
    // The goal takes precedence over complexity: goal 5 gives SWARM HELIX even at complexity 0,
    // where the plain VCO would otherwise be used.
    const ModuleType voiceType = goal == 5 ? ModuleType::swarmHelix
                                 : rhythmic ? ModuleType::impactVoice
                                 : complexity == 0 ? ModuleType::vco
                                                   : drawnVoice;
    const auto voiceId = layout.place(voiceType, 0, cursor[0]);
    const ModuleType filterType = complexity == 0 ? ModuleType::vcf : pick(random, inspirationFilters);
    const auto filterId = layout.place(filterType, 0, cursor[0]);
    layout.place(ModuleType::vca, 0, cursor[0]);
    // Placeholder while no effect is placed. Uses of it are guarded by effectPlaced or by an
    // effectId of zero.
    ModuleType effectType = ModuleType::midiCv;
    std::uint32_t effectId = 0;
    if (effectPlaced)
    {
        effectType = pick(random, inspirationEffects);
        // This pairing is replaced by a fixed choice instead of a second draw, so the stream
        // position stays the same.
        if (effectType == ModuleType::foldChamber && filterType == ModuleType::toneHorizon)
            effectType = ModuleType::phaseCanopy;
        effectId = layout.place(effectType, 1, cursor[1]);
    }
    const auto outputId = layout.place(ModuleType::audioOutput, 0, cursor[0]);
    // Only the middle complexity draws here, and picks CONTOUR BANK one time in four. The other
    // two levels are fixed and take no draw.
    const ModuleType envelopeType = complexity == 2   ? ModuleType::contourBank
                                    : complexity == 0 ? ModuleType::adsr
                                    : random.next() % 4 == 0 ? ModuleType::contourBank
                                                             : ModuleType::adsr;
    const auto envelopeId = layout.place(envelopeType, 1, cursor[1]);
    const ModuleType modulatorType = complexity == 0 ? ModuleType::lfo : pick(random, inspirationModulators);
    const auto modulatorId = layout.place(modulatorType, 1, cursor[1]);
    std::uint32_t sequencerId = 0;
    if (selfPlaying)
    {
        // Row 2 reuses the second cursor. That is possible because row 1 is complete by now and
        // its width is already kept in rowEnds[1].
        cursor[1] = 0;
        sequencerId = layout.place(ModuleType::voltageCarousel, 2, cursor[1]);
        working.rows = 3;
    }
    // The widest row plus 2 HP of margin, but never below 44: row ends of 60, 40 and 0 give 62,
    // while ends of 30, 20 and 0 give 44.
    working.columns = std::max({ 42, layout.rowEnds[0], layout.rowEnds[1], layout.rowEnds[2] }) + 2;

    const bool mono = selfPlaying || effectPlaced;
    // These references point into the module list, so they may be taken only after the last place
    // call.
    auto module = [&](std::uint32_t id) -> ModulePlacement& { return *working.findModule(id); };
    auto& midi = module(midiId);
    auto& voice = module(voiceId);
    auto& filter = module(filterId);
    auto& output = module(outputId);
    auto& envelope = module(envelopeId);
    auto& modulator = module(modulatorId);

    // Main settings.
    setting(midi, "voices", mono ? 1.0f : 4.0f);
    // One list of names is written for every voice type. The draws are thus made whether or not
    // the chosen voice has the parameter, and the filter values do not depend on which voice was
    // picked.
    setting(voice, "coarse", flavour == 3 || flavour == 4 ? -12.0f : 0.0f);
    setting(voice, "level", mono ? 0.55f : 0.5f);
    setting(voice, "fine", random.uniform(-0.02f, 0.02f));
    setting(voice, "index", random.uniform(0.4f, 3.0f));
    setting(voice, "fold", random.uniform(0.05f, 0.28f));
    setting(voice, "x", random.uniform(0.1f, 0.8f));
    setting(voice, "y", random.uniform(0.1f, 0.8f));
    setting(voice, "terrain", random.uniform(0.15f, 0.8f));
    setting(voice, "colour", random.uniform(0.15f, 0.65f));
    setting(voice, "tilt", random.uniform(0.2f, 0.65f));
    setting(voice, "span", flavour == 3 ? 0.0f : 12.0f);
    // Both branches take one draw, so the flavour changes the range but not the position in the
    // stream.
    setting(filter, "cutoff", flavour == 3 ? random.uniform(350.0f, 1100.0f) : random.uniform(1000.0f, 4200.0f));
    setting(filter, "root", random.uniform(140.0f, 240.0f));
    setting(filter, "resonance", random.uniform(0.12f, 0.45f));
    setting(filter, "cvDepth", random.uniform(0.08f, 0.22f));
    setting(filter, "vowel", random.uniform(0.3f, 2.8f));
    setting(filter, "level", 0.8f);

    const float attack = flavour == 4 ? random.uniform(0.12f, 0.35f) : random.uniform(0.003f, 0.025f);
    const float decay = random.uniform(0.12f, 0.6f);
    // Flavour 1 uses a fixed sustain and takes no draw, so release then gets the draw that sustain
    // would have had.
    const float sustain = flavour == 1 ? 0.18f : random.uniform(0.45f, 0.75f);
    const float release = random.uniform(0.08f, 0.45f);
    // The two envelope types name their stages differently, for example decay and decayA. Writing
    // both forms with values drawn beforehand gives either type the same shape.
    for (const std::string_view suffix : { std::string_view {}, std::string_view { "A" } })
    {
        const std::string s(suffix);
        setting(envelope, "attack" + s, attack);
        setting(envelope, "decay" + s, decay);
        setting(envelope, "sustain" + s, sustain);
        setting(envelope, "release" + s, release);
    }

    setting(modulator, "rate", random.uniform(0.06f, 0.6f));
    setting(modulator, "depth", random.uniform(1.0f, 2.5f));
    setting(modulator, "level1", 2.0f);
    setting(modulator, "scale", 1.5f);
    setting(output, "level", 0.8f);
    setting(output, "softClip", 0.1f);
    // Cautious starting values shared by all effect types. voiceStereoEffect runs later on the
    // same module, so it has the last word on anything it sets.
    if (effectPlaced)
    {
        auto& effect = module(effectId);
        setting(effect, "mix", 0.22f);
        setting(effect, "feedback", 0.08f);
        setting(effect, "space", 0.22f);
        setting(effect, "position", 0.15f);
        setting(effect, "fold", random.uniform(0.1f, 0.3f));
        setting(effect, "depth", 0.25f);
    }

    // Sequencer melody.
    if (sequencerId != 0)
    {
        auto& sequencer = module(sequencerId);
        setting(sequencer, "rate", random.uniform(95.0f, 180.0f));
        setting(sequencer, "gateWidth", flavour == 4 ? 0.8f : 0.52f);
        setting(sequencer, "range", 0.0f);
        setting(sequencer, "direction", random.next() % 2 == 0 ? 2.0f : 0.0f);
        // pick returns a copy; binding it to a const reference keeps that copy alive to the end of
        // this block.
        const auto& pattern = pick(random, inspirationPatterns);
        auto position = static_cast<std::int32_t>(random.next() % 4);
        for (std::int32_t i = 0; i < 8; ++i)
        {
            const auto r = random.next();
            // A random walk over the pattern: r % 3 is 0, 1 or 2, giving a move of -1, 0 or +1.
            // From position 0 a move of -1 is clamped back to 0. The walk also advances on steps
            // whose note is fixed, and the pattern needs entries up to index 7.
            position = std::clamp(position + static_cast<std::int32_t>(r % 3) - 1, 0, 7);
            std::int32_t note = 0;
            if (i == 0)
                note = 0;
            else if (i == 4)
                note = 7;
            else if (i == 7)
                note = pattern[static_cast<std::size_t>(pick(random, inspirationFinalSteps))];
            else
                note = pattern[static_cast<std::size_t>(position)];
            const auto number = std::to_string(i + 1);
            // Notes are semitones and the parameter counts in octaves, so the fixed 7 on the fifth
            // step is stored as 7 / 12, about 0.583.
            setting(sequencer, "step" + number, static_cast<float>(note) / 12.0f);
            // Steps 1, 2 and 5 sound in every pattern and take no draw. Each of the others has a
            // four in five chance, so a sequence can have rests but cannot fall silent.
            const bool gateOn = i == 0 || i == 1 || i == 4 ? true : random.next() % 5 != 0;
            setting(sequencer, "gate" + number, gateOn ? 1.0f : 0.0f);
        }
    }

    // Goal adjustments.
    if (goal != 0)
    {
        // Replaces the flavour-based tuning and cutoff set earlier. The first values are still
        // drawn, so this block only adds draws at the end of the shared stream.
        setting(voice, "coarse", goal == 1 ? -12.0f : 0.0f);
        setting(filter, "cutoff", goal == 1  ? random.uniform(300.0f, 950.0f)
                                  : sustained ? random.uniform(1200.0f, 3600.0f)
                                              : random.uniform(1800.0f, 5500.0f));
        for (const std::string_view suffix : { std::string_view {}, std::string_view { "A" } })
        {
            const std::string s(suffix);
            // Drawn inside the loop, unlike the first pass, so the plain and the A form receive
            // different values. Only sustained goals draw an attack and only rhythmic ones a
            // decay.
            setting(envelope, "attack" + s, sustained ? random.uniform(0.45f, 1.5f) : 0.003f);
            setting(envelope, "decay" + s, rhythmic ? random.uniform(0.08f, 0.22f) : 0.35f);
            setting(envelope, "sustain" + s, rhythmic ? 0.0f : (sustained ? 0.8f : 0.45f));
            setting(envelope, "release" + s, sustained ? 1.2f : (rhythmic ? 0.04f : 0.16f));
        }
        if (sequencerId != 0)
        {
            auto& sequencer = module(sequencerId);
            // Overrides the drawn tempo with one fixed by the goal: 60 for sustained, 110 for goal
            // 1, 130 for rhythmic and 118 for the rest.
            setting(sequencer, "rate", sustained ? 60.0f : (goal == 1 ? 110.0f : (rhythmic ? 130.0f : 118.0f)));
            setting(sequencer, "gateWidth", sustained ? 0.92f : (rhythmic ? 0.23f : 0.55f));
            // Goal 6 flattens the melody to one pitch. The gates are untouched, so the drawn
            // rhythm remains.
            if (goal == 6)
                for (int i = 1; i <= 8; ++i)
                    setting(sequencer, "step" + std::to_string(i), 0.0f);
        }
    }

    // Stereo effect voicing from streams of their own.
    if (effectPlaced)
    {
        // Looked up after the goal adjustments, so the voicing sees the sequencer's final
        // settings. It is null for a patch played from the keys.
        const ModulePlacement* sequencer = sequencerId != 0 ? working.findModule(sequencerId) : nullptr;
        voiceStereoEffect(module(effectId), seed, goal, flavour, sequencer);
    }

    // Wiring.
    const auto planned = planAutoPatch(working);
    PatchAssistanceResult result;
    result.connectionsAdded = planned.connectionsAdded;
    result.modulesLeft = planned.modulesLeft;
    // A second pass for cables outside the auto patch template. It works on the planned patch, so
    // modules are looked up there again; the references above still point into working.
    planning::Wiring wiring(planned.patch);
    if (selfPlaying)
    {
        const auto& p = wiring.patch();
        const auto& sequencerModule = *p.findModule(sequencerId);
        // With a sequencer present, planAutoPatch takes its pitch and not the MIDI module's. This
        // cable gives the keys a use by letting them transpose the running sequence.
        wiring.connect(planning::outputEnd(*p.findModule(midiId), "pitch"),
                       planning::inputEnd(sequencerModule, "transpose"));
        if (effectPlaced && effectType == ModuleType::echoAtlas)
            wiring.connect(planning::outputEnd(sequencerModule, "clock"),
                           planning::inputEnd(*p.findModule(effectId), "clock"));
    }
    auto& patch = wiring.patch();

    // Guide.
    const auto& filterSpec = moduleSpec(filterType);
    auto& guide = patch.guide;
    // Drops the guide that planAutoPatch wrote, so that no text from it is left behind.
    guide = PatchGuide {};
    guide.title = std::string(inspirationFlavours[flavour]) + " / " + (selfPlaying ? "Self-playing" : "MIDI keys");
    if (goal != 0)
        guide.title = std::string(inspirationGoalNames[static_cast<std::size_t>(goal)]) + " / " + guide.title;
    guide.seed = seed;
    guide.inspired = true;
    guide.selfPlaying = selfPlaying;
    guide.route = std::string(moduleSpec(voiceType).name);
    // Shown after the VCA, the place audioChain gives to stereo filters; the other filters are
    // listed before it.
    if (filterType == ModuleType::toneHorizon)
        guide.route += " > VCA > " + std::string(filterSpec.name);
    else
        guide.route += " > " + std::string(filterSpec.name) + " > VCA";
    if (effectPlaced)
        guide.route += " > " + std::string(moduleSpec(effectType).name);
    guide.route += " > MAIN OUTPUT";
    guide.tips[0] = selfPlaying ? "The sequence plays immediately. MIDI keys transpose it; step knobs edit pitch and GATE "
                                  "buttons make rests."
                                : "Play your MIDI keyboard. Gate triggers the envelope, pitch tunes the oscillator.";
    // A filter with fewer than two parameters yields an empty label instead of a read past the
    // end.
    const auto label = [&](std::size_t i) {
        return i < filterSpec.parameters.size() ? std::string(filterSpec.parameters[i].label) : std::string();
    };
    guide.tips[1] = "Explore " + label(0) + " and " + label(1) + " on " + std::string(filterSpec.name) +
                    "; then envelope attack and decay.";
    guide.tips[2] = tipForEffect(effectId, effectType, selfPlaying);

    // Rack controls 01 to 06.
    const auto parameterIdOf = [&](std::size_t i) {
        return i < filterSpec.parameters.size() ? filterSpec.parameters[i].id : std::string_view {};
    };
    bindRackControl(patch, 0, voiceId, "coarse");
    bindRackControl(patch, 1, filterId, parameterIdOf(0));
    bindRackControl(patch, 2, filterId, parameterIdOf(1));
    // CONTOUR BANK has the decay under its A name, so the id must follow the envelope type that
    // was placed.
    bindRackControl(patch, 3, envelopeId, envelopeType == ModuleType::contourBank ? "decayA" : "decay");
    bindRackControl(patch, 4, modulatorId, "rate");
    bindRackControl(patch, 5, outputId, "level");

    // Must be built before the move below, because guide refers to the patch that is moved out.
    result.message = guide.title + (selfPlaying ? " - playing now." : " - play your MIDI keyboard.");
    result.changed = true;
    result.patch = std::move(patch);
    return result;
}

} // namespace kelto::morva
