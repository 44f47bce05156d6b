// The Standalone on a JACK server of the test's own (the dummy backend, a name of its own): it
// registers its audio ports and its MIDI input port, and a note sent to that MIDI port by a client
// of the test is heard on its audio output. Skipped where jackd or xvfb-run is missing. The server
// and the app each run while the test's "alive" file exists (removed with the test's folder, also
// when an assertion ends the test early), and never longer than a bound.
#include "support/TemporaryFolder.h"
#include "support/sessions/JackProbe.h"
#include "support/sessions/PrivateSharedMemory.h"
#include "support/sessions/StandaloneJack.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>

using namespace kelto::morva::test;

namespace
{
constexpr int sampleRate = 48000;
constexpr int boundSeconds = 120; // the longest either child runs

// Runs `command` in sh while `alive` exists (and the bound has not passed), then ends it.
juce::String whileAlive(const juce::String& command, const juce::File& alive)
{
    return "exec >/dev/null 2>&1; " + command + " & pid=$!; i=0; while [ -e \"" + alive.getFullPathName() + "\" ] && [ $i -lt "
           + juce::String(boundSeconds * 10) + " ] && kill -0 $pid 2>/dev/null; do sleep 0.1; i=$((i+1)); done; "
           "kill $pid 2>/dev/null; wait $pid";
}

// The server's command line as one shell word list.
juce::String jackServerShellCommand(const juce::String& server)
{
    juce::StringArray words;
    for (const auto& word : dummyJackServerCommand(server, sampleRate))
        words.add(word);
    return "/usr/bin/" + words.joinIntoString(" ");
}
} // namespace

TEST(StandaloneJack, RegistersItsPortsAndPlaysANoteReceivedOnItsJackMidiInput)
{
    const juce::File jackd("/usr/bin/jackd"), xvfb("/usr/bin/xvfb-run");
    if (!jackd.existsAsFile() || !xvfb.existsAsFile())
        GTEST_SKIP() << "jackd or xvfb-run is not installed";
    const juce::File app(MORVA_STANDALONE_APP);
    ASSERT_TRUE(app.existsAsFile()) << MORVA_STANDALONE_APP;
    test_support::TemporaryFolder folder("standalone-jack");
    ASSERT_TRUE(folder.get().isDirectory());
    const auto alive = folder.get().getChildFile("alive");
    ASSERT_TRUE(alive.create());
    const auto home = folder.get().getChildFile("home");
    writeStandaloneJackSettings(home);
    const juce::String server = "morva-test-" + juce::String(getpid());
    usePrivateSharedMemory();

    juce::ChildProcess jackServer, standalone;
    const auto serverLog = folder.get().getChildFile("jackd.log"), appLog = folder.get().getChildFile("app.log");
    ASSERT_TRUE(jackServer.start(juce::StringArray { "/bin/sh", "-c",
        whileAlive("JACK_NO_AUDIO_RESERVATION=1 " + jackServerShellCommand(server) + " >\"" + serverLog.getFullPathName() + "\" 2>&1",
                   alive) }));
    std::unique_ptr<JackProbe> probe;
    const bool serverUp = pollUntil([&] {
        probe = std::make_unique<JackProbe>(server, static_cast<std::size_t>(sampleRate) * 20);
        return probe->isOpen();
    }, 20);
    if (serverUp)
    {
        ASSERT_TRUE(standalone.start(juce::StringArray { "/usr/bin/env", "HOME=" + home.getFullPathName(),
            "JACK_DEFAULT_SERVER=" + server, xvfb.getFullPathName(), "-a", "-n", "161", "/bin/sh", "-c",
            whileAlive("\"" + app.getFullPathName() + "\" >\"" + appLog.getFullPathName() + "\" 2>&1", alive) }));
    }

    const auto portOf = [&](const char* name) { return serverUp ? probe->portByName(name) : nullptr; };
    const bool portsUp = serverUp && pollUntil([&] { return portOf(standaloneMidiPort) != nullptr && portOf(standaloneLeftOut) != nullptr; }, 60);
    if (portsUp)
    {
        EXPECT_STREQ(jack_port_type(portOf(standaloneMidiPort)), JACK_DEFAULT_MIDI_TYPE);
        EXPECT_TRUE(jack_port_flags(portOf(standaloneMidiPort)) & JackPortIsInput);
        for (const char* out : { standaloneLeftOut, standaloneRightOut })
        {
            ASSERT_NE(portOf(out), nullptr) << out;
            EXPECT_STREQ(jack_port_type(portOf(out)), JACK_DEFAULT_AUDIO_TYPE);
            EXPECT_TRUE(jack_port_flags(portOf(out)) & JackPortIsOutput);
        }
        ASSERT_EQ(jack_connect(probe->handle(), probe->portName(probe->midiOut).c_str(), standaloneMidiPort), 0);
        ASSERT_EQ(jack_connect(probe->handle(), standaloneLeftOut, probe->portName(probe->audioIn).c_str()), 0);

        // Half a second with no note, then a C4 and two seconds more.
        const std::size_t quietFrom = probe->framesHeard();
        const std::size_t quietTo = quietFrom + sampleRate / 2;
        ASSERT_TRUE(pollUntil([&] { return probe->framesHeard() >= quietTo; }, 20));
        ASSERT_TRUE(probe->sendAndWait({ 0x90, 60, 100 }, 20));
        const std::size_t noteFrom = probe->framesHeard();
        const std::size_t noteTo = noteFrom + 2 * sampleRate;
        ASSERT_TRUE(pollUntil([&] { return probe->framesHeard() >= noteTo; }, 30));
        EXPECT_LT(probe->rms(quietFrom, quietTo), 1e-4) << "silent before the note";
        EXPECT_GT(probe->rms(noteFrom, noteTo), 0.01) << "the note sent to the JACK MIDI input sounds";
    }

    probe = nullptr;
    alive.deleteFile();
    EXPECT_TRUE(standalone.waitForProcessToFinish(30000));
    EXPECT_TRUE(jackServer.waitForProcessToFinish(30000));
    EXPECT_TRUE(serverUp) << "the JACK server did not start:\n" << serverLog.loadFileAsString();
    EXPECT_TRUE(portsUp) << "the Standalone's JACK ports did not appear:\n" << appLog.loadFileAsString();
}
