// The reference text: one section per type, in its family, with its picture, its notes and one
// table row per port and per parameter; ranges, defaults, units and scales as the catalog gives.
#include "engine/catalog/reference/ModuleNotes.h"
#include "engine/catalog/reference/ReferenceText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace kelto::morva;
using namespace kelto::morva::reference;

namespace
{
// The text from a type's anchor to the next anchor.
std::string sectionOf(const std::string& text, const ModuleSpec& spec)
{
    // The closing quote is part of the search text, so an id that is the beginning of another id
    // cannot match the longer one.
    const auto start = text.find("<a id=\"" + std::string(spec.id) + "\"></a>");
    if (start == std::string::npos)
        return {};
    // Searching from start + 1 skips the type's own anchor. For the last section find returns
    // npos, and npos - start is still larger than what remains, so substr stops at the end of the
    // text.
    return text.substr(start, text.find("<a id=", start + 1) - start);
}

// Advances by one character after a hit, so overlapping matches count: "aa" occurs twice in "aaa".
std::size_t countOf(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}
} // namespace

// Cuts each type's section out of the generated text and checks it against the catalog entry, so a
// new module type is covered without touching this test.
TEST(ReferenceText, EveryTypeHasItsSectionPictureNotesAndOneRowPerPortAndParameter)
{
    const std::string text = moduleReferenceMarkdown();
    for (const auto& spec : moduleCatalog())
    {
        SCOPED_TRACE(std::string(spec.id));
        const std::string section = sectionOf(text, spec);
        ASSERT_FALSE(section.empty());
        EXPECT_NE(section.find("### " + std::string(spec.name) + "\n"), std::string::npos);
        EXPECT_NE(section.find("](" + facePicturePath(spec.type) + ")"), std::string::npos);
        EXPECT_NE(section.find(std::string(spec.category) + ", " + std::to_string(spec.widthHp) + " HP"), std::string::npos);
        EXPECT_NE(section.find(moduleNotes(spec.type)), std::string::npos);
        // The direction cell with its separators marks a port row. Comparing counts rather than
        // mere presence catches both a missing row and a repeated one.
        EXPECT_EQ(countOf(section, " | in | "), static_cast<std::size_t>(std::count_if(
                      spec.ports.begin(), spec.ports.end(), [](const PortSpec& p) { return p.direction == portDirectionInput; })));
        EXPECT_EQ(countOf(section, " | out | "), static_cast<std::size_t>(std::count_if(
                      spec.ports.begin(), spec.ports.end(), [](const PortSpec& p) { return p.direction == portDirectionOutput; })));
        // Parameter rows are recognised by their last cell, the scale, together with the line end.
        // Adding the two counts gives one row per parameter whatever its scale.
        EXPECT_EQ(countOf(section, " | linear |\n") + countOf(section, " | log |\n"), spec.parameters.size());
        // The section sits under its family's heading.
        const auto family = text.rfind("\n## ", text.find(section));
        // rfind walks back from the section to the nearest level-two heading; "\n### " does not
        // match because a third # stands where the space should be. The + 4 skips "\n## ", and
        // only the category's length is compared, so the heading may continue after it.
        EXPECT_EQ(text.compare(family + 4, spec.category.size(), spec.category), 0);
        // Contents link to it.
        std::string link = "[";
        link.append(spec.name).append("](#").append(spec.id).append(")");
        EXPECT_NE(text.find(link), std::string::npos);
    }
}

TEST(ReferenceText, NotesAreOneOrTwoSentencesPerType)
{
    for (const auto& spec : moduleCatalog())
    {
        const std::string notes(moduleNotes(spec.type));
        // The added space lets the final full stop match as well: "One. Two." becomes "One. Two. "
        // and gives 2. A decimal point as in "0.5" is not counted, since no space follows it.
        const std::size_t sentences = countOf(notes + " ", ". ");
        EXPECT_TRUE(sentences == 1 || sentences == 2) << spec.id << ": " << notes;
        EXPECT_EQ(notes.back(), '.') << spec.id;
    }
}

// Compares complete rows as literal text, down to the en dash in ranges and the line end, so a
// change in number formatting or column order shows up here. A value without a unit, as in VEL
// CURVE, has no trailing space.
TEST(ReferenceText, RowsShowRangeWithUnitDefaultScaleAndChannels)
{
    const std::string text = moduleReferenceMarkdown();
    const struct
    {
        ModuleType type;
        const char* row;
    } cases[] = {
        { ModuleType::vco, "| COARSE | -48–48 st | 0 st | linear |\n" },
        { ModuleType::vcf, "| CUTOFF | 20–20000 Hz | 1800 Hz | log |\n" },
        { ModuleType::keybedBridge, "| VEL CURVE | 0.25–4 | 1 | log |\n" },
        { ModuleType::vco, "| V/OCT | in | PITCH | poly |\n" },
        { ModuleType::vcf, "| RES CV | in | CV | mono |\n" },
        { ModuleType::audioOutput, "| LEFT | in | AUDIO | poly (mixed down) |\n" },
        { ModuleType::midiCv, "| GATE | out | GATE | VOICES knob |\n" },
        { ModuleType::multiple, "No parameters.\n" },
        { ModuleType::midiCv, "| V/OCT | out | PITCH | VOICES knob |\n" },
    };
    // Searching within the type's own section matters, because the same row could also occur under
    // another module.
    for (const auto& c : cases)
        EXPECT_NE(sectionOf(text, moduleSpec(c.type)).find(c.row), std::string::npos) << c.row;
}
