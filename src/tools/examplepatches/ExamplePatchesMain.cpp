// morva-example-patches [--text] <folder>: writes the example patches into folder (the repository's
// examples/); with --text also each as patch text in folder/text/. Exit status 0 on success, 1 on a
// failure, which it prints.
#include "tools/examplepatches/ExamplePatchFiles.h"

#include <exception>
#include <iostream>
#include <string_view>

int main(int argc, char** argv)
{
    using kelto::morva::examples::ExampleForms;
    const bool text = argc == 3 && std::string_view(argv[1]) == "--text";
    if (argc != 2 && !text)
    {
        std::cerr << "usage: morva-example-patches [--text] <folder>\n";
        return 1;
    }
    try
    {
        const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[argc - 1]);
        const juce::String error = kelto::morva::examples::writeExamplePatches(
            folder, text ? ExampleForms::binaryAndText : ExampleForms::binary);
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
