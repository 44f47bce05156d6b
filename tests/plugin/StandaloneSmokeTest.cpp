// The Standalone app starts under a virtual X server and stays up. Skipped where xvfb-run is missing.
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
    ASSERT_TRUE(child.start(juce::StringArray { "/usr/bin/xvfb-run", "-a", "sh", "-c", script }));
    ASSERT_TRUE(child.waitForProcessToFinish(30000));
    EXPECT_EQ(child.getExitCode(), 0u) << "the app exited or crashed within three seconds";
}
