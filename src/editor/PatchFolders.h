// The user's folders the patch browser uses: the patch folder in the documents folder, and the
// thumbnail cache. The environment's XDG_DOCUMENTS_DIR and XDG_CACHE_HOME name them when set to
// an absolute path. Any thread.
#pragma once

#include <juce_core/juce_core.h>

namespace kelto::morva
{

// XDG_DOCUMENTS_DIR, else the documents folder of ~/.config/user-dirs.dirs (~/Documents).
juce::File userDocumentsFolder();
// "<documents>/Kelto Redivad Morva/Patches", whether or not it exists yet.
juce::File userPatchFolder();
// "<XDG_CACHE_HOME or ~/.cache>/Kelto Redivad Morva/thumbnails", whether or not it exists yet.
juce::File thumbnailCacheFolder();

} // namespace kelto::morva
