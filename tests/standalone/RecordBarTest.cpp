// The RECORD control and the names of its takes: a take is named for its time and the patch's
// title made safe for a file name, RECORD then STOP saves it and says where, a change of the
// device's rate ends it with the reason, and without a device nothing starts.
#include "standalone/RecordBar.h"
#include "standalone/TakeNaming.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

using namespace kelto::morva;

TEST(TakeNaming, ATakeIsNamedForItsTimeAndThePatchTitleInItsFolderOnly)
{
    test_support::TemporaryFolder folder("take-names");
    const juce::Time when(2026, 11, 25, 14, 3, 7);
    struct Case
    {
        const char* title;
        const char* name;
    };
    const Case cases[] = {
        { "Velvet Poly Saws", "2026-12-25 14-03-07 Velvet Poly Saws.wav" },
        { "", "2026-12-25 14-03-07 Untitled.wav" },
        { "..", "2026-12-25 14-03-07 Untitled.wav" },
        { "../../etc/passwd", "2026-12-25 14-03-07 etcpasswd.wav" },
        { "Rain: \"drops\" <3 | a\\b?", "2026-12-25 14-03-07 Rain drops 3  ab.wav" },
        { "two\nlines\ttab", "2026-12-25 14-03-07 two lines tab.wav" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.title);
        const auto file = newTakeFile(folder.get(), when, c.title);
        EXPECT_EQ(file.getFileName(), c.name);
        EXPECT_EQ(file.getParentDirectory(), folder.get());
    }
    ASSERT_TRUE(folder.getChildFile(cases[0].name).replaceWithText("taken"));
    EXPECT_EQ(newTakeFile(folder.get(), when, cases[0].title).getFileName(), "2026-12-25 14-03-07 Velvet Poly Saws(2).wav");
    EXPECT_LE(newTakeFile(folder.get(), when, juce::String::repeatedString("x", 500)).getFileName().length(), 120);
}

TEST(RecordBar, ElapsedTimeReadsInMinutesAndHours)
{
    EXPECT_EQ(elapsedText(0.0), "0:00");
    EXPECT_EQ(elapsedText(59.9), "0:59");
    EXPECT_EQ(elapsedText(61.0), "1:01");
    EXPECT_EQ(elapsedText(3600.0 + 62.0), "1:01:02");
    EXPECT_EQ(elapsedText(-1.0), "0:00");
}

TEST(RecordBar, RecordThenStopSavesATakeNamedForThePatchAndSaysWhere)
{
    test_support::TemporaryFolder folder("record-bar");
    TakeRecorder recorder;
    MorvaProcessor processor;
    processor.prepareToPlay(48000.0, 480);
    double deviceRate = 48000.0;
    RecordBar bar(recorder, [&] { return &processor; }, [&] { return deviceRate; });
    bar.folder = [&] { return folder.get(); };

    bar.toggle();
    ASSERT_TRUE(recorder.isOpen()) << bar.status.getText();
    EXPECT_EQ(processor.renderedBlockListener.load(), &recorder);
    EXPECT_EQ(bar.button.getButtonText(), "STOP");
    const auto file = recorder.file();
    EXPECT_EQ(file.getParentDirectory(), folder.get());
    EXPECT_TRUE(file.getFileName().endsWith(".wav"));
    EXPECT_TRUE(bar.status.getText().contains(file.getFileName())) << "the file's name shows while recording";
    juce::AudioBuffer<float> buffer(2, 480);
    juce::MidiBuffer midi;
    for (int b = 0; b < 100; ++b)
        processor.processBlock(buffer, midi);

    bar.toggle();
    EXPECT_FALSE(recorder.isOpen());
    EXPECT_EQ(bar.button.getButtonText(), "RECORD");
    EXPECT_EQ(bar.status.getText(), "Saved 0:01 in " + file.getFileName() + ".");
    EXPECT_GT(file.getSize(), 100 * 480 * 8) << "every block played is in the file";

    // A take ends when the device's rate changes under it, and says so.
    bar.toggle();
    ASSERT_TRUE(recorder.isOpen());
    deviceRate = 44100.0;
    for (int attempt = 0; attempt < 100 && recorder.isOpen(); ++attempt)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_FALSE(recorder.isOpen());
    EXPECT_TRUE(bar.status.getText().startsWith("Recording stopped: the device's sample rate changed.")) << bar.status.getText();

    // Without a running device nothing starts.
    deviceRate = 0.0;
    bar.toggle();
    EXPECT_FALSE(recorder.isOpen());
    EXPECT_EQ(bar.status.getText(), "No audio device is running: choose one under Options.");
}
