// The editor opens as the LV2 UI of the built bundle, hosted as a host opens it on an X server.
// The test runs itself again under a virtual X server (skipped where xvfb-run or Xlib is missing).
#include "plugin/lv2/HostedLv2.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#if MORVA_TEST_X11
#include <X11/Xlib.h>

namespace kelto::morva::test
{
namespace
{
// JUCE finds only atoms the X server already has; a server with a window manager has these. The
// connection stays open so that the server keeps them.
class WindowManagerAtomsOnServer
{
public:
    WindowManagerAtomsOnServer()
    {
        if (display == nullptr)
            return;
        for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                  "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
            (void) XInternAtom(display, name, False);
        XSync(display, False);
    }
    ~WindowManagerAtomsOnServer()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }
    WindowManagerAtomsOnServer(const WindowManagerAtomsOnServer&) = delete;
    WindowManagerAtomsOnServer& operator=(const WindowManagerAtomsOnServer&) = delete;

private:
    Display* display = XOpenDisplay(nullptr);
};

// Without a display: runs the current test again under a virtual X server and checks that it passed
// there, or skips it where xvfb-run is missing. The caller returns when there is no display.
void rerunUnderVirtualDisplay(int serverNumber)
{
    if (std::getenv("DISPLAY") != nullptr)
        return;
    if (!juce::File("/usr/bin/xvfb-run").existsAsFile())
        GTEST_SKIP() << "xvfb-run is not installed";
    const juce::String test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const juce::String self = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName();
    juce::ChildProcess child;
    ASSERT_TRUE(child.start(juce::StringArray { "/usr/bin/xvfb-run", "-a", "-n", juce::String(serverNumber), self,
                                                "--gtest_filter=HostedLv2Editor." + test }));
    const juce::String output = child.readAllProcessOutput();
    ASSERT_TRUE(child.waitForProcessToFinish(120000));
    EXPECT_EQ(child.getExitCode(), 0u) << output;
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output;
}

std::array<float, 64> rackControlValues(juce::AudioPluginInstance& instance)
{
    std::array<float, 64> values {};
    const RackControls controls = rackControlsOf(instance);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = controls[i] != nullptr ? controls[i]->getValue() : -1.0f;
    return values;
}
} // namespace

TEST(HostedLv2Editor, OpensAsTheBundlesUi)
{
    rerunUnderVirtualDisplay(161);
    if (std::getenv("DISPLAY") == nullptr)
        return;
    const WindowManagerAtomsOnServer atoms;
    BuiltLv2Host host;
    auto instance = host.load(48000.0, 512);
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(instance->hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditor());
    ASSERT_NE(editor, nullptr);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
    EXPECT_GT(editor->getWidth(), 400);
    EXPECT_GT(editor->getHeight(), 300);
}

// Values the rack set itself, which the host did not make (here: plug-in bytes restored beside the
// host's own port values), reach the host through the open editor while blocks run.
TEST(HostedLv2Editor, RackSetValuesReachTheHostThroughTheOpenUi)
{
    rerunUnderVirtualDisplay(162);
    if (std::getenv("DISPLAY") == nullptr)
        return;
    const WindowManagerAtomsOnServer atoms;
    BuiltLv2Host host;
    auto other = host.load(48000.0, 512);
    auto instance = host.load(48000.0, 512);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(instance, nullptr);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    const auto block = [&](juce::AudioPluginInstance& target) {
        buffer.clear();
        target.processBlock(buffer, midi);
    };

    // Another instance's rack, with values of its own, restored beside this host's port values.
    other->prepareToPlay(48000.0, 512);
    juce::Random random(8401);
    for (auto* p : rackControlsOf(*other))
        p->setValue(random.nextFloat());
    block(*other);
    const std::array<float, 64> rackValues = rackControlValues(*other);
    juce::MemoryBlock otherState, ownState;
    other->getStateInformation(otherState);
    const auto rackBytes = lv2PluginBytes(otherState);
    ASSERT_TRUE(rackBytes.has_value());
    instance->prepareToPlay(48000.0, 512);
    instance->getStateInformation(ownState);
    const std::array<float, 64> hostValues = rackControlValues(*instance);
    ASSERT_NE(hostValues, rackValues);
    const juce::MemoryBlock mixed = lv2HostState(ownState, *rackBytes);
    instance->setStateInformation(mixed.getData(), static_cast<int>(mixed.getSize()));
    block(*instance);
    ASSERT_EQ(rackControlValues(*instance), hostValues) << "the host's own values until it learns the rack's";

    std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditor());
    ASSERT_NE(editor, nullptr);
    for (int attempt = 0; attempt < 500 && rackControlValues(*instance) != rackValues; ++attempt)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        block(*instance);
    }
    EXPECT_EQ(rackControlValues(*instance), rackValues);
    editor.reset();
}

} // namespace kelto::morva::test
#endif
