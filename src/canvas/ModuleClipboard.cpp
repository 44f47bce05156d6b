// The canvas's one-module clipboard and the copy, paste, duplicate and disconnect-all actions of
// the module menu. Pasting goes through MorvaProcessor::pasteModuleCopy, which records its own
// undo step. Message thread only.
#include "canvas/RackCanvas.h"

#include "plugin/MorvaProcessor.h"

namespace kelto::morva
{

namespace
{
// The cables are copied by value, so the list stays valid after the module and its cables are
// removed, as a cut does.
std::vector<CablePlacement> cablesOf(const PatchSnapshot& patch, std::uint32_t moduleId)
{
    std::vector<CablePlacement> cables;
    for (const auto& cable : patch.cables)
        if (cable.source == moduleId || cable.target == moduleId)
            cables.push_back(cable);
    return cables;
}

// Leaves one free column: a module at 10 that is 8 wide gives 19.
int columnRightOf(const ModulePlacement& module) { return module.xHp + moduleSpec(module.type).widthHp + 1; }
} // namespace

bool RackCanvas::copyModuleToClipboard(std::uint32_t moduleId, bool withCables)
{
    const auto snapshot = processor.patchSnapshot();
    const auto* module = snapshot.findModule(moduleId);
    // An unknown module leaves the earlier clipboard content alone.
    if (module == nullptr)
        return false;
    clipboard = ModuleClipboard { *module, withCables ? cablesOf(snapshot, moduleId) : std::vector<CablePlacement> {},
                                  withCables };
    return true;
}

void RackCanvas::pasteModuleClipboardAfter(std::uint32_t anchorModuleId)
{
    if (!clipboard)
        return;
    const auto snapshot = processor.patchSnapshot();
    const auto* anchor = snapshot.findModule(anchorModuleId);
    if (anchor == nullptr)
        return;
    // The clipboard is not emptied, so it can be pasted again, each time to the right of the given
    // anchor and in its row.
    if (processor.pasteModuleCopy(clipboard->module, clipboard->cables, columnRightOf(*anchor), anchor->row,
                                  clipboard->withCables))
        refreshFromModel();
}

void RackCanvas::duplicateModule(std::uint32_t moduleId, bool withCables)
{
    const auto snapshot = processor.patchSnapshot();
    const auto* module = snapshot.findModule(moduleId);
    if (module == nullptr)
        return;
    // Goes straight from the snapshot to the paste, so the clipboard keeps what it held.
    const auto cables = withCables ? cablesOf(snapshot, moduleId) : std::vector<CablePlacement> {};
    if (processor.pasteModuleCopy(*module, cables, columnRightOf(*module), module->row, withCables))
        refreshFromModel();
}

void RackCanvas::disconnectModuleCables(std::uint32_t moduleId)
{
    const auto cables = cablesOf(processor.patchSnapshot(), moduleId);
    // Without cables nothing is recorded in the history.
    if (cables.empty())
        return;
    processor.rememberProjectEdit(processor.projectHistorySnapshot());
    bool removed = false;
    // disconnect stands left of the || so that it runs for each cable; the other way round, the
    // first success would skip the rest.
    for (const auto& cable : cables)
        removed = processor.disconnect(cable.id) || removed;
    if (removed)
        refreshFromModel();
}

} // namespace kelto::morva
