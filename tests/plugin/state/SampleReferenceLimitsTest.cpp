// Saved sample references past their byte limits: names are cut between UTF-8 characters,
// a location too long to keep is not cut (it would name another file) but empties the reference.
#include "plugin/patch/PatchModel.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <string>

namespace kelto::morva
{

TEST(SampleReferenceLimits, NamesAreCutBetweenCharactersAndOverlongLocationsEmptyTheReference)
{
    const std::string e = "\xc3\xa9";              // 2 bytes
    const std::string euro = "\xe2\x82\xac";       // 3 bytes
    const std::string smile = "\xf0\x9f\x98\x80";  // 4 bytes
    struct Case
    {
        std::string name;
        std::size_t kept;
    } names[] = {
        { std::string(512, 'n'), 512 },
        { std::string(513, 'n'), 512 },
        { std::string(511, 'n') + e, 511 },
        { std::string(510, 'n') + euro + "tail", 510 },
        { std::string(509, 'n') + smile, 509 },
        { std::string(511, 'n') + smile, 511 },
        { std::string(508, 'n') + smile + "x", 512 },
        { std::string(600, '\x80'), 512 }, // not UTF-8: the byte limit alone
    };
    for (const Case& c : names)
    {
        SampleAssetReference r;
        r.location = "/samples/kick.wav";
        r.name = c.name;
        const SampleAssetReference n = normaliseSampleAssetReference(r);
        EXPECT_EQ(n.name, c.name.substr(0, c.kept)) << c.name.size();
        if (c.name[0] == 'n')
        {
            EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(n.name.data(), static_cast<int>(n.name.size())));
        }
    }

    struct Location
    {
        std::string location;
        bool kept;
    } locations[] = {
        { "/" + std::string(4095, 'p'), true },
        { "/" + std::string(4096, 'p'), false },
        { "dir\\" + std::string(4093, 'p'), false },
    };
    for (const Location& c : locations)
    {
        SampleAssetReference r;
        r.location = c.location;
        r.name = "kick";
        r.hash = std::string(64, 'a');
        r.channels = 2;
        const SampleAssetReference n = normaliseSampleAssetReference(r);
        if (c.kept)
            EXPECT_EQ(n.location, c.location);
        else
            EXPECT_EQ(n, SampleAssetReference {}) << c.location.size();
    }
}

} // namespace kelto::morva
