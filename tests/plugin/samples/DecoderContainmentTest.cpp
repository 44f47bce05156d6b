// The decoder process as a boundary: a decoder that cannot be started is named as such, a decoder
// that reaches beyond its descriptors is killed, anything it leaves behind holding its output is
// killed with it, and the input it reads cannot be changed once it is handed over.
#include "SampleFixtures.h"

#include "plugin/SampleDecoderProcess.h"
#include "plugin/platform/DecoderConfinement.h"
#include "plugin/platform/SampleInputFile.h"

#include <cerrno>
#include <cstring>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace samples_test;

namespace
{
struct Containment : ReaderFixture
{
    juce::File sample = folder.file("fine.wav");

    void SetUp() override { ASSERT_TRUE(writeSample(sample, 2, 48000.0, 4000)); }
    void TearDown() override
    {
        sampleDecoderTestBehaviour.store(nullptr);
        sampleDecoderTestExecutable.store(nullptr);
    }
};
} // namespace

TEST_F(Containment, ADecoderThatCannotStartIsNamedWithTheReason)
{
    const juce::File plain = folder.file("plain");
    plain.replaceWithText("#!/bin/sh\n");
    ASSERT_EQ(::chmod(plain.getFullPathName().toRawUTF8(), 0644), 0);
    const juce::File folderInItsPlace = folder.file("a-folder");
    ASSERT_TRUE(folderInItsPlace.createDirectory());
    struct Case
    {
        const char* what;
        juce::File decoder;
        int error;
    };
    const Case cases[] = { { "absent", folder.file("absent"), ENOENT },
                           { "not executable", plain, EACCES },
                           { "a folder", folderInItsPlace, EACCES } };
    for (const Case& c : cases)
    {
        const std::string path = c.decoder.getFullPathName().toStdString();
        sampleDecoderTestExecutable.store(path.c_str());
        const SampleDecodeResult r = decodeSampleFile(store, sample);
        sampleDecoderTestExecutable.store(nullptr);
        EXPECT_EQ(r.failure, static_cast<std::uint8_t>(SampleDecodeFailure::decoderNotStarted)) << c.what;
        EXPECT_EQ(r.message, "The sample decoder could not be started: " + path + " (" + std::strerror(c.error) + ")")
            << c.what;
        EXPECT_EQ(r.asset, nullptr) << c.what;
    }
    EXPECT_EQ(decodeSampleFile(store, sample).failure, 0) << "the decoder beside the binary starts";
}

TEST_F(Containment, ADecoderThatOpensAFileOrStartsAProcessIsKilled)
{
    if (!platform::decoderSystemCallFilterAvailable())
        GTEST_SKIP() << "this build's decoder installs no system-call filter here";
    // Both behaviours go on to decode as usual when nothing stops them.
    for (const char* behaviour : { "open", "fork" })
    {
        sampleDecoderTestBehaviour.store(behaviour);
        const SampleDecodeResult r = decodeSampleFile(store, sample);
        EXPECT_EQ(r.failure, static_cast<std::uint8_t>(SampleDecodeFailure::unsafe)) << behaviour << ": " << r.message;
    }
}

TEST_F(Containment, AGrandchildHoldingTheOutputNeitherHoldsTheLoadNorOutlivesIt)
{
    // Orphans of this process's children become its children, so their end can be seen here.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
    sampleDecoderTestBehaviour.store("grandchild");
    const auto start = std::chrono::steady_clock::now();
    const SampleDecodeResult r = decodeSampleFile(store, sample); // the 60 s time-out stays in force
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.failure, static_cast<std::uint8_t>(SampleDecodeFailure::unsafe)) << r.message;
    EXPECT_LT(took, std::chrono::seconds(30)) << "the load waited for the time-out";

    bool survivor = true;
    for (int attempt = 0; attempt < 500 && survivor; ++attempt)
    {
        int status = 0;
        const pid_t reaped = ::waitpid(-1, &status, WNOHANG);
        survivor = !(reaped < 0 && errno == ECHILD);
        if (reaped == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(survivor) << "the decoder's grandchild is still running";
}

TEST(DecoderInput, CannotBeChangedOnceHandedOver)
{
    platform::SampleInputFile input(4);
    ASSERT_TRUE(input.valid());
    ASSERT_EQ(::pwrite(input.writable(), "abcd", 4, 0), 4);
    const int fd = input.finishWriting();
    ASSERT_GE(fd, 0);
    EXPECT_LT(::pwrite(fd, "wxyz", 4, 0), 0);
    EXPECT_NE(::ftruncate(fd, 2), 0);
    char back[5] = {};
    ASSERT_EQ(::pread(fd, back, 4, 0), 4);
    EXPECT_STREQ(back, "abcd");
    struct stat info {};
    ASSERT_EQ(::fstat(fd, &info), 0);
    EXPECT_EQ(info.st_size, 4);
}
