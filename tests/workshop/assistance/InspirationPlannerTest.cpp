/*
 * Pins down exactly what the inspiration planner produces for given options, seed and id counters.
 * Some tests compare a hash of the whole result with stored values. Others run a second SplitMix64
 * from the same seed and repeat the planner's draws in order, so an added, dropped or moved draw
 * shows up as wrong values from there on. The rest cover the rules for single goals and module
 * types, clamped options, id handling and refusal. Small helpers build the inputs and look up
 * modules, parameters and cables by name.
 */
#include "workshop/assistance/InspirationPlanner.h"

#include "workshop/assistance/InspirationTables.h"
#include "workshop/assistance/SplitMix64.h"

#include "RackBuilder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

namespace kelto::morva
{
namespace
{

using T = ModuleType;

InspireOptions options(bool selfPlaying, std::int32_t goal, std::int32_t complexity)
{
    InspireOptions o;
    o.selfPlaying = selfPlaying;
    o.goal = goal;
    o.complexity = complexity;
    return o;
}

// Gives an otherwise default patch, enough for most tests since the planner takes only the two
// counters over from the current rack.
PatchSnapshot counters(std::uint32_t nextModule = 1, std::uint32_t nextCable = 1)
{
    PatchSnapshot p;
    p.nextModuleId = nextModule;
    p.nextCableId = nextCable;
    return p;
}

// Returns the first match in list order, or null. The pointer refers into the patch, so the patch
// must outlive it.
const ModulePlacement* findType(const PatchSnapshot& patch, T type)
{
    for (const auto& m : patch.modules)
        if (m.type == type)
            return &m;
    return nullptr;
}

// A parameter's place in the type's list is also its index in the module's value array. An unknown
// name records a failure and returns NaN, which equals nothing, so the caller's comparison fails
// as well.
float parameter(const ModulePlacement& module, std::string_view id)
{
    const auto parameters = moduleSpec(module.type).parameters;
    for (std::size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].id == id)
            return module.parameters[i];
    ADD_FAILURE() << moduleSpec(module.type).name << " has no " << id;
    return std::nanf("");
}

float defaultOf(T type, std::string_view id)
{
    for (const auto& spec : moduleSpec(type).parameters)
        if (spec.id == id)
            return spec.defaultValue;
    ADD_FAILURE() << id;
    return 0.0f;
}

// Port names are turned into indexes first, because cables store only numbers. Direction matters:
// inputs and outputs are numbered separately.
bool hasCable(const PatchSnapshot& patch, const ModulePlacement& from, std::string_view output,
              const ModulePlacement& to, std::string_view input)
{
    const auto out = test::portIndex(from.type, output, portDirectionOutput);
    const auto in = test::portIndex(to.type, input, portDirectionInput);
    for (const auto& c : patch.cables)
        if (c.source == from.id && c.sourcePort == out && c.target == to.id && c.targetPort == in)
            return true;
    return false;
}

// Hash of everything a plan produces, so that committed expectations stay short.
std::uint64_t fingerprint(const PatchAssistanceResult& r)
{
    // The order of these calls is part of the stored hashes, so adding, removing or moving one
    // changes every expected value. Workshop state is not hashed, so a change there goes unnoticed
    // here.
    test::Fnv h;
    const auto& p = r.patch;
    h.text(p.guide.title);
    h.text(p.guide.route);
    for (const auto& tip : p.guide.tips)
        h.text(tip);
    h.value(p.guide.seed);
    h.value(p.guide.inspired);
    h.value(p.guide.selfPlaying);
    h.value(p.columns);
    h.value(p.rows);
    h.value(p.nextModuleId);
    h.value(p.nextCableId);
    for (const auto& m : p.modules)
    {
        h.value(m.id);
        h.value(m.type);
        h.value(m.xHp);
        h.value(m.row);
        // Hashing the bits rather than the value makes even the last rounding step count, and
        // tells 0.0 from -0.0.
        for (const float v : m.parameters)
            h.value(std::bit_cast<std::uint32_t>(v));
    }
    for (const auto& c : p.cables)
    {
        h.value(c.id);
        h.value(c.source);
        h.value(c.sourcePort);
        h.value(c.target);
        h.value(c.targetPort);
        h.value(c.colour);
    }
    for (const auto& b : p.hostControls)
    {
        h.value(b.module);
        h.value(b.type);
        h.value(b.parameter);
        h.value(b.reserved);
        h.value(std::bit_cast<std::uint32_t>(b.value));
        h.value(b.generation);
    }
    h.text(r.message);
    h.value(r.connectionsAdded);
    h.value(r.modulesLeft);
    h.value(r.changed);
    return h.hash;
}

TEST(InspirationPlanner, SameInputsGiveTheSamePatchBitForBit)
{
    struct Expectation
    {
        std::uint64_t seed;
        InspireOptions options;
        std::uint64_t hash;
    };
    // Together the rows cover goals 0 to 6, complexities 0 to 2, both modes, and seeds from 0 up
    // to large 64-bit values.
    const std::vector<Expectation> expectations {
        { 0, options(false, 0, 1), 0xe544ad6e01bfd943ull },
        { 1, options(true, 0, 1), 0xc9bb167c29cbc45full },
        { 2, options(false, 1, 0), 0x456e918f0ee31a6aull },
        { 3, options(true, 2, 2), 0xff044b0cc8024a2cull },
        { 0x0123456789ABCDEFull, options(true, 3, 2), 0xf1ed5be4f2b384d4ull },
        { 0xFEDCBA9876543210ull, options(false, 4, 1), 0xa775301e9e2c7ccdull },
        { 42, options(true, 5, 2), 0xdd4bb1894a02859aull },
        { 1234567, options(true, 6, 1), 0x233141fa24c92c93ull },
        { 99, options(false, 2, 2), 0x6046e8f546809deaull },
        { 7, options(true, 1, 2), 0xb9a1b1ce15e984c3ull },
    };
    for (const auto& e : expectations)
    {
        // Planning twice catches state carried over between calls; the stored hash catches a
        // change in behaviour that both calls share.
        const auto a = planInspiration(counters(), e.options, e.seed);
        const auto b = planInspiration(counters(), e.options, e.seed);
        EXPECT_EQ(fingerprint(a), fingerprint(b));
        // On failure the new hash is printed in hex, ready to replace the old one if the change
        // was intended. std::hex comes last so that the seed and options still print in decimal.
        EXPECT_EQ(fingerprint(a), e.hash) << "seed " << e.seed << " goal " << e.options.goal << " complexity "
                                          << e.options.complexity << " self " << e.options.selfPlaying << " -> 0x"
                                          << std::hex << fingerprint(a) << " " << a.message;
    }
}


// The draws repeated in the other tests use this same class, so they would not notice a changed
// generator. The fixed values here do.
TEST(InspirationPlanner, SplitMix64MatchesItsReferenceSequence)
{
    SplitMix64 random(0);
    EXPECT_EQ(random.next(), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(random.next(), 0x6E789E6AA1B965F4ull);
    EXPECT_EQ(random.next(), 0x06C45D188009454Full);
    SplitMix64 unit(5);
    for (int i = 0; i < 1000; ++i)
    {
        // The upper bound must be excluded; rounding a large integer to float could otherwise
        // produce exactly 1.0.
        const float u = unit.unit();
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
    }
}

// Repeats the whole stream of draws for the smallest rack. Goal 0 takes its flavour from seed % 6,
// so 60 seeds visit each of the six flavours ten times.
TEST(InspirationPlanner, SimpleKeyboardPatchTakesItsDrawsInOrder)
{
    for (std::uint64_t seed = 0; seed < 60; ++seed)
    {
        SCOPED_TRACE(seed);
        const auto result = planInspiration(counters(), options(false, 0, 0), seed);
        const auto& p = result.patch;
        std::vector<T> types;
        for (const auto& m : p.modules)
            types.push_back(m.type);
        const std::vector<T> expected { T::midiCv, T::vco, T::vcf, T::vca, T::audioOutput, T::adsr, T::lfo };
        ASSERT_EQ(types, expected);
        EXPECT_EQ(p.rows, 2);
        // The first row ends at 64, as checked below, and two spare columns bring the total to 66.
        EXPECT_EQ(p.columns, 66);
        EXPECT_EQ(p.modules[4].xHp + moduleSpec(T::audioOutput).widthHp, 64);

        // Draw 1 picks a voice that simple complexity does not use; the settings follow in table order.
        SplitMix64 r(seed);
        r.next();
        const float fine = r.uniform(-0.02f, 0.02f);
        // These settings belong to voices not used here but are drawn all the same, so the stream
        // stays in step whichever voice is placed.
        for (int i = 0; i < 7; ++i) // index, fold, x, y, terrain, colour, tilt
            r.next();
        const bool bassFlavour = seed % 6 == 3;
        // Both branches use exactly one draw, so the flavour changes the range but not the
        // position in the stream. Seed 9 has flavour 3 and gets a cutoff between 350 and 1100.
        const float cutoff = bassFlavour ? r.uniform(350.0f, 1100.0f) : r.uniform(1000.0f, 4200.0f);
        r.next(); // root
        const float resonance = r.uniform(0.12f, 0.45f);
        const float cvDepth = r.uniform(0.08f, 0.22f);
        r.next(); // vowel
        const float attack = seed % 6 == 4 ? r.uniform(0.12f, 0.35f) : r.uniform(0.003f, 0.025f);
        const float decay = r.uniform(0.12f, 0.6f);
        // Only the chosen branch runs, so flavour 1 makes no draw here. For seed 7, 7 % 6 is 1:
        // sustain is fixed at 0.18 and release takes the draw that sustain would have used.
        const float sustain = seed % 6 == 1 ? 0.18f : r.uniform(0.45f, 0.75f);
        const float release = r.uniform(0.08f, 0.45f);
        const float rate = r.uniform(0.06f, 0.6f);
        const float depth = r.uniform(1.0f, 2.5f);

        const auto& vco = p.modules[1];
        const auto& vcf = p.modules[2];
        const auto& contour = p.modules[5];
        const auto& lfo = p.modules[6];
        // Exact equality is intended: the same draw with the same bounds must give the same float.
        EXPECT_EQ(parameter(vco, "fine"), fine);
        // Flavours 3 and 4 sit an octave lower, so seeds 3, 4, 9 and 10 expect -12 semitones.
        EXPECT_EQ(parameter(vco, "coarse"), seed % 6 == 3 || seed % 6 == 4 ? -12.0f : 0.0f);
        EXPECT_EQ(parameter(vco, "level"), 0.5f);
        EXPECT_EQ(parameter(vcf, "cutoff"), cutoff);
        EXPECT_EQ(parameter(vcf, "resonance"), resonance);
        EXPECT_EQ(parameter(vcf, "cvDepth"), cvDepth);
        EXPECT_EQ(parameter(contour, "attack"), attack);
        EXPECT_EQ(parameter(contour, "decay"), decay);
        EXPECT_EQ(parameter(contour, "sustain"), sustain);
        EXPECT_EQ(parameter(contour, "release"), release);
        EXPECT_EQ(parameter(lfo, "rate"), rate);
        EXPECT_EQ(parameter(lfo, "depth"), depth);
        // Without an effect the rack keeps four voices; the balanced test shows the drop to one
        // when an effect is placed.
        EXPECT_EQ(parameter(p.modules[0], "voices"), 4.0f);
        EXPECT_EQ(parameter(p.modules[4], "level"), 0.8f);

        EXPECT_EQ(p.guide.title, std::string(inspirationFlavours[seed % 6]) + " / MIDI keys");
        EXPECT_EQ(result.message, p.guide.title + " - play your MIDI keyboard.");
        EXPECT_EQ(p.guide.route, "MORVA VCO > CASCADE VCF > VCA > MAIN OUTPUT");
        EXPECT_EQ(p.guide.tips[1], "Explore CUTOFF and RESONANCE on CASCADE VCF; then envelope attack and decay.");
        EXPECT_EQ(p.guide.tips[2],
                  "Change the LFO rate to hear movement. Each cable has a musical role; Undo returns to the previous rack.");
        EXPECT_EQ(p.guide.seed, seed);
        EXPECT_TRUE(p.guide.inspired);
        EXPECT_FALSE(p.guide.selfPlaying);
    }
}

// Repeats the choice of modules rather than their settings. Unlike the simple rack, the first draw
// here decides on an effect, and the voice comes second.
TEST(InspirationPlanner, BalancedChoicesFollowTheMainStream)
{
    for (std::uint64_t seed = 100; seed < 400; ++seed)
    {
        SCOPED_TRACE(seed);
        const auto p = planInspiration(counters(), options(false, 0, 1), seed).patch;
        SplitMix64 r(seed);
        // Only a multiple of 3 leaves the effect out, so about two racks in three have one.
        const bool effect = r.next() % 3 != 0;
        const auto voice = inspirationVoices[r.next() % 7];
        const auto filter = inspirationFilters[r.next() % 7];
        auto effectType = T::midiCv;
        if (effect)
        {
            // This draw happens only when an effect is wanted. Without one, the envelope takes the
            // next draw directly after the filter.
            effectType = inspirationEffects[r.next() % 9];
            // The replacement is fixed and makes no new draw, so the envelope and modulator picks
            // are unaffected by it.
            if (effectType == T::foldChamber && filter == T::toneHorizon)
                effectType = T::phaseCanopy;
        }
        const auto envelope = r.next() % 4 == 0 ? T::contourBank : T::adsr;
        const auto modulator = inspirationModulators[r.next() % 3];

        // The list order is fixed: the filter stands before the VCA even where the signal passes
        // through them the other way round.
        std::vector<T> expected { T::midiCv, voice, filter, T::vca };
        if (effect)
            expected.push_back(effectType);
        expected.insert(expected.end(), { T::audioOutput, envelope, modulator });
        std::vector<T> types;
        for (const auto& m : p.modules)
            types.push_back(m.type);
        EXPECT_EQ(types, expected);
        EXPECT_EQ(parameter(p.modules[0], "voices"), effect ? 1.0f : 4.0f);

        std::string route(moduleSpec(voice).name);
        // TONE HORIZON comes after the VCA in the signal path, the other filters before it, so the
        // route can differ from the module list.
        route += filter == T::toneHorizon ? " > VCA > " + std::string(moduleSpec(filter).name)
                                          : " > " + std::string(moduleSpec(filter).name) + " > VCA";
        if (effect)
            route += " > " + std::string(moduleSpec(effectType).name);
        EXPECT_EQ(p.guide.route, route + " > MAIN OUTPUT");
    }
}

// Uses rich complexity, which always places an effect, so every rack with this filter puts the
// rule to the test.
TEST(InspirationPlanner, ToneHorizonNeverGetsFoldChamber)
{
    int toneHorizons = 0;
    for (std::uint64_t seed = 0; seed < 3000; ++seed)
    {
        const auto p = planInspiration(counters(), options(false, 0, 2), seed).patch;
        if (findType(p, T::toneHorizon) == nullptr)
            continue;
        ++toneHorizons;
        EXPECT_EQ(findType(p, T::foldChamber), nullptr) << seed;
        EXPECT_NE(p.guide.route.find(" > VCA > TONE HORIZON"), std::string::npos) << p.guide.route;
    }
    // Racks with another filter are skipped, so this makes sure that enough were really checked.
    EXPECT_GT(toneHorizons, 100);
}

TEST(InspirationPlanner, RichComplexityAlwaysPlacesAnEffect)
{
    for (std::uint64_t seed = 0; seed < 100; ++seed)
    {
        const auto p = planInspiration(counters(), options(false, 0, 2), seed).patch;
        // Eight modules are the keyboard rack's seven plus the effect. The size is asserted first
        // because indexes up to 6 follow.
        ASSERT_EQ(p.modules.size(), 8u);
        // In the module order of the balanced test, index 4 is the effect. It opens the second
        // row, while the four modules before it fill the first.
        EXPECT_EQ(p.modules[4].row, 1);
        EXPECT_EQ(p.modules[4].xHp, 0);
        // The balanced rack draws its envelope; at rich complexity it has to be the contour bank
        // for each seed.
        EXPECT_EQ(p.modules[6].type, T::contourBank);
        EXPECT_EQ(parameter(p.modules[0], "voices"), 1.0f);
    }
}

// Goals 4 and 6 override the drawn voice at every complexity. This voice has no coarse parameter,
// so the first rack control stays unbound and `tune` keeps its default.
TEST(InspirationPlanner, PercussionUsesImpactVoiceWithoutACoarseControl)
{
    for (const int goal : { 4, 6 })
        for (const int complexity : { 0, 1, 2 })
            for (std::uint64_t seed = 0; seed < 12; ++seed)
            {
                const auto p = planInspiration(counters(), options(false, goal, complexity), seed).patch;
                const auto* voice = findType(p, T::impactVoice);
                ASSERT_NE(voice, nullptr);
                EXPECT_EQ(p.modules[1].type, T::impactVoice);
                EXPECT_EQ(p.hostControls[0], HostControlBinding {});
                EXPECT_EQ(parameter(*voice, "tune"), defaultOf(T::impactVoice, "tune"));
            }
}

// The third seed, 13, has flavour 1 too, as 13 % 6 is 1.
TEST(InspirationPlanner, FlavourOneHoldsSustainWithoutADraw)
{
    // Seeds 1 and 7 are flavour 1; the draw that sustain skips shifts release onwards.
    for (const std::uint64_t seed : { 1ull, 7ull, 13ull })
    {
        const auto p = planInspiration(counters(), options(false, 0, 0), seed).patch;
        const auto& contour = p.modules[5];
        EXPECT_EQ(parameter(contour, "sustain"), 0.18f);
        SplitMix64 r(seed);
        // The simple rack makes 16 draws before sustain: the voice pick, `fine` and seven more
        // voice settings, five for the filter, then attack and decay, or 1 + 8 + 5 + 2. Draw 17
        // must therefore be release; had sustain used one, release would match draw 18.
        for (int i = 0; i < 16; ++i) // voice pick, 7 voice draws, 5 filter draws, attack, decay
            r.next();
        EXPECT_EQ(parameter(contour, "release"), r.uniform(0.08f, 0.45f));
    }
}

// Goals run from 0 to 5 as seed % 6. Goal 6 is left out because its sequence stays on one note,
// which the melody checks below would reject.
TEST(InspirationPlanner, SelfPlayingPatchFollowsTheKeyboard)
{
    int echoes = 0;
    for (std::uint64_t seed = 0; seed < 200; ++seed)
    {
        SCOPED_TRACE(seed);
        const auto result = planInspiration(counters(), options(true, static_cast<std::int32_t>(seed % 6), 1), seed);
        const auto& p = result.patch;
        EXPECT_EQ(p.rows, 3);
        const auto* carousel = findType(p, T::voltageCarousel);
        ASSERT_NE(carousel, nullptr);
        EXPECT_EQ(carousel->row, 2);
        EXPECT_EQ(carousel->xHp, 0);
        // findType returns the first carousel, so its being the last module also proves that there
        // is just one.
        EXPECT_EQ(&p.modules.back(), carousel);
        const auto& midi = p.modules[0];
        // Keyboard pitch goes to the sequencer's transpose input, which is how held keys shift a
        // melody that runs by itself.
        EXPECT_TRUE(hasCable(p, midi, "pitch", *carousel, "transpose"));
        if (const auto* echo = findType(p, T::echoAtlas))
        {
            ++echoes;
            EXPECT_TRUE(hasCable(p, *carousel, "clock", *echo, "clock"));
            const float rate = parameter(*carousel, "rate");
            const auto q = static_cast<std::size_t>(parameter(*echo, "clockDivision"));
            ASSERT_LT(q, echoClockFactors.size());
            // The delay time must agree with the clock that drives the echo. At a rate of 120 a
            // beat lasts 60 / 120 = 0.5, and a factor of 0.5 would make the time 0.25. The index
            // is checked first because it comes from a float parameter.
            EXPECT_EQ(parameter(*echo, "time"), 60.0f / rate * echoClockFactors[q]);
            EXPECT_EQ(p.guide.tips[2], "Echo follows the sequencer CLOCK. Explore CLOCK DIV, head levels and FEEDBACK. "
                                       "MAIN OUTPUT stays at 0.8; Undo restores the previous rack.");
        }
        // Goals 0..5 here: the melody starts on the root and has the fifth on step 5.
        EXPECT_EQ(parameter(*carousel, "step1"), 0.0f);
        // Steps count in octaves, so the seven semitones of a fifth are stored as 7/12, about
        // 0.583.
        EXPECT_EQ(parameter(*carousel, "step5"), 7.0f / 12.0f);
        for (const auto gate : { "gate1", "gate2", "gate5" })
            EXPECT_EQ(parameter(*carousel, gate), 1.0f);
        EXPECT_EQ(parameter(midi, "voices"), 1.0f);
        EXPECT_TRUE(result.message.ends_with(" - playing now."));
        EXPECT_EQ(p.guide.tips[0], "The sequence plays immediately. MIDI keys transpose it; step knobs edit pitch and "
                                   "GATE buttons make rests.");
    }
    // The echo is one of several possible effects; this keeps the clock checks from passing
    // without ever having run.
    EXPECT_GT(echoes, 5);
}

// Goal 6 is about rhythm, not melody: all eight steps hold the same pitch, and rate and gate width
// are fixed instead of varying with the seed.
TEST(InspirationPlanner, GenerativeRhythmZeroesEverySequencerStep)
{
    for (std::uint64_t seed = 0; seed < 20; ++seed)
    {
        const auto p = planInspiration(counters(), options(true, 6, 1), seed).patch;
        const auto* carousel = findType(p, T::voltageCarousel);
        ASSERT_NE(carousel, nullptr);
        for (int i = 1; i <= 8; ++i)
            EXPECT_EQ(parameter(*carousel, "step" + std::to_string(i)), 0.0f);
        EXPECT_EQ(parameter(*carousel, "rate"), 130.0f);
        EXPECT_EQ(parameter(*carousel, "gateWidth"), 0.23f);
        EXPECT_EQ(p.guide.title.rfind("Generative rhythm / ", 0), 0u);
    }
}

// Goal 0 adds no prefix, other goals put their name first. The flavour follows seed % 6, so seed 2
// gives Glass Motion and seed 3 gives Soft Bass.
TEST(InspirationPlanner, TitlesNameGoalFlavourAndMode)
{
    EXPECT_EQ(planInspiration(counters(), options(false, 0, 1), 2).patch.guide.title, "Glass Motion / MIDI keys");
    EXPECT_EQ(planInspiration(counters(), options(false, 0, 1), 2).message,
              "Glass Motion / MIDI keys - play your MIDI keyboard.");
    EXPECT_EQ(planInspiration(counters(), options(true, 2, 1), 3).patch.guide.title, "Pad / Soft Bass / Self-playing");
}

// The goal is limited to 0 to 6, so 9 acts as 6 and -3 as 0. Equal hashes also prove that the
// title uses the limited value.
TEST(InspirationPlanner, GoalOutsideTheTableIsClamped)
{
    const auto high = planInspiration(counters(), options(false, 9, 1), 5);
    const auto six = planInspiration(counters(), options(false, 6, 1), 5);
    EXPECT_EQ(fingerprint(high), fingerprint(six));
    const auto low = planInspiration(counters(), options(false, -3, 1), 5);
    const auto zero = planInspiration(counters(), options(false, 0, 1), 5);
    EXPECT_EQ(fingerprint(low), fingerprint(zero));
    // Any complexity but 0 and 2 is balanced.
    EXPECT_EQ(fingerprint(planInspiration(counters(), options(false, 0, 7), 5)), fingerprint(zero));
}

// Moves only the module counter, from 1 to 101, so module ids rise by 100 while cable ids stay.
// Ids must never influence a draw or a setting, or equal seeds would give different racks as the
// counters grow.
TEST(InspirationPlanner, IdentityCountersShiftIdsOnly)
{
    const auto base = planInspiration(counters(1, 1), options(true, 3, 2), 11);
    const auto shifted = planInspiration(counters(101, 1), options(true, 3, 2), 11);
    ASSERT_EQ(base.patch.modules.size(), shifted.patch.modules.size());
    for (std::size_t i = 0; i < base.patch.modules.size(); ++i)
    {
        EXPECT_EQ(shifted.patch.modules[i].id, base.patch.modules[i].id + 100);
        EXPECT_EQ(shifted.patch.modules[i].parameters, base.patch.modules[i].parameters);
    }
    ASSERT_EQ(base.patch.cables.size(), shifted.patch.cables.size());
    for (std::size_t i = 0; i < base.patch.cables.size(); ++i)
    {
        EXPECT_EQ(shifted.patch.cables[i].source, base.patch.cables[i].source + 100);
        EXPECT_EQ(shifted.patch.cables[i].target, base.patch.cables[i].target + 100);
        EXPECT_EQ(shifted.patch.cables[i].id, base.patch.cables[i].id);
    }
    for (std::size_t s = 0; s < patchHostControlCount; ++s)
    {
        auto b = base.patch.hostControls[s];
        // Module 0 marks an unbound control and is not an id, so it must stay 0 instead of moving
        // to 100.
        if (b.module != 0)
            b.module += 100;
        EXPECT_EQ(shifted.patch.hostControls[s], b) << s;
    }
    EXPECT_EQ(shifted.message, base.message);
    EXPECT_EQ(shifted.patch.nextModuleId, base.patch.nextModuleId + 100);
}

TEST(InspirationPlanner, RefusesAnExhaustedIdentitySpace)
{
    struct Case
    {
        std::uint32_t module, cable;
        bool accepted;
    };
    // The largest module counter accepted is 0xFFFFFFEF, 16 below the 32-bit maximum; for cables
    // it is 0xFFFFFFBF, 64 below. One higher is refused, even though nine modules would still fit
    // above 0xFFFFFFF0, so the margin does not depend on the rack's size. Zero is refused for
    // both.
    const Case cases[] { { 0xFFFFFFEFu, 1, true },  { 0xFFFFFFF0u, 1, false }, { 0, 1, false },
                         { 1, 0xFFFFFFBFu, true },  { 1, 0xFFFFFFC0u, false }, { 1, 0, false } };
    for (const auto& c : cases)
    {
        auto current = counters(c.module, c.cable);
        current.guide.title = "Mine";
        const auto result = planInspiration(current, options(true, 0, 2), 3);
        EXPECT_EQ(result.changed, c.accepted) << c.module << " " << c.cable;
        // A refusal hands the current patch back, which the title shows, and reports zero for both
        // counts.
        if (!c.accepted)
        {
            EXPECT_EQ(result.message, "Patch identity space is exhausted.");
            EXPECT_EQ(result.patch.guide.title, "Mine");
            EXPECT_EQ(result.connectionsAdded, 0u);
            EXPECT_EQ(result.modulesLeft, 0u);
        }
    }
}

TEST(InspirationPlanner, KeepsNothingOfTheCurrentPatchButItsCounters)
{
    test::RackBuilder b;
    b.add(T::vco);
    b.add(T::audioOutput);
    b.cable(1, "saw", 2, "left");
    // Slot 10 lies beyond the six controls the planner fills, so an old binding left there would
    // not be hidden by a new one.
    b.patch.hostControls[10] = HostControlBinding { 1, T::vco, 0, true, 0.5f, 3 };
    b.patch.workshop.locks = { 1 };
    b.patch.workshop.scenes[0].name = "A";
    const auto result = planInspiration(b.patch, options(false, 0, 1), 77);
    const auto& p = result.patch;
    // New ids continue from the old counters although the old modules and cables are gone, so an
    // id from the old rack is not used again.
    EXPECT_EQ(p.modules.front().id, b.patch.nextModuleId);
    EXPECT_EQ(p.cables.front().id, b.patch.nextCableId);
    EXPECT_EQ(p.hostControls[10], HostControlBinding {});
    EXPECT_TRUE(p.workshop.locks.empty());
    EXPECT_TRUE(p.workshop.scenes[0].name.empty());
    // The same seed and options with bare counters give a rack of the same size, so the old
    // modules have no effect on the plan.
    EXPECT_EQ(p.modules.size() + 0, planInspiration(counters(3, 2), options(false, 0, 1), 77).patch.modules.size());
}

} // namespace
} // namespace kelto::morva
