// The Standalone app starts under a virtual X server and stays up, and quits when the window
// manager closes its window. Skipped where xvfb-run is missing. The two tests may run at once: each
// looks for a free X server number from its own start, so that they never race for one.
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

TEST(StandaloneApp, StartsUnderXvfbAndStaysUp)
{
    if (!juce::File("/usr/bin/xvfb-run").existsAsFile())
        GTEST_SKIP() << "xvfb-run is not installed";
    const juce::File app(MORVA_STANDALONE_APP);
    ASSERT_TRUE(app.existsAsFile()) << MORVA_STANDALONE_APP;
    const juce::String script = "\"" + app.getFullPathName()
        + "\" >/dev/null 2>&1 & pid=$!; sleep 3; if kill -0 $pid 2>/dev/null; then kill $pid; wait $pid; exit 0; "
          "else wait $pid; exit 1; fi";
    juce::ChildProcess child;
    ASSERT_TRUE(child.start(juce::StringArray { "/usr/bin/xvfb-run", "-a", "-n", "121", "sh", "-c", script }));
    ASSERT_TRUE(child.waitForProcessToFinish(30000));
    EXPECT_EQ(child.getExitCode(), 0u) << "the app exited or crashed within three seconds";
}

TEST(StandaloneApp, QuitsWhenTheWindowManagerClosesIt)
{
    if (!juce::File("/usr/bin/xvfb-run").existsAsFile())
        GTEST_SKIP() << "xvfb-run is not installed";
    const juce::File app(MORVA_STANDALONE_APP);
    ASSERT_TRUE(app.existsAsFile()) << MORVA_STANDALONE_APP;
    const auto self = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName();
    // The helper (this executable) sends WM_DELETE_WINDOW; the app then has five seconds to quit, and
    // the close is sent again up to three times (a busy machine may still be starting the app).
    const juce::String script = "\"" + app.getFullPathName() + "\" >/dev/null 2>&1 & pid=$!; sleep 3; "
        "for attempt in 1 2 3 4; do "
        "MORVA_SEND_WM_CLOSE=1 \"" + self + "\" --gtest_filter=StandaloneApp.WindowManagerCloseHelper >&2 "
        "|| { kill -0 $pid 2>/dev/null || { wait $pid; exit $?; }; kill $pid; exit 2; }; "
        "for i in $(seq 50); do kill -0 $pid 2>/dev/null || { wait $pid; exit $?; }; sleep 0.1; done; "
        "done; kill $pid; exit 3";
    juce::ChildProcess child;
    ASSERT_TRUE(child.start(juce::StringArray { "/usr/bin/xvfb-run", "-a", "-n", "141", "sh", "-c", script }));
    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE(child.waitForProcessToFinish(120000));
    EXPECT_EQ(child.getExitCode(), 0u) << "2: the close was not sent, 3: the app did not quit\n" << output;
}
