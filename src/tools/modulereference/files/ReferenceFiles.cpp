/*
 * Puts the Markdown text and one PNG per catalogue type on disk, and hands the first failure back
 * as a sentence, where an empty string means carry on. The text is written before any picture, so
 * a failure while painting leaves modules.md in place. Each picture goes from paintSteadily
 * through posterise to the PNG encoder in memory, and only an encoded one reaches its file.
 */
#include "tools/modulereference/files/ReferenceFiles.h"

#include "canvas/RackCanvas.h"
#include "editor/MorvaLookAndFeel.h"
#include "faces/FacePicture.h"
#include "plugin/MorvaProcessor.h"
#include "engine/catalog/reference/ReferenceText.h"

#include <algorithm>

namespace kelto::morva::reference
{
namespace
{

juce::String writeBytes(const juce::File& file, const void* data, std::size_t size)
{
    if (!file.replaceWithData(data, size))
        return "Could not write " + file.getFullPathName() + ".";
    return {};
}

// Rounds every colour channel to one of 32 levels: the pictures compress to far fewer bytes and
// look the same at their size.
void posterise(juce::Image& image)
{
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
        {
            auto* p = pixels.getPixelPointer(x, y);
            // Adding 4 and clearing the low three bits rounds to the nearest multiple of 8: 99
            // becomes 96 and 100 becomes 104. From 252 up this gives 256, which would wrap to 0 in
            // a byte, so it is capped at 255 and opaque alpha stays opaque.
            for (int c = 0; c < pixels.pixelStride; ++c)
                p[c] = static_cast<juce::uint8>(std::min(255, (p[c] + 4) & ~7));
        }
}

// Lamps that blink follow the seconds of the millisecond counter: each face is painted within one
// even second, so every picture shows the same phase of them.
FacePicture paintSteadily(RackCanvas& canvas, MorvaProcessor& processor, juce::LookAndFeel& lookAndFeel, ModuleType type)
{
    for (;;)
    {
        const juce::uint32 before = juce::Time::getMillisecondCounter();
        // At 3400 ms the second is odd, so this sleeps 600 ms and tests again at about 4000.
        if ((before / 1000u) % 2u != 0u)
        {
            juce::Thread::sleep(static_cast<int>(1000u - before % 1000u));
            continue;
        }
        auto picture = paintFacePicture(canvas, processor, lookAndFeel, type, facePictureScale);
        // A paint begun at 4900 ms and finished at 5050 crossed into the odd second, so it is
        // dropped and done again.
        if (juce::Time::getMillisecondCounter() / 1000u == before / 1000u)
            return picture;
    }
}

juce::String writeFacePictures(const juce::File& faces)
{
    if (!faces.createDirectory())
        return "Could not create the folder " + faces.getFullPathName() + ".";
    for (const auto& stale : faces.findChildFiles(juce::File::findFiles, false, "*"))
        stale.deleteFile();

    MorvaProcessor processor;
    MorvaLookAndFeel lookAndFeel;
    // One canvas serves every type. It is built on the processor, which is declared first and so
    // destroyed after it.
    RackCanvas canvas(processor);
    juce::PNGImageFormat png;
    for (const auto& spec : moduleCatalog())
    {
        auto picture = paintSteadily(canvas, processor, lookAndFeel, spec.type);
        posterise(picture.image);
        juce::MemoryOutputStream bytes;
        if (!picture.image.isValid() || !png.writeImageToStream(picture.image, bytes))
            return "Could not paint the face of " + juce::String(std::string(spec.name)) + ".";
        const auto file = faces.getChildFile(juce::String(std::string(spec.id)) + ".png");
        if (auto error = writeBytes(file, bytes.getData(), bytes.getDataSize()); error.isNotEmpty())
            return error;
    }
    return {};
}

} // namespace

juce::String writeModuleReference(const juce::File& folder)
{
    if (!folder.createDirectory())
        return "Could not create the folder " + folder.getFullPathName() + ".";
    const std::string text = moduleReferenceMarkdown();
    if (auto error = writeBytes(folder.getChildFile("modules.md"), text.data(), text.size()); error.isNotEmpty())
        return error;
    return writeFacePictures(folder.getChildFile("faces"));
}

} // namespace kelto::morva::reference
