// morva-module-reference FOLDER: writes FOLDER/modules.md and FOLDER/faces/*.png (the project's
// docs/ folder, see scripts/module-reference.sh). No display needed.
#include "tools/modulereference/files/ReferenceFiles.h"

#include <juce_events/juce_events.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fputs("Usage: morva-module-reference FOLDER\n", stderr);
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juceSystem;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(argv[1]));
    const auto error = kelto::morva::reference::writeModuleReference(folder);
    if (error.isNotEmpty())
    {
        std::fprintf(stderr, "%s\n", error.toRawUTF8());
        return 1;
    }
    return 0;
}
