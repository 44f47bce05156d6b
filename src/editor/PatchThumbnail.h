// The picture of a patch's rack in the patch browser: every module a block in its face colour with
// its name in the face's ink, at its place on the rack grid, and the cables as lines in their
// colours, painted with the software renderer into an image. Cached as PNG files named by the
// SHA-256 of the patch's state bytes. Any thread (the browser's scan paints them in the background),
// except thumbnailNameFont.
#pragma once

#include "plugin/patch/PatchSnapshot.h"

#include <juce_graphics/juce_graphics.h>

#include <string>

namespace kelto::morva
{

inline constexpr int patchThumbnailWidth = 168;
inline constexpr int patchThumbnailHeight = 64;

// The font of the module names: printable ASCII copied from the editor's bold face into a typeface
// of its own, which loads no glyph later, so another thread may draw with it while the message
// thread draws with the shared faces (JUCE loads their glyphs lazily, unguarded). Message thread only.
juce::Font thumbnailNameFont();

// The rack scaled to fit patchThumbnailWidth x patchThumbnailHeight, centred on a dark field.
juce::Image paintPatchThumbnail(const PatchSnapshot& patch, const juce::Font& nameFont);

// "<folder>/<hash>.png".
juce::File thumbnailCacheFile(const juce::File& cacheFolder, const std::string& hash);

// The cached picture of hash when its file reads as an image, else the patch painted and written to
// the cache (a cache that cannot be written only costs the next reading its painting).
// fromCache tells which.
juce::Image cachedPatchThumbnail(const juce::File& cacheFolder, const std::string& hash, const PatchSnapshot& patch,
                                 const juce::Font& nameFont, bool& fromCache);

} // namespace kelto::morva
