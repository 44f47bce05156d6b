// Sequencer bank values and the performance-target rule.
#include "engine/catalog/ModuleCatalog.h"
#include "engine/HostControlBinding.h"
#include "engine/PerformanceParameter.h"
#include "engine/SequencerBank.h"

#include <gtest/gtest.h>

#include <memory>

namespace kelto::morva
{
namespace
{

TEST(SequencerBankValues, DefaultsMatchTheDocumentedStartValues)
{
    const SequencerStep step;
    EXPECT_EQ(step.gate, 0);
    EXPECT_EQ(step.note, 60);
    EXPECT_EQ(step.gateLength, 80);
    EXPECT_EQ(step.velocity, 100);
    EXPECT_EQ(step.probability, 100);
    EXPECT_EQ(step.ratchet, 1);
    EXPECT_EQ(step.timingOffset, 0);
    const SequencerTrackSettings track;
    EXPECT_EQ(track.start, 0);
    EXPECT_EQ(track.length, 16);
    EXPECT_EQ(track.division, 1);
    EXPECT_EQ(track.cvLink, 1);

    // A bank holds eight patterns of 16 tracks by 16 steps, 2048 steps in all, so the tests here
    // keep it on the heap and not on the stack.
    auto bank = std::make_unique<SequencerBank>();
    EXPECT_EQ(bank->chainLength, 1);
    EXPECT_EQ(bank->selectedPattern, 0);
    // A plain bank has zeros in its chain lists, repeats included. The chain order and repeats of
    // 1 come from makeDefaultSequencerBank, which the next test covers.
    for (std::size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(bank->chainPatterns[i], 0);
        EXPECT_EQ(bank->patternRepeats[i], 0);
        EXPECT_EQ(bank->chainMutes[i], 0);
    }
    // The last pattern is checked, so the defaults have to reach the end of the array.
    const SequencerPattern& p = bank->patterns[7];
    for (std::size_t lane = 0; lane < 4; ++lane)
    {
        EXPECT_EQ(p.laneLength[lane], 16);
        EXPECT_EQ(p.laneDivision[lane], 1);
        EXPECT_EQ(p.laneCurve[lane], 0);
        EXPECT_EQ(p.laneValues[lane][15], 0);
    }
    for (const auto& trackSteps : p.steps)
        for (const SequencerStep& s : trackSteps)
            EXPECT_TRUE(s == SequencerStep {});
}

TEST(SequencerBankValues, NewSequencerBankPlaysAnArpeggioAndListsTheChain)
{
    auto bank = std::make_unique<SequencerBank>(makeDefaultSequencerBank());
    const auto& track0 = bank->patterns[0].steps[0];
    // The notes of the gated steps 0, 4, 8 and 12, found by dividing the step by four: step 8
    // gives notes[2], which is 67. On the steps between them only the gate is checked.
    const int notes[4] = { 60, 64, 67, 72 };
    for (std::size_t s = 0; s < 16; ++s)
    {
        EXPECT_EQ(track0[s].gate, s % 4 == 0 ? 1 : 0) << s;
        if (s % 4 == 0)
        {
            EXPECT_EQ(track0[s].note, notes[s / 4]);
        }
    }
    // All eight chain entries are listed in order although the chain is switched off and has
    // length 1.
    for (std::uint8_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(bank->chainPatterns[i], i);
        EXPECT_EQ(bank->patternRepeats[i], 1);
    }
    EXPECT_EQ(bank->chainLength, 1);
    EXPECT_EQ(bank->chainEnabled, 0);
    EXPECT_TRUE(bank->patterns[1] == SequencerPattern {});
}

TEST(SequencerBankValues, EqualityComparesEveryField)
{
    auto a = std::make_unique<SequencerBank>();
    auto b = std::make_unique<SequencerBank>();
    EXPECT_TRUE(*a == *b);
    b->fillMask = 1;
    EXPECT_FALSE(*a == *b);
    *b = *a;
    // Copying a back into b before each change leaves a single field different, so each failed
    // comparison is owed to that field alone. The changes lie deep in the bank, often at the last
    // index of an array, where a shallow or shortened comparison would miss them.
    b->chainMutes[7] = 0x8000;
    EXPECT_FALSE(*a == *b);
    *b = *a;
    b->patterns[6].steps[15][15].slide = 1;
    EXPECT_FALSE(*a == *b);
    *b = *a;
    b->patterns[0].laneDirection[3] = 2;
    EXPECT_FALSE(*a == *b);
    *b = *a;
    b->patterns[3].tracks[9].cvLink = 0;
    EXPECT_FALSE(*a == *b);
    *b = *a;
    EXPECT_TRUE(*a == *b);
}

TEST(HostControlBindingValue, DefaultIsUnbound)
{
    const HostControlBinding binding;
    // Module id 0 means no module: AddModule refuses that id, so it can't clash with a real one.
    EXPECT_EQ(binding.module, 0u);
    EXPECT_FALSE(binding.reserved);
    EXPECT_EQ(binding.value, 0.0f);
    EXPECT_EQ(binding.generation, 0u);
}

TEST(PerformanceParameterRule, QualifiesThreeHundredFortySevenCatalogParameters)
{
    std::size_t qualifying = 0;
    std::size_t total = 0;
    for (const ModuleSpec& spec : moduleCatalog())
        for (std::size_t i = 0; i < spec.parameters.size(); ++i)
        {
            ++total;
            qualifying += performanceParameter(spec.type, i) ? 1 : 0;
        }
    // The total is checked beside the qualifying count to tell two changes apart: a new catalog
    // parameter moves the total, while a changed rule moves only the second number.
    EXPECT_EQ(total, 848u);
    EXPECT_EQ(qualifying, 347u);
}

// One row of the rule table. The type is kept as its catalog number and cast when the rule is
// called.
struct RuleCase
{
    int type;
    std::size_t index;
    bool qualifies;
};

TEST(PerformanceParameterRule, FollowsTheTypeRulesAndIdTables)
{
    // Several rows sit on both sides of a limit, such as 13 and 14 for type 91 or 9 and 10 for
    // type 96. Indexes past a type's parameters are asked for too and must give false.
    const RuleCase cases[] = {
        { 1, 0, true },    // MORVA VCO coarse
        { 1, 4, true },    // level
        { 1, 5, false },   // past the parameter count
        { 0, 0, false },   // MIDI POLY CV voices: excluded
        { 2, 0, true },    // CASCADE VCF cutoff
        { 6, 4, true },    // CONTOUR curve
        { 10, 0, false },  // MULTIPLE has none
        { 96, 9, true },   // DRIFT ENSEMBLE: index rule only
        { 96, 10, false },
        { 95, 3, false },  // VELVET CHOIR voices
        { 95, 10, true },
        { 94, 9, false },  // CHROME CURRENT polarity
        { 94, 11, false },
        { 91, 13, true },  // ECHO ATLAS below 14
        { 91, 14, false },
        { 92, 10, true },
        { 92, 11, false }, // AETHER VAULT freeze
        { 93, 11, true },
        { 93, 12, false }, // TRIAD FURNACE style
        { 90, 32, false },
    };
    for (const RuleCase& c : cases)
        EXPECT_EQ(performanceParameter(static_cast<ModuleType>(c.type), c.index), c.qualifies)
            << "type " << c.type << " parameter " << c.index;
}

TEST(PerformanceParameterRule, PrefixesExcludeIdsOutsideTheTables)
{
    for (const ModuleSpec& spec : moduleCatalog())
        for (std::size_t i = 0; i < spec.parameters.size(); ++i)
        {
            const std::string_view id = spec.parameters[i].id;
            const int type = static_cast<int>(spec.type);
            // Types from 91 up are left out: the table above shows them going by index limits and
            // single exclusions, so an id's prefix settles nothing there.
            if (type >= 91)
                continue;
            // This holds in one direction: an id with such a prefix must not qualify, but an id
            // without one may still be excluded for another reason.
            if (id.starts_with("gate") || id.starts_with("step") || id.starts_with("mute"))
            {
                EXPECT_FALSE(performanceParameter(spec.type, i)) << spec.name << " " << id;
            }
        }
}

} // namespace
} // namespace kelto::morva
