// morva-example-patches <folder>: writes the example patches into folder (the repository's
// examples/). Exit status 0 on success, 1 on a failure, which it prints.
#include "tools/examplepatches/ExamplePatchFiles.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: morva-example-patches <folder>\n";
        return 1;
    }
    try
    {
        const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
        const juce::String error = kelto::morva::examples::writeExamplePatches(folder);
        if (error.isEmpty())
            return 0;
        std::cerr << error << "\n";
    }
    catch (const std::exception& failure)
    {
        std::cerr << failure.what() << "\n";
    }
    return 1;
}
