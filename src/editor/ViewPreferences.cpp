/*
 * Keeps one boolean in a properties file. Reading and writing each open the file afresh with the
 * same options, so nothing is cached between calls and a later read sees what another window has
 * saved.
 */
#include "editor/ViewPreferences.h"

namespace kelto::morva
{

namespace
{
constexpr const char* knobWheelKey = "knobsTurnWithWheel";

juce::PropertiesFile::Options viewPreferencesOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Kelto Redivad Morva";
    options.filenameSuffix = ".view.settings";
    options.folderName = "~/.config";
    options.osxLibrarySubFolder = "Application Support";
    options.millisecondsBeforeSaving = -1; // written when the choice is made, not later
    return options;
}
} // namespace

juce::File userViewPreferencesFile()
{
    return viewPreferencesOptions().getDefaultFile();
}

bool readKnobWheelPreference(const juce::File& file)
{
    return juce::PropertiesFile(file, viewPreferencesOptions()).getBoolValue(knobWheelKey, false);
}

bool writeKnobWheelPreference(const juce::File& file, bool knobsTurnWithWheel)
{
    juce::PropertiesFile properties(file, viewPreferencesOptions());
    properties.setValue(knobWheelKey, knobsTurnWithWheel);
    // Saved explicitly, as automatic saving is off and the caller needs the result.
    const bool saved = properties.save();
    // The destructor saves while this flag is set, as it still is after a failure.
    properties.setNeedsToBeSaved(false); // no second attempt when it goes
    return saved;
}

} // namespace kelto::morva
