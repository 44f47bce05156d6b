// The WORKSHOP subtree: what is written, the reading rules and limits, and the round trip.
#include "StateFixtures.h"

#include "plugin/WorkshopStateTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelto::morva
{
namespace
{
// Sets version 1 first, since a node with any other version is ignored; the given properties can
// still overwrite it.
juce::ValueTree workshopNode(std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    juce::ValueTree n("WORKSHOP");
    n.setProperty("version", 1, nullptr);
    for (const auto& [name, value] : properties)
        n.setProperty(name, value, nullptr);
    return n;
}

juce::ValueTree child(const char* type, std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    juce::ValueTree n(type);
    for (const auto& [name, value] : properties)
        n.setProperty(name, value, nullptr);
    return n;
}

// Leaves out low, high and curve, so the tests also see their defaults.
juce::ValueTree target(int type, int parameter)
{
    return child("TARGET", { { "module", 5 }, { "type", type }, { "parameter", parameter } });
}

// Starts from a default state, so whatever readWorkshop leaves alone shows up as a default.
PatchWorkshopState readNode(const juce::ValueTree& node)
{
    PatchWorkshopState w;
    readWorkshop(node, w);
    return w;
}

// Returns an invalid tree when nothing was written. The node stays usable after the local root is
// gone because the handle shares ownership of its data.
juce::ValueTree written(const PatchWorkshopState& w)
{
    juce::ValueTree root("ROOT");
    writeWorkshop(root, w);
    return root.getChildWithName("WORKSHOP");
}

// Wraps both states in otherwise default snapshots, so samePatch can differ only by the workshop.
bool sameWorkshop(const PatchWorkshopState& a, const PatchWorkshopState& b)
{
    PatchSnapshot x, y;
    x.workshop = a;
    y.workshop = b;
    return state_test::samePatch(x, y);
}
} // namespace

TEST(WorkshopStateTree, DefaultWorkshopWritesNothingAndAnyChangedSettingIsKept)
{
    EXPECT_FALSE(written(PatchWorkshopState {}).isValid());

    // Settings a user would miss are written even without macros or scene values.
    PatchWorkshopState morph;
    morph.cv = 17;
    morph.port = 3;
    morph.depth = 0.5f;
    morph.scenes[1].name = "Intro";
    morph.scenes[1].macros[2] = 0.25f;
    const juce::ValueTree node = written(morph);
    ASSERT_TRUE(node.isValid());
    // Scene 1 is the only scene or macro that differs from its defaults, so it is the only child.
    EXPECT_EQ(node.getNumChildren(), 1);
    EXPECT_EQ(node.getChild(0).getType().toString(), "SCENE");
    EXPECT_TRUE(sameWorkshop(readNode(node), morph));

    PatchWorkshopState named;
    named.macros[3].name = "Only a name";
    const juce::ValueTree macro = written(named).getChild(0);
    EXPECT_EQ(macro.getType().toString(), "MACRO");
    // Just index and name: a macro with no targets is kept for its name.
    EXPECT_EQ(macro.getNumProperties(), 2);
    EXPECT_EQ(macro.getNumChildren(), 0);
}

TEST(WorkshopStateTree, WrongVersionIgnoresTheWholeNode)
{
    // The void var stands for a node with no version at all, which is treated like a wrong one.
    for (juce::var version : { juce::var(2), juce::var() })
    {
        juce::ValueTree n = workshopNode({ { "a", 2 }, { "enabled", true } });
        if (version.isVoid())
            n.removeProperty("version", nullptr);
        else
            n.setProperty("version", version, nullptr);
        EXPECT_TRUE(sameWorkshop(readNode(n), PatchWorkshopState {}));
    }
}

TEST(WorkshopStateTree, ScalarsAreClampedAndDefaulted)
{
    // a is clamped to 3 and port to 255, while b and depth are absent and take their defaults of
    // 1.
    const PatchWorkshopState w = readNode(workshopNode({ { "a", 9 }, { "port", 300 }, { "cv", static_cast<juce::int64>(4000000000ll) } }));
    EXPECT_EQ(w.a, 3);
    EXPECT_EQ(w.b, 1);
    EXPECT_EQ(w.depth, 1.0f);
    EXPECT_EQ(w.port, 255);
    EXPECT_EQ(w.cv, 4000000000u);
    EXPECT_EQ(readNode(workshopNode({ { "port", -5 }, { "cv", -1 } })).port, 0);
    // cv is not clamped but keeps its low 32 bits, so -1 becomes 4294967295.
    EXPECT_EQ(readNode(workshopNode({ { "cv", -1 } })).cv, 4294967295u);
    EXPECT_EQ(readNode(workshopNode({ { "a", "2" } })).a, 2);
}

TEST(WorkshopStateTree, ChildrenFollowTheirIndexLimitsAndFirstWins)
{
    juce::ValueTree n = workshopNode({});
    juce::ValueTree first = child("MACRO", { { "index", 3 }, { "name", juce::String::repeatedString("m", 60) } });
    // Ten valid targets with parameters 0 to 9, two more than a macro holds.
    for (int i = 0; i < 10; ++i)
        first.addChild(target(i % 2 == 0 ? 12 : 12, i), -1, nullptr);
    // These three bad targets go in at the front: a type past the end, parameter 32, and no module
    // or type. If they used up places in the limit of eight, the last kept parameter would be 4
    // instead of 7.
    first.addChild(target(static_cast<int>(moduleTypeCount), 0), 0, nullptr);
    first.addChild(target(12, 32), 0, nullptr);
    first.addChild(child("TARGET", { { "parameter", 1 } }), 0, nullptr);
    n.addChild(first, -1, nullptr);
    juce::ValueTree second = child("MACRO", { { "index", 3 }, { "name", "second" } });
    second.addChild(target(12, 0), -1, nullptr);
    n.addChild(second, -1, nullptr);
    n.addChild(child("MACRO", { { "index", 8 }, { "name", "out of range" } }), -1, nullptr);
    // Ids run from 1 to 70 and the first 64 are kept, so the last one is 64.
    for (int i = 0; i < 70; ++i)
        n.addChild(child("LOCK", { { "id", i + 1 } }), -1, nullptr);
    juce::ValueTree scene = child("SCENE", { { "index", 1 }, { "macro5", 1.7 }, { "macro6", std::numeric_limits<double>::infinity() },
                                             { "macro7", -0.5 }, { "macro0", 0.25 } });
    scene.addChild(child("VALUE", { { "module", 5 }, { "type", 12 }, { "parameter", 2 }, { "raw", 0.7 } }), -1, nullptr);
    scene.addChild(child("VALUE", { { "module", 5 }, { "type", -1 }, { "parameter", 2 } }), -1, nullptr);
    n.addChild(scene, -1, nullptr);

    const PatchWorkshopState w = readNode(n);
    // The name is cut from 60 to 48 characters, and the second macro with index 3 changes neither
    // name nor targets.
    EXPECT_EQ(w.macros[3].name, std::string(48, 'm'));
    ASSERT_EQ(w.macros[3].targets.size(), 8u);
    EXPECT_EQ(w.macros[3].targets[0].parameter, 0);
    EXPECT_EQ(w.macros[3].targets[7].parameter, 7);
    EXPECT_EQ(w.macros[3].targets[0].high, 1.0f);
    EXPECT_EQ(w.macros[3].targets[0].curve, 1.0f);
    EXPECT_EQ(w.locks.size(), 64u);
    EXPECT_EQ(w.locks.back(), 64u);
    EXPECT_EQ(w.scenes[1].macros[5], 1.0f);
    // Infinity becomes 0, not the upper limit 1 that an ordinary large value such as 1.7 is
    // clamped to.
    EXPECT_EQ(w.scenes[1].macros[6], 0.0f);
    EXPECT_EQ(w.scenes[1].macros[7], 0.0f);
    EXPECT_EQ(w.scenes[1].macros[0], 0.25f);
    // The value with type -1 is dropped, leaving only the valid one.
    ASSERT_EQ(w.scenes[1].values.size(), 1u);
    EXPECT_EQ(w.scenes[1].values[0].raw, 0.7f);
}

TEST(WorkshopStateTree, NormalisedWorkshopSurvivesSaveAndLoad)
{
    const PatchWorkshopState w = state_test::everyNodeKindPatch().workshop;
    // Goes through the tree alone, without the byte stream, so a failure here points to
    // writeWorkshop or readWorkshop.
    const PatchWorkshopState back = readNode(written(w));
    EXPECT_TRUE(sameWorkshop(back, w));
    EXPECT_EQ(back.macros[1].targets[0].low, 0.125f);
    EXPECT_EQ(back.cv, 3999999999u);
    EXPECT_EQ(back.locks, w.locks);
}

} // namespace kelto::morva
