// The Standalone on a JACK server of the test's own (the dummy backend, a name of its own): it
// registers its audio ports and its MIDI input port, and a note sent to that MIDI port by a client
// of the test is heard on its audio output. Skipped where jackd or xvfb-run is missing. The server
// and the app each run while the test's "alive" file exists (removed with the test's folder, also
// when an assertion ends the test early), and never longer than a bound.
#include "support/TemporaryFolder.h"

#include <juce_core/juce_core.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
constexpr const char* appClient = "Kelto Redivad Morva";
constexpr const char* appMidiPort = "Kelto Redivad Morva MIDI:midi_in";
constexpr const char* appLeftOut = "Kelto Redivad Morva:out_1";
constexpr int sampleRate = 48000;
constexpr int boundSeconds = 120; // the longest either child runs

// Runs `command` in sh while `alive` exists (and the bound has not passed), then ends it.
juce::String whileAlive(const juce::String& command, const juce::File& alive)
{
    return "exec >/dev/null 2>&1; " + command + " & pid=$!; i=0; while [ -e \"" + alive.getFullPathName() + "\" ] && [ $i -lt "
           + juce::String(boundSeconds * 10) + " ] && kill -0 $pid 2>/dev/null; do sleep 0.1; i=$((i+1)); done; "
           "kill $pid 2>/dev/null; wait $pid";
}

// Polls `ready` every 50 ms for up to `seconds`.
template <typename Condition>
bool waitFor(Condition ready, int seconds)
{
    for (int i = 0; i < seconds * 20; ++i)
    {
        if (ready())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ready();
}

// The test's own JACK client: a MIDI output that sends one note on request, and an audio input
// that keeps what it hears.
class JackProbe
{
public:
    explicit JackProbe(const juce::String& server) : heard(static_cast<std::size_t>(sampleRate) * 20)
    {
        jack_status_t status {};
        client = jack_client_open("morva-probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                                  server.toRawUTF8());
        if (client == nullptr)
            return;
        midiOut = jack_port_register(client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        audioIn = jack_port_register(client, "audio_in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client, process, this);
        jack_activate(client);
    }
    ~JackProbe()
    {
        if (client != nullptr)
            jack_client_close(client);
    }

    bool isOpen() const { return client != nullptr && midiOut != nullptr && audioIn != nullptr; }
    jack_client_t* handle() const { return client; }
    std::string portName(jack_port_t* port) const { return jack_port_name(port); }
    jack_port_t* midiOut = nullptr;
    jack_port_t* audioIn = nullptr;

    void send(std::array<jack_midi_data_t, 3> message)
    {
        pending = message;
        sendPending.store(true, std::memory_order_release);
    }
    bool sent() const { return !sendPending.load(std::memory_order_acquire); }
    std::size_t framesHeard() const { return count.load(std::memory_order_acquire); }
    // Root mean square of the frames heard in [from, to).
    double rms(std::size_t from, std::size_t to) const
    {
        double sum = 0.0;
        for (std::size_t i = from; i < to; ++i)
            sum += static_cast<double>(heard[i]) * heard[i];
        return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
    }

private:
    static int process(jack_nframes_t frames, void* self)
    {
        auto& probe = *static_cast<JackProbe*>(self);
        void* out = jack_port_get_buffer(probe.midiOut, frames);
        jack_midi_clear_buffer(out);
        if (probe.sendPending.load(std::memory_order_acquire))
        {
            jack_midi_event_write(out, 0, probe.pending.data(), probe.pending.size());
            probe.sendPending.store(false, std::memory_order_release);
        }
        const auto* in = static_cast<const float*>(jack_port_get_buffer(probe.audioIn, frames));
        const std::size_t at = probe.count.load(std::memory_order_relaxed);
        const std::size_t taken = std::min<std::size_t>(frames, probe.heard.size() - at);
        std::copy_n(in, taken, probe.heard.begin() + static_cast<std::ptrdiff_t>(at));
        probe.count.store(at + taken, std::memory_order_release);
        return 0;
    }

    jack_client_t* client = nullptr;
    std::array<jack_midi_data_t, 3> pending {};
    std::atomic<bool> sendPending { false };
    std::vector<float> heard;
    std::atomic<std::size_t> count { 0 };
};

// The Standalone's settings, choosing the JACK device with the dummy backend's system ports.
void writeJackSettings(const juce::File& home)
{
    const auto settings = home.getChildFile(".config").getChildFile(juce::String(appClient) + ".settings");
    settings.getParentDirectory().createDirectory();
    settings.replaceWithText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"audioSetup\">\n"
                             "    <DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" "
                             "audioInputDeviceName=\"system\"/>\n  </VALUE>\n</PROPERTIES>\n");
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
    writeJackSettings(home);
    const juce::String server = "morva-test-" + juce::String(getpid());

    juce::ChildProcess jackServer, standalone;
    const auto serverLog = folder.get().getChildFile("jackd.log"), appLog = folder.get().getChildFile("app.log");
    ASSERT_TRUE(jackServer.start(juce::StringArray { "/bin/sh", "-c",
        whileAlive("JACK_NO_AUDIO_RESERVATION=1 " + jackd.getFullPathName() + " --no-realtime -n " + server
                         + " -d dummy -r " + juce::String(sampleRate) + " -p 256 >\"" + serverLog.getFullPathName() + "\" 2>&1",
                     alive) }));
    std::unique_ptr<JackProbe> probe;
    const bool serverUp = waitFor([&] {
        probe = std::make_unique<JackProbe>(server);
        return probe->isOpen();
    }, 20);
    if (serverUp)
    {
        ASSERT_TRUE(standalone.start(juce::StringArray { "/usr/bin/env", "HOME=" + home.getFullPathName(),
            "JACK_DEFAULT_SERVER=" + server, xvfb.getFullPathName(), "-a", "-n", "161", "/bin/sh", "-c",
            whileAlive("\"" + app.getFullPathName() + "\" >\"" + appLog.getFullPathName() + "\" 2>&1", alive) }));
    }

    const auto portOf = [&](const char* name) { return serverUp ? jack_port_by_name(probe->handle(), name) : nullptr; };
    const bool portsUp = serverUp && waitFor([&] { return portOf(appMidiPort) != nullptr && portOf(appLeftOut) != nullptr; }, 60);
    if (portsUp)
    {
        EXPECT_STREQ(jack_port_type(portOf(appMidiPort)), JACK_DEFAULT_MIDI_TYPE);
        EXPECT_TRUE(jack_port_flags(portOf(appMidiPort)) & JackPortIsInput);
        for (const char* out : { appLeftOut, "Kelto Redivad Morva:out_2" })
        {
            ASSERT_NE(portOf(out), nullptr) << out;
            EXPECT_STREQ(jack_port_type(portOf(out)), JACK_DEFAULT_AUDIO_TYPE);
            EXPECT_TRUE(jack_port_flags(portOf(out)) & JackPortIsOutput);
        }
        ASSERT_EQ(jack_connect(probe->handle(), probe->portName(probe->midiOut).c_str(), appMidiPort), 0);
        ASSERT_EQ(jack_connect(probe->handle(), appLeftOut, probe->portName(probe->audioIn).c_str()), 0);

        // Half a second with no note, then a C4 and two seconds more.
        const std::size_t quietFrom = probe->framesHeard();
        const std::size_t quietTo = quietFrom + sampleRate / 2;
        ASSERT_TRUE(waitFor([&] { return probe->framesHeard() >= quietTo; }, 20));
        probe->send({ 0x90, 60, 100 });
        ASSERT_TRUE(waitFor([&] { return probe->sent(); }, 20));
        const std::size_t noteFrom = probe->framesHeard();
        const std::size_t noteTo = noteFrom + 2 * sampleRate;
        ASSERT_TRUE(waitFor([&] { return probe->framesHeard() >= noteTo; }, 30));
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
