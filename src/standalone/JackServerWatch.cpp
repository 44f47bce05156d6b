/*
 * Brings the audio back after a JACK server stopped. serverStopped starts a thread that asks for a
 * server about once a second; each answer goes into an atomic flag and an async update carries it
 * to the message thread, which alone touches the audio device and calls tell. The thread ends
 * itself at the first yes, and the message thread then joins it before it reopens the device.
 */
#include "standalone/JackServerWatch.h"

#include "standalone/JackDevice.h"
#include "standalone/JackLibrary.h"

namespace kelto::morva
{

namespace
{
constexpr int askEveryMs = 1000;
constexpr int stopWaitMs = 2000; // one question to a server takes milliseconds
constexpr const char* askingClient = "Kelto Redivad Morva watch";

bool serverAnswers()
{
    const auto* jack = JackLibrary::load();
    if (jack == nullptr)
        return false;
    const QuietJack quiet;
    jack_status_t status {};
    jack_client_t* client = jack->clientOpen(askingClient, JackNoStartServer, &status);
    if (client != nullptr)
        jack->clientClose(client);
    return client != nullptr;
}
} // namespace

juce::String jackServerNewsText(const JackServerNews& news)
{
    switch (news.kind)
    {
        case JackServerNews::Kind::stopped:
            return "The JACK server stopped; the audio is off until it returns.";
        case JackServerNews::Kind::back:
            return "The JACK server is back; the audio is on again.";
        case JackServerNews::Kind::failed:
            break;
    }
    return "The JACK server is back, but the audio device did not open: " + news.error;
}

juce::String jackNotRunningText(juce::AudioDeviceManager& devices)
{
    // The state is null while no device was ever chosen; that counts as JACK not chosen, so
    // nothing is printed.
    const auto chosen = devices.createStateXml();
    if (chosen == nullptr || chosen->getStringAttribute("deviceType") != jackDeviceType
        || isOpenJackDevice(devices.getCurrentAudioDevice()))
        return {};
    return "The JACK server is not running; choose JACK under Options once it runs.";
}

JackServerWatch::JackServerWatch(juce::AudioDeviceManager& deviceManager, std::function<void(const JackServerNews&)> teller)
    : juce::Thread("JACK server watch"), devices(deviceManager), tell(std::move(teller))
{
}

JackServerWatch::~JackServerWatch()
{
    // The thread goes first because it triggers the updates; cancelling before it ended could
    // leave a new one pending.
    stopThread(stopWaitMs);
    cancelPendingUpdate();
}

void JackServerWatch::serverStopped()
{
    // An earlier watch must end before the flag is cleared, or its late answer could overwrite the
    // reset.
    stopThread(stopWaitMs);
    answered.store(false, std::memory_order_release);
    tell({});
    startThread();
}

void JackServerWatch::run()
{
    while (!threadShouldExit())
    {
        // stopThread wakes this wait early, so the exit check below saves a last question to the
        // server.
        wait(askEveryMs);
        if (threadShouldExit())
            return;
        const bool answer = serverAnswers();
        answered.store(answer, std::memory_order_release);
        triggerAsyncUpdate();
        if (answer)
            return;
    }
}

void JackServerWatch::handleAsyncUpdate()
{
    auto* device = devices.getCurrentAudioDevice();
    if (!isJackDevice(device))
    {
        stopThread(stopWaitMs); // another device was chosen meanwhile
        return;
    }
    if (!answered.load(std::memory_order_acquire))
    {
        if (!device->isOpen())
            tell({});
        return;
    }
    stopThread(stopWaitMs);
    if (!device->isOpen())
        reopen();
}

void JackServerWatch::reopen()
{
    {
        const QuietJack quiet; // JUCE's device list asks the server with a client of its own
        for (auto* type : devices.getAvailableDeviceTypes())
            if (type->getTypeName() == jackDeviceType)
                type->scanForDevices();
    }
    const auto setup = devices.getAudioDeviceSetup();
    // With an unchanged setup and a device still present, setAudioDeviceSetup would return without
    // opening anything.
    devices.closeAudioDevice(); // the stopped device dropped its client: nothing of it is closed
    const auto error = devices.setAudioDeviceSetup(setup, false);
    // An unchanged setup makes JUCE send no change message of its own.
    devices.sendChangeMessage(); // the settings and the JACK MIDI input follow the new device
    tell({ error.isEmpty() ? JackServerNews::Kind::back : JackServerNews::Kind::failed, error });
}

} // namespace kelto::morva
