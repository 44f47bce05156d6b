// The RECORD control and the names of its takes: a take is named for its time and the patch's
// title made safe for a file name, RECORD then STOP saves it and says where (file and folder), a
// take that kept no audio says so and leaves no file, a change of the device's rate ends it with the
// reason, and without a device nothing starts.
#include "standalone/RecordBar.h"
#include "standalone/TakeNaming.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

using namespace kelto::morva;

TEST(TakeNaming, ATakeIsNamedForItsTimeAndThePatchTitleInItsFolderOnly)
{
    test_support::TemporaryFolder folder("take-names");
    // juce::Time counts months from 0, so 11 is December and the names below read 12.
    const juce::Time when(2026, 11, 25, 14, 3, 7);
    struct Case
    {
        const char* title;
        const char* name;
    };
    // Dots and slashes that could lead out of the folder are dropped, and a title with nothing
    // left becomes Untitled. Removing the bar in the fifth title keeps the spaces on both sides of
    // it, hence the double space; a newline or tab turns into a space instead of vanishing.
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
    // Puts a file under the first name, so that asking again for the same time and title must give
    // a free name instead of one that would overwrite it.
    ASSERT_TRUE(folder.getChildFile(cases[0].name).replaceWithText("taken"));
    EXPECT_EQ(newTakeFile(folder.get(), when, cases[0].title).getFileName(), "2026-12-25 14-03-07 Velvet Poly Saws(2).wav");
    // The time with its space takes 20 characters and the extension 4, so a title of 500 has to be
    // cut to 96 or fewer.
    EXPECT_LE(newTakeFile(folder.get(), when, juce::String::repeatedString("x", 500)).getFileName().length(), 120);
}

TEST(RecordBar, ElapsedTimeReadsInMinutesAndHours)
{
    EXPECT_EQ(elapsedText(0.0), "0:00");
    // Part seconds are cut off, not rounded: 59.9 stays at 0:59.
    EXPECT_EQ(elapsedText(59.9), "0:59");
    EXPECT_EQ(elapsedText(61.0), "1:01");
    // 3662 s is 1 h, 1 min and 2 s; the minutes get a leading zero only once hours are shown.
    EXPECT_EQ(elapsedText(3600.0 + 62.0), "1:01:02");
    EXPECT_EQ(elapsedText(-1.0), "0:00");
}

TEST(RecordBar, TheEndOfATakeSaysWhereItIsOrThatNothingWasKept)
{
    using Failure = TakeRecorder::Failure;
    // Only the path is used for the text; the file need not exist.
    const juce::File file("/home/musician/Documents/take.wav");
    struct Case
    {
        Failure why;
        bool rateChanged;
        std::int64_t frames;
        const char* text;
    };
    // Frames are divided by the 48000 rate passed below: 48000 * 61 reads 1:01. The 4800 frames
    // last 0.1 s but read 0:01, although elapsedText cuts part seconds, so a kept take does not
    // claim to be empty. Zero frames choose the "nothing was kept" wording, with a reason before
    // it when there is one.
    const Case cases[] = {
        { Failure::none, false, 48000 * 12, "Saved 0:12 as take.wav in /home/musician/Documents." },
        { Failure::none, false, 4800, "Saved 0:01 as take.wav in /home/musician/Documents." },
        { Failure::none, false, 0, "Recording stopped before any audio arrived; nothing was kept." },
        { Failure::writeFailed, false, 48000 * 3,
          "Recording stopped: the disk is full or the file cannot be written. Kept 0:03 as take.wav in /home/musician/Documents." },
        { Failure::writeFailed, false, 0, "Recording stopped: the disk is full or the file cannot be written; nothing was kept." },
        { Failure::overflow, false, 48000, "Recording stopped: the disk did not keep up. Kept 0:01 as take.wav in /home/musician/Documents." },
        { Failure::none, true, 48000 * 61,
          "Recording stopped: the device's sample rate changed. Kept 1:01 as take.wav in /home/musician/Documents." },
        { Failure::folderRemoved, false, 0, "Recording stopped: the folder /home/musician/Documents was removed; nothing was kept." },
        { Failure::fileRemoved, false, 0, "Recording stopped: take.wav was removed from /home/musician/Documents; nothing was kept." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(takeEndText(c.why, c.rateChanged, c.frames, 48000.0, file), c.text);
    }
}

TEST(RecordBar, StoppingATakeWithoutAudioOrWhoseFolderWentKeepsNoFileAndSaysSo)
{
    test_support::TemporaryFolder folder("record-bar-lost");
    // Not created here, so the first take has to open in a folder that does not exist yet.
    const auto takes = folder.getChildFile("takes");
    TakeRecorder recorder;
    MorvaProcessor processor;
    processor.prepareToPlay(48000.0, 480);
    RecordBar bar(recorder, [&] { return &processor; }, [] { return 48000.0; });
    bar.folder = [&] { return takes; };
    struct Case
    {
        bool removeFolder;
        juce::String text;
    };
    const Case cases[] = {
        { false, "Recording stopped before any audio arrived; nothing was kept." },
        { true, "Recording stopped: the folder " + takes.getFullPathName() + " was removed; nothing was kept." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        bar.toggle();
        ASSERT_TRUE(recorder.isOpen()) << bar.status.getText();
        // Taken while the take is open, to check after the stop that this very file is gone.
        const auto file = recorder.file();
        if (c.removeFolder)
        {
            // Ten blocks give the take 4800 frames, so the message that follows is due to the
            // missing folder and not to a take without audio.
            juce::AudioBuffer<float> buffer(2, 480);
            juce::MidiBuffer midi;
            for (int b = 0; b < 10; ++b)
                processor.processBlock(buffer, midi);
            ASSERT_TRUE(takes.deleteRecursively());
        }
        // The same call that started the take stops it; it must neither bring the removed folder's
        // file back nor report it as saved.
        bar.toggle();
        EXPECT_FALSE(recorder.isOpen());
        EXPECT_EQ(bar.status.getText(), c.text);
        EXPECT_FALSE(file.exists());
    }
}

TEST(RecordBar, RecordThenStopSavesATakeNamedForThePatchAndSaysWhere)
{
    test_support::TemporaryFolder folder("record-bar");
    TakeRecorder recorder;
    MorvaProcessor processor;
    processor.prepareToPlay(48000.0, 480);
    // The bar gets the rate through a callback that reads this variable, so assigning to it later
    // acts as a change of device.
    double deviceRate = 48000.0;
    RecordBar bar(recorder, [&] { return &processor; }, [&] { return deviceRate; });
    bar.folder = [&] { return folder.get(); };

    bar.toggle();
    ASSERT_TRUE(recorder.isOpen()) << bar.status.getText();
    // The recorder gets its audio as the processor's block listener, so the processBlock calls
    // below are what fills the take.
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
    // 100 blocks of 480 frames are 48000, exactly one second at this rate.
    EXPECT_EQ(bar.status.getText(), "Saved 0:01 as " + file.getFileName() + " in " + folder.get().getFullPathName() + ".");
    // Eight bytes for each frame of the two channels make 384000 bytes of audio; the file must be
    // larger, since a WAV header comes on top.
    EXPECT_GT(file.getSize(), 100 * 480 * 8) << "every block played is in the file";

    // A take ends when the device's rate changes under it, and says so.
    bar.toggle();
    ASSERT_TRUE(recorder.isOpen());
    deviceRate = 44100.0;
    // The bar notices the new rate from the message loop, not in a call made here, so the loop
    // runs for up to 100 turns of 50 ms, about five seconds.
    for (int attempt = 0; attempt < 100 && recorder.isOpen(); ++attempt)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_FALSE(recorder.isOpen());
    EXPECT_EQ(bar.status.getText(), "Recording stopped: the device's sample rate changed; nothing was kept.")
        << "no block came in this take";
    EXPECT_FALSE(recorder.file().exists());

    // Without a running device nothing starts.
    deviceRate = 0.0;
    // A rate of 0 stands for no running device. The processor is still there and prepared, so the
    // rate alone has to keep the take from starting.
    bar.toggle();
    EXPECT_FALSE(recorder.isOpen());
    EXPECT_EQ(bar.status.getText(), "No audio device is running: choose one under Options.");
}
