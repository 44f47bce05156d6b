// The built LV2 bundle in jalv, Debian's console LV2 host, on a JACK server the test starts (dummy
// backend, a name of its own) and stops: its rack controls, a note, a restored state and a preset.
#include "plugin/ExampleFolder.h"
#include "plugin/MorvaProcessor.h"
#include "plugin/PatchFile.h"
#include "support/CrossingRate.h"
#include "support/Sanitizers.h"
#include "support/sessions/HostProcess.h"
#include "support/sessions/JackProbe.h"
#include "support/sessions/PrivateSharedMemory.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>
#include <unistd.h>

namespace kelto::morva::test
{
namespace
{
using namespace std::chrono_literals;
constexpr int rackControls = 64;
constexpr auto startLimit = 30s;

juce::String symbolOf(int slot)
{
    return "morva_control_" + juce::String(slot + 1).paddedLeft('0', 2);
}

// "morva_control_NN = V" as jalv prints a control.
juce::String controlLine(int slot, float value)
{
    return symbolOf(slot) + " = " + juce::String::formatted("%f", static_cast<double>(value));
}

class JalvHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
#if MORVA_SANITIZED || !MORVA_HOSTS_RUN_BUNDLE
        GTEST_SKIP() << "the bundle is not built for this machine's hosts";
#endif
        for (const char* program : { "jalv", "jackd", "jack_wait", "jack_midiseq", "jack_rec", "jack_connect", "stdbuf" })
            if (!hostProgramInstalled(program))
                GTEST_SKIP() << program << " is not installed (scripts/setup.sh test installs it)";
        usePrivateSharedMemory();
        // Children inherit these: the test's own server, the built bundle alone, no device reservation.
        ::setenv("JACK_DEFAULT_SERVER", server.toRawUTF8(), 1);
        ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        const juce::String lv2Path = juce::File(MORVA_LV2_BUNDLE).getParentDirectory().getFullPathName()
                                     + ":/usr/lib/lv2";
        ::setenv("LV2_PATH", lv2Path.toRawUTF8(), 1);
        jackd = std::make_unique<HostProcess>(dummyJackServerCommand(server, 48000));
        ASSERT_TRUE(jackd->started());
        ASSERT_TRUE(serverRuns()) << jackd->output();
    }

    void TearDown() override
    {
        jalv.reset();
        jackd.reset();
    }

    // Whether the server takes clients within the start limit: a client that comes while it starts
    // may be refused, so the check is repeated.
    static bool serverRuns()
    {
        const auto until = std::chrono::steady_clock::now() + startLimit;
        while (!runToEnd({ "jack_wait", "-w", "-t", "5" }).contains("server is available"))
        {
            if (std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(100ms);
        }
        return true;
    }

    // A short-lived tool, run to its end (bounded).
    static juce::String runToEnd(const juce::StringArray& command)
    {
        juce::ChildProcess child;
        if (!child.start(command))
            return {};
        const juce::String output = child.readAllProcessOutput();
        child.waitForProcessToFinish(30000);
        return output;
    }

    // jalv with the bundle, as JACK client "morva", with extra arguments before the URI; waits until
    // it runs.
    void startJalv(std::vector<std::string> arguments = {})
    {
        // Line-buffered, so that its output reaches the file as it prints it.
        std::vector<std::string> command { "stdbuf", "-oL", "jalv", "-x", "-n", "morva" };
        command.insert(command.end(), arguments.begin(), arguments.end());
        command.push_back(MORVA_LV2_URI);
        jalv = std::make_unique<HostProcess>(command);
        ASSERT_TRUE(jalv->started());
        ASSERT_TRUE(jalv->waitFor("Block length:", startLimit)) << jalv->output();
    }

    // The controls jalv lists after the command, from the output past position from.
    juce::String listControls()
    {
        const int from = jalv->output().length();
        jalv->send("controls");
        EXPECT_TRUE(jalv->waitFor(symbolOf(rackControls - 1) + " = ", startLimit, from)) << jalv->output();
        return jalv->output().substring(from);
    }

    const juce::String server = "morva-test-" + juce::String(static_cast<int>(getpid())) + "-"
                                + juce::String(juce::Random::getSystemRandom().nextInt(1 << 30));
    std::unique_ptr<HostProcess> jackd, jalv;
};

TEST_F(JalvHost, ListsTheRackControlsDefaultsAndSetChangesOne)
{
    MorvaProcessor defaults;
    ASSERT_NO_FATAL_FAILURE(startJalv());
    const juce::String listed = listControls();
    for (int s = 0; s < rackControls; ++s)
        EXPECT_TRUE(listed.contains(controlLine(s, defaults.getParameters()[s]->getDefaultValue()) + "\n")) << s << listed;

    jalv->send("set " + symbolOf(1).toStdString() + " 0.25");
    const juce::String afterSet = listControls();
    EXPECT_TRUE(afterSet.contains(controlLine(1, 0.25f) + "\n")) << afterSet;
    EXPECT_TRUE(afterSet.contains(controlLine(2, defaults.getParameters()[2]->getDefaultValue()) + "\n")) << afterSet;
}

TEST_F(JalvHost, NoteFromJackMidiSoundsAt440Hz)
{
    ASSERT_NO_FATAL_FAILURE(startJalv());
    // A4 held for 40,000 of every 48,000 samples, from the server's own sequencer client.
    HostProcess sequencer({ "jack_midiseq", "notes", "48000", "0", "69", "40000" });
    ASSERT_TRUE(sequencer.started());
    for (int attempt = 0; attempt < 100 && !runToEnd({ "jack_connect", "notes:out", "morva:in" }).isEmpty(); ++attempt)
        std::this_thread::sleep_for(50ms);
    juce::TemporaryFile recording(".wav");
    const juce::String report = runToEnd({ "jack_rec", "-f", recording.getFile().getFullPathName(), "-d", "2", "morva:audio_out_1" });
    sequencer.stop();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(recording.getFile().createInputStream().release(), true));
    ASSERT_NE(reader, nullptr) << report << jalv->output();
    juce::AudioBuffer<float> audio(1, static_cast<int>(reader->lengthInSamples));
    ASSERT_TRUE(reader->read(&audio, 0, audio.getNumSamples(), 0, true, false));
    ASSERT_GT(audio.getNumSamples(), 48000);
    std::vector<float> samples(audio.getReadPointer(0), audio.getReadPointer(0) + audio.getNumSamples());
    float loudest = 0.0f;
    for (float x : samples)
    {
        ASSERT_TRUE(std::isfinite(x));
        loudest = std::max(loudest, std::abs(x));
    }
    EXPECT_GT(loudest, 0.01f);
    EXPECT_NEAR(risingCrossingRate(samples, 0, samples.size(), 48000.0), 440.0, 440.0 * 0.05);
}

// A state saved with its port values and the plug-in's bytes (as a host saves it) lists its values
// again; an example preset lists the example's.
TEST_F(JalvHost, RestoredStateAndExamplePresetListTheirValues)
{
    MorvaProcessor rack;
    juce::Random random(8501);
    std::array<float, rackControls> set {};
    for (int s = 0; s < rackControls; ++s)
    {
        set[static_cast<std::size_t>(s)] = static_cast<float>(random.nextInt(1000)) / 1000.0f;
        rack.getParameters()[s]->setValue(set[static_cast<std::size_t>(s)]);
    }
    juce::MemoryBlock bytes;
    rack.getStateInformation(bytes);
    juce::TemporaryFile folder;
    ASSERT_TRUE(folder.getFile().createDirectory());
    const juce::String uri = MORVA_LV2_URI;
    juce::String ports;
    for (int s = 0; s < rackControls; ++s)
        ports << (s == 0 ? "" : " ,\n") << "  [ lv2:symbol \"" << symbolOf(s) << "\" ; pset:value "
              << juce::String(set[static_cast<std::size_t>(s)], 3) << " ]";
    const juce::String prefixes = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                  "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                  "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";
    ASSERT_TRUE(folder.getFile().getChildFile("manifest.ttl").replaceWithText(
        prefixes + "<state.ttl> a pset:Preset ; lv2:appliesTo <" + uri + "> ; rdfs:seeAlso <state.ttl> .\n"));
    ASSERT_TRUE(folder.getFile().getChildFile("state.ttl").replaceWithText(
        prefixes + "<> a pset:Preset ; lv2:appliesTo <" + uri + "> ;\n lv2:port\n" + ports + " ;\n <http://lv2plug.in/ns/ext/state#state> [ <"
        + uri + ":StateString> \"" + bytes.toBase64Encoding() + "\" ] .\n"));

    ASSERT_NO_FATAL_FAILURE(startJalv({ "-l", folder.getFile().getFullPathName().toStdString() }));
    const juce::String restored = listControls();
    for (int s = 0; s < rackControls; ++s)
        EXPECT_TRUE(restored.contains(controlLine(s, set[static_cast<std::size_t>(s)]) + "\n")) << s << restored;

    // The last example's preset: its rack controls are the example's (unbound ones read 0).
    const auto examples = examplePatchEntries(juce::File(MORVA_LV2_BUNDLE).getChildFile("examples"));
    ASSERT_FALSE(examples.empty());
    const auto example = readPatchFile(examples.back().file).snapshot;
    ASSERT_TRUE(example.has_value());
    jalv->send("preset " + uri.toStdString() + ":preset" + std::to_string(examples.size() + 1));
    std::this_thread::sleep_for(200ms);
    const juce::String preset = listControls();
    for (int s = 0; s < rackControls; ++s)
        EXPECT_TRUE(preset.contains(controlLine(s, example->hostControls[static_cast<std::size_t>(s)].value) + "\n")) << s << preset;
}

} // namespace
} // namespace kelto::morva::test
