// The built LV2 bundle as the LV2 tools read it: it validates against the installed LV2 schemas,
// lilv names it as an instrument with its version and rack controls and no author address.
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace
{
const juce::File bundle { MORVA_LV2_BUNDLE };
// Debian's LV2 schemas, which lv2_validate checks against and lilv reads the plug-in classes from.
const juce::String systemLv2Folder = "/usr/lib/lv2";

// Runs a program (no shell) and returns what it printed, or fails the test.
juce::String run(const juce::StringArray& command)
{
    juce::ChildProcess child;
    if (!child.start(command))
    {
        ADD_FAILURE() << command.joinIntoString(" ") << " does not start (setup.sh test installs it)";
        return {};
    }
    const juce::String output = child.readAllProcessOutput();
    EXPECT_TRUE(child.waitForProcessToFinish(60000)) << command.joinIntoString(" ");
    return output;
}

// lilv's tool with the built bundle's folder and the schemas as its whole LV2 path.
juce::String lv2info(const juce::StringArray& arguments)
{
    juce::StringArray command { "env", "LV2_PATH=" + bundle.getParentDirectory().getFullPathName() + ":" + systemLv2Folder, "lv2info" };
    command.addArray(arguments);
    command.add(MORVA_LV2_URI);
    return run(command);
}
} // namespace

TEST(Lv2Bundle, ValidatesWithoutErrors)
{
    // The validator's script splits paths with spaces, so it runs inside the bundle.
    const juce::String report = run({ "env", "-C", bundle.getFullPathName(), "lv2_validate", "manifest.ttl", "dsp.ttl", "ui.ttl" });
    EXPECT_TRUE(report.contains("Found 0 errors")) << report;
    juce::StringArray warnings;
    for (const juce::String& line : juce::StringArray::fromLines(report))
        if (line.containsIgnoreCase("warning"))
            warnings.add(line);
    RecordProperty("warnings", warnings.joinIntoString(" | ").toStdString());
}

TEST(Lv2Bundle, LilvNamesAnInstrumentByKeltoAudioWithoutAnAuthorAddress)
{
    const juce::String info = lv2info({});
    EXPECT_TRUE(info.startsWith(MORVA_LV2_URI)) << info;
    EXPECT_TRUE(info.contains("Class:             Instrument Plugin")) << info;
    EXPECT_TRUE(info.contains("Author:            Kelto Audio")) << info;
    EXPECT_FALSE(info.contains("Author Email")) << info;
    EXPECT_FALSE(info.contains("Author Homepage")) << info;
    for (const juce::String port : { "audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2", "in" })
        EXPECT_TRUE(info.contains("Symbol:      " + port + "\n")) << port;
}

TEST(Lv2Bundle, LilvsDescriptionHoldsTheVersionMidiTransportAndRackControls)
{
    juce::TemporaryFile description(".ttl");
    (void) lv2info({ "-p", description.getFile().getFullPathName() });
    const juce::String turtle = description.getFile().loadFileAsString();
    EXPECT_TRUE(turtle.contains("lv2:minorVersion 1 ;")) << turtle;
    EXPECT_TRUE(turtle.contains("lv2:microVersion 0 ;")) << turtle;
    EXPECT_TRUE(turtle.contains("doap:revision \"0.1.0\"")) << turtle;
    // The MIDI and transport input.
    EXPECT_TRUE(turtle.contains("http://lv2plug.in/ns/ext/midi#MidiEvent")) << turtle;
    EXPECT_TRUE(turtle.contains("http://lv2plug.in/ns/ext/time#Position")) << turtle;
}

// The rack controls are control input ports, with the VST3's names and ranges and the default
// rack's values as their defaults.
TEST(Lv2Bundle, RackControlsAreControlInputPorts)
{
    const juce::String info = lv2info({});
    for (int i = 1; i <= 64; ++i)
    {
        const juce::String number = juce::String(i).paddedLeft('0', 2);
        const int at = info.indexOf("Symbol:      morva_control_" + number + "\n");
        ASSERT_GE(at, 0) << number;
        const int end = info.indexOf(at, "\n\n");
        const juce::String port = info.substring(info.substring(0, at).lastIndexOf("Port "), end < 0 ? info.length() : end);
        EXPECT_TRUE(port.contains("http://lv2plug.in/ns/lv2core#ControlPort")) << port;
        EXPECT_TRUE(port.contains("http://lv2plug.in/ns/lv2core#InputPort")) << port;
        EXPECT_TRUE(port.contains("Name:        Rack Control " + number + "\n")) << port;
        EXPECT_TRUE(port.contains("Minimum:     0.000000\n")) << port;
        EXPECT_TRUE(port.contains("Maximum:     1.000000\n")) << port;
    }
}

// lilv's benchmark gives only the URID features (no options, no block-length bound) and times it.
TEST(Lv2Bundle, BatchHostWithoutOptionsRunsIt)
{
    for (const juce::String block : { "512", "16384" })
    {
        const juce::String report = run({ "env", "LV2_PATH=" + bundle.getParentDirectory().getFullPathName() + ":" + systemLv2Folder,
                                          "lv2bench", "-b", block, "-n", "65536", MORVA_LV2_URI });
        EXPECT_FALSE(report.contains("skipping")) << report;
        EXPECT_TRUE(report.contains(juce::String(" ") + MORVA_LV2_URI)) << block << ": " << report;
    }
}
