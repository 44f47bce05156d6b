// The Standalone's JACK parts over JUCE's JACK device, on a dummy server of the test's own that
// is the default server: when it stops, the MIDI input drops its client and the watch says so and
// keeps asking; when a server of the same name starts again, the device runs again and the MIDI
// port is back; when it stops again and another device type is chosen, nothing of the stopped
// server is touched. Skipped where jackd is missing.
#include "DefaultJackDevice.h"
#include "standalone/JackDevice.h"
#include "standalone/JackMidiInput.h"
#include "standalone/JackServerWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using namespace kelto::morva;
using namespace kelto::morva::test;

namespace
{
constexpr const char* midiClient = "morva-watch-test MIDI";

// Runs the message loop until ready, for up to seconds; whether it came true.
template <typename Condition>
bool dispatchUntil(Condition ready, int seconds)
{
    return pollUntil(
        [&] {
            juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
            return ready();
        },
        seconds);
}

// Counts the device's blocks and writes silence.
struct BlockCount : juce::AudioIODeviceCallback
{
    std::atomic<int> blocks { 0 };
    void audioDeviceIOCallbackWithContext(const float* const*, int, float* const* outputs, int outputCount, int frames,
                                          const juce::AudioIODeviceCallbackContext&) override
    {
        for (int channel = 0; channel < outputCount; ++channel)
            juce::FloatVectorOperations::clear(outputs[channel], frames);
        blocks.fetch_add(1, std::memory_order_relaxed);
    }
    void audioDeviceAboutToStart(juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
};
} // namespace

TEST(JackServerWatch, DropsAStoppedServersClientReopensWhenItReturnsAndLetsAnotherDeviceBeChosen)
{
    if (!hostProgramInstalled("jackd"))
        GTEST_SKIP() << "jackd is not installed";
    const juce::String server = "morva-watch-" + juce::String(getpid());
    auto jackd = startDefaultJackServer(server);
    ASSERT_NE(jackd, nullptr) << "the JACK server did not start";

    juce::AudioDeviceManager devices;
    ASSERT_EQ(openJackDevice(devices), juce::String());
    ASSERT_TRUE(isOpenJackDevice(devices.getCurrentAudioDevice()));
    BlockCount callback;
    devices.addAudioCallback(&callback);
    juce::MidiMessageCollector collector;
    std::vector<JackServerNews::Kind> news;
    JackServerWatch watch(devices, [&](const JackServerNews& told) { news.push_back(told.kind); });
    int stops = 0;
    JackMidiInput midi(devices, collector, midiClient, [&] {
        ++stops;
        watch.serverStopped();
    });
    const auto midiPort = juce::String(midiClient) + ":" + JackMidiInput::portName;
    ASSERT_EQ(midi.fullPortName(), midiPort);

    // Stopped: the client is dropped; the watch says so at once and again after asking in vain.
    jackd->stop();
    ASSERT_TRUE(dispatchUntil([&] { return stops == 1 && news.size() >= 2; }, 30));
    EXPECT_EQ(midi.fullPortName(), juce::String());
    EXPECT_TRUE(watch.isWatching());
    EXPECT_FALSE(devices.getCurrentAudioDevice()->isOpen());
    for (const auto kind : news)
        EXPECT_EQ(kind, JackServerNews::Kind::stopped);

    // Back: the device opens again with its setup, its blocks run and the MIDI port returns.
    jackd = startDummyJackServer(server, defaultJackRate);
    ASSERT_NE(jackd, nullptr) << "the JACK server did not start again";
    ASSERT_TRUE(dispatchUntil([&] { return news.back() == JackServerNews::Kind::back && midi.fullPortName() == midiPort; }, 30))
        << "news: " << news.size() << ", MIDI port: " << midi.fullPortName();
    EXPECT_TRUE(isOpenJackDevice(devices.getCurrentAudioDevice()));
    EXPECT_FALSE(watch.isWatching());
    const int blocksBefore = callback.blocks.load();
    EXPECT_TRUE(dispatchUntil([&] { return callback.blocks.load() > blocksBefore + 10; }, 20)) << "no blocks run";
    EXPECT_NE(JackProbe(server, 0).portByName(midiPort.toRawUTF8()), nullptr) << "the server lists no MIDI port";

    // Stopped again, then another device type: the stopped server's clients are left alone.
    jackd->stop();
    ASSERT_TRUE(dispatchUntil([&] { return stops == 2; }, 30));
    EXPECT_EQ(midi.fullPortName(), juce::String());
    devices.setCurrentAudioDeviceType("ALSA", true);
    EXPECT_TRUE(dispatchUntil([&] { return !watch.isWatching(); }, 10));
    EXPECT_FALSE(isJackDevice(devices.getCurrentAudioDevice()));
    devices.removeAudioCallback(&callback);
}
