/*
 * Sorts a patch into one of three ways of being sounded, from its guide flag and its module types,
 * and supplies the wording for each.
 */
#include "plugin/patch/PatchPlay.h"

#include <algorithm>

namespace kelto::morva
{

PatchPlay patchPlay(const PatchSnapshot& patch) noexcept
{
    if (patch.guide.selfPlaying)
        return PatchPlay::byItself;
    const bool hearsInput = std::any_of(patch.modules.begin(), patch.modules.end(),
                                        [](const ModulePlacement& m) { return m.type == ModuleType::hostInlet; });
    return hearsInput ? PatchPlay::fromAudioInput : PatchPlay::fromNotes;
}

std::string_view patchPlayText(PatchPlay play) noexcept
{
    switch (play)
    {
    case PatchPlay::byItself: return "plays by itself";
    case PatchPlay::fromNotes: return "play keys";
    case PatchPlay::fromAudioInput: return "feed audio in";
    }
    // Reached only by a value outside the enumeration; the text is then empty.
    return {};
}

} // namespace kelto::morva
