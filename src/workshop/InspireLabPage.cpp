// INSPIRE LAB: the seed field, NEW PATCH and the six partial variations.
#include "workshop/PatchWorkshopPanel.h"

#include "plugin/MorvaProcessor.h"
#include "workshop/assistance/InspirationPlanner.h"
#include "workshop/LabVariation.h"

namespace kelto::morva
{
namespace
{
// Plans on the current patch and applies a changed result as one project edit that undoes to before.
template <typename Plan>
PatchAssistanceResult planAsEdit(MorvaProcessor& processor, GraphUpdateKind kind, Plan plan)
{
    // The history snapshot is taken before the plan runs and before anything is applied, so undo
    // returns to the state in front of the edit.
    PatchSnapshot before = processor.projectHistorySnapshot();
    const PatchSnapshot current = processor.patchSnapshot();
    PatchAssistanceResult result = plan(current);
    // A refused or empty plan leaves both the patch and the undo history as they were, so no undo
    // step appears that would do nothing.
    if (result.changed)
    {
        processor.rememberProjectEdit(std::move(before));
        processor.applyPatchSnapshot(result.patch, kind, false);
    }
    return result;
}
} // namespace

// Blank text draws a new random seed; other text is parsed as hexadecimal. Text without a
// hexadecimal digit, such as "xyz", therefore gives 0 and not a random seed.
std::uint64_t PatchWorkshopPanel::seed()
{
    const auto text = seedEditor.getText().trim();
    if (text.isEmpty())
    {
        auto& random = juce::Random::getSystemRandom();
        // Both halves are made unsigned before they are joined. A negative low half widened as a
        // signed value would fill the upper 32 bits with ones and wipe out the high half.
        const auto high = static_cast<std::uint32_t>(random.nextInt());
        const auto low = static_cast<std::uint32_t>(random.nextInt());
        return (static_cast<std::uint64_t>(high) << 32) | low;
    }
    return labSeedFromText(text.toStdString());
}

void PatchWorkshopPanel::newPatch()
{
    InspireOptions options;
    // Combo box ids start at 1 because JUCE reserves 0 for no selection, so an empty box yields -1
    // here.
    options.goal = inspireGoal.getSelectedId() - 1;
    options.selfPlaying = inspireMode.getSelectedId() == 1;
    options.complexity = inspireComplexity.getSelectedId() - 1;
    const std::uint64_t value = seed();
    const auto result = planAsEdit(processor, GraphUpdateKind::fullReplacement, [&](const PatchSnapshot& current) {
        return planInspiration(current, options, value);
    });
    refresh(true);
    if (onPatchChanged)
        onPatchChanged(result.changed);
    setStatus(juce::String(result.message));
}

void PatchWorkshopPanel::labVariation(int kind)
{
    const std::uint64_t value = seed();
    const auto result = planAsEdit(processor, GraphUpdateKind::edit, [&](const PatchSnapshot& current) {
        return planLabVariation(current, kind, value);
    });
    refresh(true);
    if (onPatchChanged)
        onPatchChanged(false);
    setStatus(juce::String(result.message));
}

} // namespace kelto::morva
