/*
 * Checks the patch profile of every module type against the module catalogue: a port id that a
 * profile names must exist in the right direction, and a manual type must name none. The tests
 * walk the type numbers from 0 to moduleTypeCount - 1, take each profile and read its port members
 * through the portFields table. Exact texts, type numbers and role totals are then pinned for
 * chosen types, so a change to the catalogue or its order shows up here. The tests share only
 * constants and can run in any order.
 */
#include "workshop/assistance/ModulePatchProfiles.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>

namespace kelto::morva
{
namespace
{

// The pointer to member lets one loop read the same port from any profile, as
// profile.*field.member, and the direction says on which side its id must be looked up.
struct Field
{
    const char* name;
    std::string_view ModulePatchProfile::* member;
    std::uint8_t direction;
};

// A port member that is not listed here is skipped by every loop below. The size is written out:
// with fewer entries than 12 the rest would hold null member pointers, which must not be followed.
constexpr std::array<Field, 12> portFields { {
    { "audioInLeft", &ModulePatchProfile::audioInLeft, portDirectionInput },
    { "audioInRight", &ModulePatchProfile::audioInRight, portDirectionInput },
    { "audioOutLeft", &ModulePatchProfile::audioOutLeft, portDirectionOutput },
    { "audioOutRight", &ModulePatchProfile::audioOutRight, portDirectionOutput },
    { "audioOutMono", &ModulePatchProfile::audioOutMono, portDirectionOutput },
    { "pitchIn", &ModulePatchProfile::pitchIn, portDirectionInput },
    { "pitchOut", &ModulePatchProfile::pitchOut, portDirectionOutput },
    { "gateIn", &ModulePatchProfile::gateIn, portDirectionInput },
    { "gateOut", &ModulePatchProfile::gateOut, portDirectionOutput },
    { "levelCvIn", &ModulePatchProfile::levelCvIn, portDirectionInput },
    { "modulationCvIn", &ModulePatchProfile::modulationCvIn, portDirectionInput },
    { "modulationOut", &ModulePatchProfile::modulationOut, portDirectionOutput },
} };

// Resolves each id and then looks the result up in the module spec without the resolver, so an
// index that belongs to another port fails too.
TEST(ModulePatchProfiles, EveryNamedPortResolvesInItsDirection)
{
    for (std::size_t t = 0; t < moduleTypeCount; ++t)
    {
        const auto type = static_cast<ModuleType>(t);
        const auto profile = modulePatchProfile(type);
        for (const auto& field : portFields)
        {
            const auto id = profile.*field.member;
            // An empty id means the profile names no port for this purpose, so there is nothing to
            // resolve.
            if (id.empty())
                continue;
            const auto index = resolveProfilePort(type, id, field.direction);
            // Stops the test here, since noProfilePort is no index that could be searched for
            // below.
            ASSERT_NE(index, noProfilePort) << moduleSpec(type).name << " " << field.name << " " << id;
            bool found = false;
            for (const auto& port : moduleSpec(type).ports)
                found = found || (port.direction == field.direction && port.index == index && port.id == id);
            EXPECT_TRUE(found) << moduleSpec(type).name << " " << field.name;
        }
    }
}

// Comparing two bools checks both ways: a manual type missing from the list fails, and so does a
// listed type that has another role or no note.
TEST(ModulePatchProfiles, ManualTypesNameNoPortAndCarryANote)
{
    // These are positions in ModuleType, so a type inserted in the middle of the enum shifts every
    // later number. The 28 entries agree with the first count in RoleCountsMatchTheVoiceTemplate.
    constexpr std::array<int, 28> manualTypes { 9,  10, 16, 19, 20, 22, 23, 28, 29, 31, 32, 34, 35, 37,
                                                38, 41, 43, 51, 52, 55, 58, 59, 68, 69, 74, 75, 89, 97 };
    for (std::size_t t = 0; t < moduleTypeCount; ++t)
    {
        const auto profile = modulePatchProfile(static_cast<ModuleType>(t));
        const bool manual = std::find(manualTypes.begin(), manualTypes.end(), static_cast<int>(t)) != manualTypes.end();
        EXPECT_EQ(profile.role == PatchRole::manual, manual) << t;
        EXPECT_EQ(!profile.manualNote.empty(), manual) << t;
        if (!manual)
            continue;
        for (const auto& field : portFields)
            EXPECT_TRUE((profile.*field.member).empty()) << t << " " << field.name;
    }
    EXPECT_EQ(modulePatchProfile(ModuleType::clockwork).manualNote,
              "Clock routing is left explicit so external clocking cannot stop a working sequence.");
    EXPECT_EQ(modulePatchProfile(ModuleType::memoryTerrace).manualNote, "Memory needs separate writing and reading timing.");
    EXPECT_EQ(modulePatchProfile(ModuleType::multiple).manualNote,
              "Splitters are optional: outputs already support cable fan-out.");
}

TEST(ModulePatchProfiles, NumbersOutsideTheCatalogAreUnknownManualModules)
{
    // moduleTypeCount is the first number past the end, where a bounds check that is off by one
    // would show.
    for (const int t : { static_cast<int>(moduleTypeCount), 200, 255 })
    {
        const auto profile = modulePatchProfile(static_cast<ModuleType>(t));
        EXPECT_EQ(profile.role, PatchRole::manual);
        EXPECT_EQ(profile.manualNote, "Unknown module: connect it manually.");
        for (const auto& field : portFields)
            EXPECT_TRUE((profile.*field.member).empty());
        // Other types do have a "pitch" output, PITCH COMPASS's profile among them, so the lookup
        // must fail because of the type and not because of the id.
        EXPECT_EQ(resolveProfilePort(static_cast<ModuleType>(t), "pitch", portDirectionOutput), noProfilePort);
    }
}

// An id is unique only within one direction. The VCA's "audio" names input 0 and also output 0, so
// the caller has to pass the direction.
TEST(ModulePatchProfiles, SharedIdsResolveByDirection)
{
    const auto vca = modulePatchProfile(ModuleType::vca);
    EXPECT_EQ(vca.audioInLeft, "audio");
    EXPECT_EQ(vca.audioOutLeft, "audio");
    EXPECT_EQ(resolveProfilePort(ModuleType::vca, vca.audioInLeft, portDirectionInput), 0u);
    EXPECT_EQ(resolveProfilePort(ModuleType::vca, vca.audioOutLeft, portDirectionOutput), 0u);

    const auto compass = modulePatchProfile(ModuleType::pitchCompass);
    EXPECT_EQ(compass.pitchIn, "pitch");
    EXPECT_EQ(compass.pitchOut, "pitch");
    EXPECT_NE(resolveProfilePort(ModuleType::pitchCompass, "pitch", portDirectionInput), noProfilePort);
    EXPECT_NE(resolveProfilePort(ModuleType::pitchCompass, "pitch", portDirectionOutput), noProfilePort);

    // The id must match in full and on the asked side: empty, a cut-off "pitc", and "saw", which
    // is an output of the VCO, all fail as inputs.
    EXPECT_EQ(resolveProfilePort(ModuleType::vco, "", portDirectionInput), noProfilePort);
    EXPECT_EQ(resolveProfilePort(ModuleType::vco, "pitc", portDirectionInput), noProfilePort);
    EXPECT_EQ(resolveProfilePort(ModuleType::vco, "saw", portDirectionInput), noProfilePort);
}

TEST(ModulePatchProfiles, RolesAndPortsOfTheNotableTypes)
{
    EXPECT_TRUE(modulePatchProfile(ModuleType::hitConstellation).pitchIn.empty());
    EXPECT_EQ(modulePatchProfile(ModuleType::hitConstellation).gateIn, "trigger1");
    for (const auto type : { ModuleType::clipCell, ModuleType::sliceHarbor })
    {
        EXPECT_EQ(modulePatchProfile(type).pitchIn, "pitch");
        EXPECT_EQ(modulePatchProfile(type).gateIn, "trigger");
        EXPECT_EQ(modulePatchProfile(type).role, PatchRole::samplePlayer);
    }
    const auto carousel = modulePatchProfile(ModuleType::voltageCarousel);
    EXPECT_EQ(carousel.pitchOut, "cv");
    // Checks that the port used as pitch output carries SignalKind::cv. That the id resolves at
    // all is covered by EveryNamedPortResolvesInItsDirection.
    const auto cvPort = resolveProfilePort(ModuleType::voltageCarousel, "cv", portDirectionOutput);
    for (const auto& port : moduleSpec(ModuleType::voltageCarousel).ports)
    {
        if (port.direction == portDirectionOutput && port.index == cvPort)
        {
            EXPECT_EQ(port.kind, SignalKind::cv);
        }
    }

    EXPECT_EQ(modulePatchProfile(ModuleType::stageMix).role, PatchRole::effect);
    EXPECT_EQ(modulePatchProfile(ModuleType::hostInlet).role, PatchRole::soundSource);
    EXPECT_EQ(modulePatchProfile(ModuleType::vectorFold).role, PatchRole::manual);

    // Collected in type order, so comparing the whole vector also proves that no other type names
    // a mono output.
    std::vector<std::pair<int, std::string_view>> monos;
    for (std::size_t t = 0; t < moduleTypeCount; ++t)
        if (const auto mono = modulePatchProfile(static_cast<ModuleType>(t)).audioOutMono; !mono.empty())
            monos.emplace_back(static_cast<int>(t), mono);
    const std::vector<std::pair<int, std::string_view>> expected { { 53, "midOutput" }, { 60, "mono" }, { 67, "mid" } };
    EXPECT_EQ(monos, expected);
}

TEST(ModulePatchProfiles, RoleCountsMatchTheVoiceTemplate)
{
    // Indexed by the number of the PatchRole, so a new role needs a wider array here and in the
    // expected counts; a role numbered 14 would write past the end.
    std::array<int, 14> counts {};
    for (std::size_t t = 0; t < moduleTypeCount; ++t)
        ++counts[static_cast<std::size_t>(modulePatchProfile(static_cast<ModuleType>(t)).role)];
    // manual, midi, sound, sample, filter, amp, mixer, effect, envelope, lfo, sequencer, pitch, follower, output
    const std::array<int, 14> expected { 28, 2, 18, 3, 7, 3, 3, 17, 6, 3, 3, 3, 1, 1 };
    // The expected counts add up to 98, so adding a module type breaks this test until the count
    // of its role is raised.
    EXPECT_EQ(counts, expected);
}

} // namespace
} // namespace kelto::morva
