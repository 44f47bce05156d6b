// A real processor and its editor, with a rack installed as a test lays it out and no history.
#pragma once

#include "editor/MorvaEditor.h"
#include "plugin/MorvaProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kelto::morva::test
{

class EditorOnRack : public ::testing::Test
{
protected:
    // No view preferences file: every test starts from the defaults and writes none.
    void SetUp() override { editor = std::make_unique<MorvaEditor>(processor, juce::File()); }
    void TearDown() override { editor.reset(); }

    // A full replacement with no undo or redo step left; modules added later get ids from 100.
    void install(int columns, int rows, std::vector<ModulePlacement> modules)
    {
        PatchSnapshot patch;
        patch.columns = columns;
        patch.rows = rows;
        patch.modules = std::move(modules);
        patch.nextModuleId = 100;
        processor.applyPatchSnapshot(std::move(patch), GraphUpdateKind::fullReplacement, false);
        processor.undoHistory.clear();
        processor.redoHistory.clear();
        editor->rackCanvas.refreshFromModel();
    }

    MorvaProcessor processor;
    std::unique_ptr<MorvaEditor> editor;
};

} // namespace kelto::morva::test
