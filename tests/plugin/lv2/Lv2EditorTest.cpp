// The editor opens as the LV2 UI of the built bundle, hosted as a host opens it on an X server.
// The test runs itself again under a virtual X server (skipped where xvfb-run or Xlib is missing).
#include "plugin/lv2/HostedLv2.h"

#include <gtest/gtest.h>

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
} // namespace

TEST(HostedLv2Editor, OpensAsTheBundlesUi)
{
    if (std::getenv("DISPLAY") == nullptr)
    {
        if (!juce::File("/usr/bin/xvfb-run").existsAsFile())
            GTEST_SKIP() << "xvfb-run is not installed";
        const juce::String self = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName();
        juce::ChildProcess child;
        ASSERT_TRUE(child.start(juce::StringArray { "/usr/bin/xvfb-run", "-a", "-n", "161", self,
                                                    "--gtest_filter=HostedLv2Editor.OpensAsTheBundlesUi" }));
        const juce::String output = child.readAllProcessOutput();
        ASSERT_TRUE(child.waitForProcessToFinish(120000));
        EXPECT_EQ(child.getExitCode(), 0u) << output;
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output;
        return;
    }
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

} // namespace kelto::morva::test
#endif
