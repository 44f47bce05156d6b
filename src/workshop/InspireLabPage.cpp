// INSPIRE LAB: the seed field, NEW PATCH and the six partial variations.
#include "workshop/PatchWorkshopPanel.h"

#include "plugin/MorvaProcessor.h"
#include "plugin/patch/workshop/InspirationPlanner.h"
#include "workshop/LabVariation.h"

namespace kelto::morva
{

std::uint64_t PatchWorkshopPanel::seed()
{
    const auto text = seedEditor.getText().trim();
    if (text.isEmpty())
    {
        auto& random = juce::Random::getSystemRandom();
        const auto high = static_cast<std::uint32_t>(random.nextInt());
        const auto low = static_cast<std::uint32_t>(random.nextInt());
        return (static_cast<std::uint64_t>(high) << 32) | low;
    }
    return labSeedFromText(text.toStdString());
}

void PatchWorkshopPanel::newPatch()
{
    InspireOptions options;
    options.goal = inspireGoal.getSelectedId() - 1;
    options.selfPlaying = inspireMode.getSelectedId() == 1;
    options.complexity = inspireComplexity.getSelectedId() - 1;
    const std::uint64_t value = seed();
    PatchSnapshot before = processor.projectHistorySnapshot();
    const PatchSnapshot current = processor.patchSnapshot();
    PatchAssistanceResult result = planInspiration(current, options, value);
    if (result.changed)
    {
        processor.rememberProjectEdit(std::move(before));
        processor.applyPatchSnapshot(result.patch, GraphUpdateKind::fullReplacement, false);
    }
    refresh(true);
    if (onPatchChanged)
        onPatchChanged(result.changed);
    setStatus(juce::String(result.message));
}

void PatchWorkshopPanel::labVariation(int kind)
{
    const std::uint64_t value = seed();
    PatchSnapshot before = processor.projectHistorySnapshot();
    const PatchSnapshot current = processor.patchSnapshot();
    PatchAssistanceResult result = planLabVariation(current, kind, value);
    if (result.changed)
    {
        processor.rememberProjectEdit(std::move(before));
        processor.applyPatchSnapshot(result.patch, GraphUpdateKind::edit, false);
    }
    refresh(true);
    if (onPatchChanged)
        onPatchChanged(false);
    setStatus(juce::String(result.message));
}

} // namespace kelto::morva
