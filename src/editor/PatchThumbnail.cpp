/*
 * Draws a patch as a small picture and keeps the pictures on disk. cachedPatchThumbnail tries the
 * PNG named by the hash first, and otherwise calls paintPatchThumbnail and stores the result. The
 * painter derives one scale and origin from the rack size, and moduleBlock applies them for blocks
 * and cable ends alike, so the two line up. The name font is made beforehand by thumbnailNameFont
 * and passed in, which keeps the shared editor faces out of the painting.
 */
#include "editor/PatchThumbnail.h"

#include "canvas/RackCanvas.h"
#include "editor/EditorFont.h"
#include "faces/FaceDesign.h"

#include <algorithm>

namespace kelto::morva
{

namespace
{
constexpr float blockNameMinWidth = 22.0f;
constexpr float blockNameHeight = 7.0f;
constexpr juce::juce_wchar firstPrintable = 32;
constexpr int printableCount = 95;

// Works in unscaled rack pixels first, then scales and shifts, so origin is in image pixels and is
// not scaled itself.
juce::Rectangle<float> moduleBlock(const ModulePlacement& module, float scale, juce::Point<float> origin)
{
    const float width = static_cast<float>(moduleSpec(module.type).widthHp * pixelsPerHp);
    return juce::Rectangle<float>(static_cast<float>(module.xHp * pixelsPerHp), static_cast<float>(module.row * rackRowHeight),
                                  width, static_cast<float>(rackRowHeight))
               .transformedBy(juce::AffineTransform::scale(scale).translated(origin));
}

void paintModuleBlock(juce::Graphics& g, const ModulePlacement& module, juce::Rectangle<float> block)
{
    const juce::Colour face = faceColourOf(static_cast<int>(module.type));
    g.setColour(face);
    g.fillRect(block.reduced(0.5f));
    g.setColour(face.darker(0.6f));
    g.drawRect(block.reduced(0.5f), 0.5f);
    // Blocks narrower than 22 pixels keep their colour and outline but get no name.
    if (block.getWidth() < blockNameMinWidth)
        return;
    const std::string_view name = moduleSpec(module.type).name;
    g.setColour(faceInkFor(face));
    g.drawFittedText(juce::String::fromUTF8(name.data(), static_cast<int>(name.size())),
                     block.reduced(1.5f, 2.0f).removeFromTop(18.0f).toNearestInt(), juce::Justification::centredTop, 2, 0.8f);
}
} // namespace

juce::Font thumbnailNameFont()
{
    const juce::Font bold = editorFont(blockNameHeight, true);
    auto* copy = new juce::CustomTypeface();
    // CustomTypeface takes the ascent as a fraction of the font height, hence the division.
    copy->setCharacteristics(bold.getTypefaceName(), bold.getTypefaceStyle(), bold.getAscent() / bold.getHeight(), ' ');
    // Copies 95 characters from code 32, which ends at 126, the last printable ASCII character.
    copy->addGlyphsFromOtherTypeface(*bold.getTypefacePtr(), firstPrintable, printableCount);
    const juce::Font font = juce::Font(juce::Typeface::Ptr(copy)).withHeight(blockNameHeight);
    // One glyph drawn here: JUCE makes its shared glyph cache on first use, unguarded.
    juce::Image probe(juce::Image::RGB, 8, 8, false, juce::SoftwareImageType());
    juce::Graphics g(probe);
    g.setFont(font);
    g.drawSingleLineText("A", 0, 7);
    return font;
}

juce::Image paintPatchThumbnail(const PatchSnapshot& patch, const juce::Font& nameFont)
{
    juce::Image image(juce::Image::RGB, patchThumbnailWidth, patchThumbnailHeight, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    g.fillAll(juce::Colour(0xFF0E1112));
    // At least one column and one row are assumed, so an empty size cannot cause a division by
    // zero in the scale.
    const float rackWidth = static_cast<float>(std::max(1, patch.columns) * pixelsPerHp);
    const float rackHeight = static_cast<float>(std::max(1, patch.rows) * rackRowHeight);
    // The tighter direction decides. A rack of 1680 by 320 pixels gives 0.1 and 0.2, so 0.1 is
    // used: it fills the width of 168, stands 32 high, and origin.y is (64 - 32) / 2 = 16.
    const float scale = std::min(patchThumbnailWidth / rackWidth, patchThumbnailHeight / rackHeight);
    const juce::Point<float> origin((patchThumbnailWidth - rackWidth * scale) * 0.5f,
                                    (patchThumbnailHeight - rackHeight * scale) * 0.5f);
    g.setColour(juce::Colour(0xFF2A2420));
    g.fillRect(juce::Rectangle<float>(origin.x, origin.y, rackWidth * scale, rackHeight * scale));
    g.setFont(nameFont);
    for (const ModulePlacement& module : patch.modules)
        paintModuleBlock(g, module, moduleBlock(module, scale, origin));
    // Drawn after the modules so that the lines lie on top. They join block centres, not the
    // actual sockets.
    for (const CablePlacement& cable : patch.cables)
    {
        const ModulePlacement* source = patch.findModule(cable.source);
        const ModulePlacement* target = patch.findModule(cable.target);
        // A cable whose module is not in the patch is left out, and the rest are still drawn.
        if (source == nullptr || target == nullptr)
            continue;
        // The remainder keeps the index inside the table: an index equal to its size wraps to the
        // first colour.
        g.setColour(juce::Colour(cableColours[cable.colour % cableColours.size()]).withAlpha(0.85f));
        g.drawLine(juce::Line<float>(moduleBlock(*source, scale, origin).getCentre(), moduleBlock(*target, scale, origin).getCentre()),
                   1.0f);
    }
    return image;
}

juce::File thumbnailCacheFile(const juce::File& cacheFolder, const std::string& hash)
{
    return cacheFolder.getChildFile(juce::String(hash) + ".png");
}

juce::Image cachedPatchThumbnail(const juce::File& cacheFolder, const std::string& hash, const PatchSnapshot& patch,
                                 const juce::Font& nameFont, bool& fromCache)
{
    const juce::File file = thumbnailCacheFile(cacheFolder, hash);
    juce::PNGImageFormat png;
    if (file.existsAsFile())
    {
        juce::FileInputStream in(file);
        // A file that cannot be opened or decoded falls through to painting, and the new picture
        // then replaces it.
        if (in.openedOk())
            if (juce::Image cached = png.decodeImage(in); cached.isValid())
            {
                fromCache = true;
                return cached;
            }
    }
    fromCache = false;
    juce::Image painted = paintPatchThumbnail(patch, nameFont);
    if (cacheFolder.createDirectory().wasOk())
    {
        // Written whole beside the target, then moved in: another reader never sees half a file.
        juce::TemporaryFile temporary(file);
        // The inner scope closes the stream, flushing it to disk, before the file is moved. If
        // writing failed, the target is left alone and TemporaryFile deletes its own file.
        bool written = false;
        {
            juce::FileOutputStream out(temporary.getFile());
            written = out.openedOk() && png.writeImageToStream(painted, out);
        }
        if (written)
            temporary.overwriteTargetFileWithTemporary();
    }
    return painted;
}

} // namespace kelto::morva
