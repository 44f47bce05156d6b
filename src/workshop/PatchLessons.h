// The LEARN lessons: four fixed lessons, each following the patch's cables of one signal kind, and
// the live reading line of a lesson. Pure functions over a patch copy; message thread.
#pragma once

#include "plugin/patch/PatchSnapshot.h"
#include "workshop/assistance/PatchDiagnosis.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelto::morva
{

struct PatchLesson
{
    std::string title;
    std::string explanation;
    std::string tryThis;
    std::vector<std::uint32_t> modules; // both ends of the lesson's cables, ascending, unique
    std::vector<std::uint32_t> cables;  // cables whose source port carries the lesson's kind, patch order
};

struct WorkshopLessonRow
{
    std::string_view title;
    std::string_view explanation;
    std::string_view tryThis;
    SignalKind kind;
};

extern const std::array<WorkshopLessonRow, 4> workshopLessons;

inline constexpr std::string_view lessonNoCablesSentence =
    " This rack currently has no cables of this kind; add them manually or try Auto Patch.";

// The four lessons for this patch.
std::vector<PatchLesson> buildPatchLessons(const PatchSnapshot& patch);

// "<n> / <count>    <title>\n\n<explanation>\n\nTRY THIS\n<exercise>".
std::string lessonDisplayText(const PatchLesson& lesson, std::size_t position, std::size_t count);

// "LIVE: " followed by the readings of the lesson's first two cable ids.
std::string liveLessonLine(const PatchSnapshot& patch, const PatchLesson& lesson, const PatchOutputProbe& probe);

} // namespace kelto::morva
