// PATCH DOCTOR and LEARN: the timer tick's live work, CHECK NOW, AUTO PATCH and the lessons.
#include "workshop/PatchWorkshopPanel.h"

#include "plugin/MorvaProcessor.h"

#include <algorithm>

namespace kelto::morva
{

void PatchWorkshopPanel::timerCallback()
{
    if (!isShowing())
        return;
    tick();
}

// Refreshes first, then does the live work of the current page alone, so no diagnosis runs while
// another page is open.
void PatchWorkshopPanel::tick()
{
    refresh(false);
    if (currentPage == patchDoctorPage)
    {
        // The list repaints only when a finding or a live reading it shows changed.
        auto fresh = diagnosePatch(patch, engineProbe());
        if (fresh != findings)
        {
            findings = std::move(fresh);
            workshopList.updateContent();
            workshopList.repaint();
        }
    }
    else if (currentPage == learnPage && !lessons.empty())
    {
        // The clamp keeps the index inside the list even if currentLesson no longer fits it.
        const auto& shown = lessons[static_cast<std::size_t>(std::clamp(currentLesson, 0, static_cast<int>(lessons.size()) - 1))];
        liveLabel.setText(juce::String(liveLessonLine(patch, shown, engineProbe())), juce::dontSendNotification);
    }
}

void PatchWorkshopPanel::lesson(int index)
{
    if (lessons.empty())
        return;
    const int count = static_cast<int>(lessons.size());
    // With 5 lessons, -3 becomes 0 and 9 becomes 4; the clamped index is the one stored.
    const int position = index < 0 ? 0 : std::min(index, count - 1);
    currentLesson = position;
    const auto& shown = lessons[static_cast<std::size_t>(position)];
    lessonText.setText(juce::String(lessonDisplayText(shown, static_cast<std::size_t>(position), lessons.size())),
                       juce::dontSendNotification);
    // With a single lesson both buttons are disabled.
    previousLessonButton.setEnabled(position > 0);
    nextLessonButton.setEnabled(position + 1 < count);
    if (onHighlight)
        onHighlight(shown.modules, shown.cables);
}

void PatchWorkshopPanel::checkNow() { refresh(true); }

void PatchWorkshopPanel::autoPatchNow()
{
    // The refresh, the callback and the status follow whatever autoPatch returned. The status is
    // set last, so text set during the refresh or the callback cannot replace the result's
    // message.
    const PatchAssistanceResult result = processor.autoPatch();
    refresh(true);
    if (onPatchChanged)
        onPatchChanged(false);
    setStatus(juce::String(result.message));
}

} // namespace kelto::morva
