/*
 * Writes a fixed XML properties file to .config under the given home, named after the client. The
 * folder is created first so that the file has somewhere to go, and earlier settings are replaced.
 */
#include "support/sessions/StandaloneJack.h"

namespace kelto::morva::test
{

void writeStandaloneJackSettings(const juce::File& home)
{
    const auto settings = home.getChildFile(".config").getChildFile(juce::String(standaloneClient) + ".settings");
    settings.getParentDirectory().createDirectory();
    settings.replaceWithText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"audioSetup\">\n"
                             "    <DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" "
                             "audioInputDeviceName=\"system\"/>\n  </VALUE>\n</PROPERTIES>\n");
}

} // namespace kelto::morva::test
