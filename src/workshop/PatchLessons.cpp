/*
 * Builds the four lessons from a patch copy and formats them as text. buildPatchLessons matches
 * cables to each row of the fixed table by signal kind and stores their ids in the lesson.
 * liveLessonLine later looks those ids up again in whatever patch it is given, so a lesson may be
 * older than the patch it is read against.
 */
#include "workshop/PatchLessons.h"

#include <juce_core/juce_core.h>

#include <algorithm>

namespace kelto::morva
{

// The row order is the lesson order, and the signal kind at the end of each row selects the cables
// that belong to it.
const std::array<WorkshopLessonRow, 4> workshopLessons { {
    { "Pitch: choose the note", "Pitch CV sets the oscillator frequency. One volt raises pitch by one octave.",
      "Play two notes an octave apart, or change one sequencer step.", SignalKind::pitch },
    { "Gate: start and stop the note", "A gate tells an envelope when a note is held. It is different from pitch and audio.",
      "Hold a MIDI key and watch GATE, then release it.", SignalKind::gate },
    { "Audio: follow the sound", "The sound travels from a source through processing to MAIN OUTPUT.",
      "Change filter cutoff and listen to the brightness.", SignalKind::audio },
    { "Modulation: add movement", "Control signals change loudness, timbre or another parameter over time.",
      "Change envelope decay, then LFO rate. Listen to each change separately.", SignalKind::cv },
} };

std::vector<PatchLesson> buildPatchLessons(const PatchSnapshot& patch)
{
    std::vector<PatchLesson> result;
    result.reserve(workshopLessons.size());
    for (const auto& row : workshopLessons)
    {
        PatchLesson lesson { std::string(row.title), std::string(row.explanation), std::string(row.tryThis), {}, {} };
        for (const auto& cable : patch.cables)
        {
            // A cable takes its kind from the output port it leaves, so the target's port plays no
            // part. If the source module cannot be found, the kind is unknown and the cable is
            // skipped.
            const ModulePlacement* source = patch.findModule(cable.source);
            if (source == nullptr)
                continue;
            for (const auto& port : moduleSpec(source->type).ports)
                if (port.direction == portDirectionOutput && port.index == cable.sourcePort && port.kind == row.kind)
                {
                    lesson.cables.push_back(cable.id);
                    lesson.modules.push_back(cable.source);
                    lesson.modules.push_back(cable.target);
                }
        }
        // std::unique removes only neighbouring duplicates, so the ids must be sorted first.
        // Cables 1 to 2 and 2 to 3 collect 1, 2, 2, 3, which becomes 1, 2, 3.
        std::sort(lesson.modules.begin(), lesson.modules.end());
        lesson.modules.erase(std::unique(lesson.modules.begin(), lesson.modules.end()), lesson.modules.end());
        if (lesson.cables.empty())
            lesson.explanation += lessonNoCablesSentence;
        result.push_back(std::move(lesson));
    }
    return result;
}

std::string lessonDisplayText(const PatchLesson& lesson, std::size_t position, std::size_t count)
{
    // The position counts from zero, so 0 of 4 is shown as "1 / 4".
    return std::to_string(position + 1) + " / " + std::to_string(count) + "    " + lesson.title + "\n\n" + lesson.explanation
           + "\n\nTRY THIS\n" + lesson.tryThis;
}

std::string liveLessonLine(const PatchSnapshot& patch, const PatchLesson& lesson, const PatchOutputProbe& probe)
{
    juce::String line("LIVE: ");
    if (lesson.cables.empty() || patch.cables.empty())
        return line.toStdString();
    // Two readings at most are shown. A cable id that has since left the patch still uses up one
    // of the two places and prints nothing; a third cable does not move up.
    const std::size_t shown = std::min<std::size_t>(lesson.cables.size(), 2);
    for (std::size_t k = 0; k < shown; ++k)
        for (const auto& cable : patch.cables)
        {
            if (cable.id != lesson.cables[k])
                continue;
            const ModulePlacement* source = patch.findModule(cable.source);
            if (source == nullptr)
                continue; // a cable whose source is not in the copy shows nothing
            // Without a probe the line still names the source module and prints a default reading.
            const OutputReading reading = probe ? probe(cable.source, cable.sourcePort) : OutputReading {};
            line << juce::String(std::string(moduleSpec(source->type).name)) << " "
                 << juce::String(static_cast<double>(reading.value), 2) << " V / " << static_cast<int>(reading.channels) << " ch   ";
        }
    return line.toStdString();
}

} // namespace kelto::morva
