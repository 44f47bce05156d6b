// The Standalone on a JACK server of the test's own (the dummy backend, a name of its own): it
// registers its audio ports and its MIDI input port, and a note sent to that MIDI port by a client
// of the test is heard on its audio output, also after the server stopped and started again; a
// first start opens no input. A start tells nothing of JACK unless JACK was chosen and no server
// runs, and then once. Skipped where jackd or xvfb-run is missing. The app and the first test's
// server each run while the test's "alive" file exists (removed with the test's folder, also when
// an assertion ends the test early), and never longer than a bound.
#include "support/TemporaryFolder.h"
#include "support/sessions/HostProcess.h"
#include "support/sessions/JackProbe.h"
#include "support/sessions/PrivateSharedMemory.h"
#include "support/sessions/StandaloneJack.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <memory>

using namespace kelto::morva::test;

namespace
{
constexpr int sampleRate = 48000;
constexpr int boundSeconds = 120; // the longest either child runs
constexpr const char* leftIn = "Kelto Redivad Morva:in_1";
constexpr const char* rightIn = "Kelto Redivad Morva:in_2";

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

bool programsInstalled() { return hostProgramInstalled("jackd") && hostProgramInstalled("xvfb-run"); }

// A server run by the test itself, once it answers; null when it did not start.
std::unique_ptr<HostProcess> startServer(const juce::String& server)
{
    ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    return startDummyJackServer(server, sampleRate);
}

// Starts the Standalone under its own X server with home as HOME and server as JACK's default.
bool startStandalone(juce::ChildProcess& standalone, const juce::File& home, const juce::String& server,
                     const juce::File& appLog, const juce::File& alive, int display)
{
    const juce::File app(MORVA_STANDALONE_APP);
    return standalone.start(juce::StringArray { "/usr/bin/env", "HOME=" + home.getFullPathName(),
        "JACK_DEFAULT_SERVER=" + server, "/usr/bin/xvfb-run", "-a", "-n", juce::String(display), "/bin/sh", "-c",
        whileAlive("\"" + app.getFullPathName() + "\" >\"" + appLog.getFullPathName() + "\" 2>&1", alive) });
}

// A probe on server that sees the Standalone's MIDI port and left output; null when they do not
// appear in time. One client asks throughout: clients opened and closed meanwhile would shift the
// numbers the server gives the app's clients.
std::unique_ptr<JackProbe> probeOnceUp(const juce::String& server)
{
    auto probe = std::make_unique<JackProbe>(server, static_cast<std::size_t>(sampleRate) * 20);
    const bool up = probe->isOpen() && pollUntil([&] {
        return probe->portByName(standaloneMidiPort) != nullptr && probe->portByName(standaloneLeftOut) != nullptr;
    }, 60);
    return up ? std::move(probe) : nullptr;
}

// Connects from to to; a port shows before its client is active, and JACK refuses to connect it
// until then, so this asks again for a while.
bool connectOnceActive(JackProbe& probe, const char* from, const char* to)
{
    return pollUntil([&] {
        const int result = jack_connect(probe.handle(), from, to);
        return result == 0 || result == EEXIST;
    }, 20);
}

// Half a second with no note, then a C4 sent to the Standalone's MIDI port and two seconds more
// heard from its left output: silent, then sounding.
void expectANoteToSound(JackProbe& probe)
{
    ASSERT_TRUE(connectOnceActive(probe, probe.portName(probe.midiOut).c_str(), standaloneMidiPort));
    ASSERT_TRUE(connectOnceActive(probe, standaloneLeftOut, probe.portName(probe.audioIn).c_str()));
    const std::size_t quietFrom = probe.framesHeard();
    const std::size_t quietTo = quietFrom + sampleRate / 2;
    ASSERT_TRUE(pollUntil([&] { return probe.framesHeard() >= quietTo; }, 20));
    ASSERT_TRUE(probe.sendAndWait({ 0x90, 60, 100 }, 20));
    const std::size_t noteFrom = probe.framesHeard();
    const std::size_t noteTo = noteFrom + 2 * sampleRate;
    ASSERT_TRUE(pollUntil([&] { return probe.framesHeard() >= noteTo; }, 30));
    EXPECT_LT(probe.rms(quietFrom, quietTo), 1e-4) << "silent before the note";
    EXPECT_GT(probe.rms(noteFrom, noteTo), 0.01) << "the note sent to the JACK MIDI input sounds";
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
        ASSERT_TRUE(startStandalone(standalone, home, server, appLog, alive, 161));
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
        expectANoteToSound(*probe);
    }

    probe = nullptr;
    alive.deleteFile();
    EXPECT_TRUE(standalone.waitForProcessToFinish(30000));
    EXPECT_TRUE(jackServer.waitForProcessToFinish(30000));
    EXPECT_TRUE(serverUp) << "the JACK server did not start:\n" << serverLog.loadFileAsString();
    EXPECT_TRUE(portsUp) << "the Standalone's JACK ports did not appear:\n" << appLog.loadFileAsString();
}

// A server of the test's own, run by the test itself in a /dev/shm of its own, and the Standalone
// started on it with a home of the test's own; the app ends with the test.
class StandaloneOnItsServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!programsInstalled())
            GTEST_SKIP() << "jackd or xvfb-run is not installed";
        ASSERT_TRUE(alive.create());
        ASSERT_TRUE(home.createDirectory());
        usePrivateSharedMemory();
        jackd = startServer(server);
        ASSERT_NE(jackd, nullptr) << "the JACK server did not start";
    }

    void TearDown() override
    {
        alive.deleteFile();
        EXPECT_TRUE(standalone.waitForProcessToFinish(30000));
    }

    bool startApp(int display) { return startStandalone(standalone, home, server, appLog, alive, display); }

    test_support::TemporaryFolder folder { "standalone-jack" };
    const juce::File alive = folder.get().getChildFile("alive"), appLog = folder.get().getChildFile("app.log"),
                     home = folder.get().getChildFile("home");
    const juce::String server = "morva-test-" + juce::String(getpid());
    std::unique_ptr<HostProcess> jackd;
    juce::ChildProcess standalone;
};

TEST_F(StandaloneOnItsServer, PlaysAgainWhenItsStoppedServerStartsAgain)
{
    writeStandaloneJackSettings(home);
    ASSERT_TRUE(startApp(181));
    ASSERT_NE(probeOnceUp(server), nullptr) << "the Standalone's JACK ports did not appear:\n" << appLog.loadFileAsString();

    jackd->stop(); // no client of the test is open on it
    jackd = startServer(server);
    ASSERT_NE(jackd, nullptr) << "the JACK server did not start again";
    const auto probe = probeOnceUp(server);
    ASSERT_NE(probe, nullptr) << "the Standalone's JACK ports did not return:\n" << appLog.loadFileAsString();
    expectANoteToSound(*probe);
}

TEST_F(StandaloneOnItsServer, AFirstStartOpensNoInput)
{
    ASSERT_TRUE(startApp(191)); // no settings: a first start
    // With no sound card the first start takes the JACK device, the one type with devices.
    std::unique_ptr<JackProbe> probe;
    const bool outputConnected = pollUntil([&] {
        probe = std::make_unique<JackProbe>(server, 0);
        const auto* out = probe->portByName(standaloneLeftOut);
        return out != nullptr && jack_port_connected(out) > 0;
    }, 60);
    if (!outputConnected)
        GTEST_SKIP() << "the first start took another device than JACK's";
    for (const char* in : { leftIn, rightIn })
    {
        const auto* port = probe->portByName(in);
        ASSERT_NE(port, nullptr) << in;
        EXPECT_EQ(jack_port_connected(port), 0) << in << " is connected: an input opened";
    }
}

// Whether the saved settings choose JACK, and how many lines of its start's output tell that no
// JACK server runs.
struct QuietStartCase
{
    bool jackChosen;
    int linesSayingNoServer;
};

class StandaloneQuietStart : public ::testing::TestWithParam<QuietStartCase>
{
};

TEST_P(StandaloneQuietStart, TellsOnlyOnceAndOnlyWhenJackWasChosenThatNoServerRuns)
{
    if (!programsInstalled())
        GTEST_SKIP() << "jackd or xvfb-run is not installed";
    test_support::TemporaryFolder folder("standalone-quiet");
    const auto home = folder.get().getChildFile("home"), appLog = folder.get().getChildFile("app.log");
    ASSERT_TRUE(home.createDirectory());
    if (GetParam().jackChosen)
        writeStandaloneJackSettings(home);
    usePrivateSharedMemory(); // no server in it
    const auto self = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName();
    // The whole start has run once the window shows: the helper then closes it.
    const juce::String script = "\"" + juce::File(MORVA_STANDALONE_APP).getFullPathName() + "\" >\"" + appLog.getFullPathName()
        + "\" 2>&1 & pid=$!; MORVA_SEND_WM_CLOSE=1 \"" + self + "\" --gtest_filter=StandaloneApp.WindowManagerCloseHelper >&2 "
          "|| { kill $pid; wait $pid; exit 2; }; for i in $(seq 300); do kill -0 $pid 2>/dev/null || exit 0; sleep 0.1; done; "
          "kill $pid; exit 3";
    juce::ChildProcess child;
    ASSERT_TRUE(child.start(juce::StringArray { "/usr/bin/env", "HOME=" + home.getFullPathName(),
        "JACK_DEFAULT_SERVER=morva-none-" + juce::String(getpid()), "/usr/bin/xvfb-run", "-a", "-n", "201", "sh", "-c", script }));
    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE(child.waitForProcessToFinish(120000));
    ASSERT_EQ(child.getExitCode(), 0u) << "2: the window did not show, 3: the app did not quit\n" << output;
    juce::StringArray lines;
    lines.addLines(appLog.loadFileAsString());
    int sayingNoServer = 0;
    for (const auto& line : lines)
        sayingNoServer += line.containsIgnoreCase("jack server is not running") ? 1 : 0;
    EXPECT_EQ(sayingNoServer, GetParam().linesSayingNoServer) << appLog.loadFileAsString();
}

INSTANTIATE_TEST_SUITE_P(ChosenOrNot, StandaloneQuietStart,
                         ::testing::Values(QuietStartCase { false, 0 }, QuietStartCase { true, 1 }));
