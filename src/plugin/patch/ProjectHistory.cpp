/*
 * Replaces each sequencer bank a snapshot shares with a copy of its own.
 */
#include "plugin/patch/ProjectHistory.h"

#include <memory>

namespace kelto::morva
{

void detachSequencerBanks(PatchSnapshot& snapshot)
{
    for (ModulePlacement& m : snapshot.modules)
    {
        if (!m.sequencer)
            continue;
        auto copy = std::make_shared<SequencerBank>(*m.sequencer);
        // Cleared before the assignment, since the module holds its bank as const.
        copy->fillMask = 0;
        m.sequencer = std::move(copy);
    }
}

} // namespace kelto::morva
