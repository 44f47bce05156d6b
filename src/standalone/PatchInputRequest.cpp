#include "standalone/PatchInputRequest.h"

#include <algorithm>

namespace kelto::morva
{

namespace
{
constexpr int lookEveryMs = 500;
constexpr int inputChannels = 2; // the rack's stereo input

bool inputIsOpen(juce::AudioDeviceManager& devices)
{
    const auto* device = devices.getCurrentAudioDevice();
    return device != nullptr && device->getActiveInputChannels().countNumberOfSetBits() > 0;
}
} // namespace

bool patchHasAudioInput(const PatchSnapshot& patch)
{
    return std::any_of(patch.modules.begin(), patch.modules.end(),
                       [](const ModulePlacement& module) { return module.type == ModuleType::hostInlet; });
}

PatchInputRequest::PatchInputRequest(juce::AudioDeviceManager& deviceManager, std::function<bool()> wants)
    : devices(deviceManager), wantsInput(std::move(wants))
{
    startTimer(lookEveryMs);
}

PatchInputRequest::~PatchInputRequest() { stopTimer(); }

void PatchInputRequest::check()
{
    if (!wantsInput())
    {
        asked = false;
        return;
    }
    if (asked)
        return;
    asked = true;
    if (!inputIsOpen(devices) && devices.getCurrentAudioDevice() != nullptr)
        openDefaultInput();
}

// The device's input, or else its type's default input device, with the rack's channels.
void PatchInputRequest::openDefaultInput()
{
    auto setup = devices.getAudioDeviceSetup();
    if (setup.inputDeviceName.isEmpty())
        if (auto* type = devices.getCurrentDeviceTypeObject())
            setup.inputDeviceName = type->getDeviceNames(true)[type->getDefaultDeviceIndex(true)];
    setup.inputChannels.clear();
    setup.inputChannels.setRange(0, inputChannels, true);
    setup.useDefaultInputChannels = false;
    devices.setAudioDeviceSetup(setup, false); // not saved as chosen: the patch asks again at the next start
}

} // namespace kelto::morva
