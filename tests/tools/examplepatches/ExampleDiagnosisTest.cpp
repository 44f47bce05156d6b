// The patch doctor finds nothing blocking in any example: each sounds as it is wired; and no input of
// an example hears one voice of many.
#include "tools/examplepatches/ExamplePatches.h"
#include "workshop/assistance/PatchDiagnosis.h"

#include <gtest/gtest.h>

#include <string>

using namespace kelto::morva;
using namespace kelto::morva::examples;

TEST(ExampleDiagnosis, NoExampleHasABlockingFinding)
{
    for (const ExamplePatch& example : examplePatches())
        for (const PatchDiagnostic& finding : diagnosePatch(example.patch, {}))
            EXPECT_FALSE(finding.blocking) << example.fileName << ": " << finding.title << " - " << finding.detail;
}

TEST(ExampleDiagnosis, NoExampleFeedsVoicesIntoAnInputThatHearsOne)
{
    for (const ExamplePatch& example : examplePatches())
        for (const PatchDiagnostic& finding : diagnosePatch(example.patch, {}))
            EXPECT_NE(finding.title, "Input hears one voice") << example.fileName << ": " << finding.detail;
}
