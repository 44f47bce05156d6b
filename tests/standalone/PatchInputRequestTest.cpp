// A patch with a HOST INLET opens the audio input: which patches ask, and, on JUCE's JACK device
// on a dummy server of the test's own, the input opening once a patch asks and staying closed when
// the user closed it while the same patch still asks. Skipped where jackd is missing.
#include "DefaultJackDevice.h"
#include "standalone/PatchInputRequest.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kelto::morva;
using namespace kelto::morva::test;

namespace
{
PatchSnapshot patchOf(const std::vector<ModuleType>& types)
{
    PatchSnapshot patch;
    for (const auto type : types)
    {
        ModulePlacement module {};
        module.id = patch.nextModuleId++;
        module.type = type;
        patch.modules.push_back(module);
    }
    return patch;
}

int openInputs(juce::AudioDeviceManager& devices)
{
    const auto* device = devices.getCurrentAudioDevice();
    return device != nullptr ? device->getActiveInputChannels().countNumberOfSetBits() : -1;
}

// Sets the device's input channels as the settings dialog does.
void chooseInputs(juce::AudioDeviceManager& devices, int count)
{
    auto setup = devices.getAudioDeviceSetup();
    setup.inputChannels.clear();
    setup.inputChannels.setRange(0, count, true);
    setup.useDefaultInputChannels = false;
    ASSERT_EQ(devices.setAudioDeviceSetup(setup, true), juce::String());
}
} // namespace

TEST(PatchInputRequest, OnlyAPatchWithAHostInletAsksForAnInput)
{
    struct Case
    {
        std::vector<ModuleType> modules;
        bool asks;
    };
    const Case cases[] = {
        { {}, false },
        { { ModuleType::midiCv }, false },
        { { ModuleType::midiCv, ModuleType::hostInlet }, true },
        { { ModuleType::hostInlet, ModuleType::hostInlet }, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(patchHasAudioInput(patchOf(c.modules)), c.asks) << c.modules.size() << " modules";
}

TEST(PatchInputRequest, OpensTheInputOnceWhenAPatchAsksAndLeavesAClosedOneClosed)
{
    if (!hostProgramInstalled("jackd"))
        GTEST_SKIP() << "jackd is not installed";
    const auto jackd = startDefaultJackServer("morva-input-" + juce::String(getpid()));
    ASSERT_NE(jackd, nullptr) << "the JACK server did not start";

    juce::AudioDeviceManager devices;
    ASSERT_EQ(openJackDevice(devices, "0"), juce::String()); // the system input, no channel open
    ASSERT_EQ(openInputs(devices), 0);

    bool wants = false;
    PatchInputRequest request(devices, [&] { return wants; });
    request.check();
    EXPECT_EQ(openInputs(devices), 0) << "a patch without a HOST INLET opened the input";
    wants = true;
    request.check();
    EXPECT_EQ(openInputs(devices), 2) << "the patch's HOST INLET did not open the input";

    chooseInputs(devices, 0); // the user closes it
    request.check();
    EXPECT_EQ(openInputs(devices), 0) << "the same patch opened the closed input again";

    wants = false; // another patch, then one with a HOST INLET again
    request.check();
    wants = true;
    request.check();
    EXPECT_EQ(openInputs(devices), 2);
}
