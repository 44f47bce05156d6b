// Opening a file beneath a folder: plain files and links that stay inside open, while "..", links
// that lead out (to a file or through a folder) and what names no regular file do not; both the
// OS layer's own form and the portable checked real path agree. The reader keeps a file inside
// the folder it names there.
#include "SampleFixtures.h"

#include "plugin/platform/SampleSourceFile.h"

#include <cerrno>

#include <unistd.h>

using namespace samples_test;

namespace
{
struct Beneath : ReaderFixture
{
    juce::File inside = folder.file("inside");
    juce::File outsideFile = folder.file("outside.wav");

    void SetUp() override
    {
        ASSERT_TRUE(inside.getChildFile("sub").createDirectory());
        ASSERT_TRUE(folder.file("elsewhere").createDirectory());
        ASSERT_TRUE(writeSample(inside.getChildFile("a.wav"), 1, 48000.0, 400));
        ASSERT_TRUE(writeSample(outsideFile, 1, 48000.0, 400));
        ASSERT_TRUE(writeSample(folder.file("elsewhere/c.wav"), 1, 48000.0, 400));
        link("a.wav", "near.wav");
        link("../a.wav", "sub/up.wav");
        link("../outside.wav", "out.wav");
        link(outsideFile.getFullPathName(), "absolute.wav");
        link("../elsewhere", "away");
    }
    void link(const juce::String& target, const char* at) const
    {
        ASSERT_EQ(::symlink(target.toRawUTF8(), inside.getChildFile(at).getFullPathName().toRawUTF8()), 0) << at;
    }
};
} // namespace

TEST_F(Beneath, OnlyFilesWhoseRealPathStaysInsideTheFolderOpen)
{
    struct Case
    {
        const char* relative;
        int error;
        bool readable;
    };
    const Case cases[] = {
        { "a.wav", 0, true },           { "near.wav", 0, true },        { "sub/up.wav", 0, true },
        { "out.wav", EXDEV, false },    { "absolute.wav", EXDEV, false }, { "away/c.wav", EXDEV, false },
        { "../outside.wav", EXDEV, false }, { "missing.wav", ENOENT, false }, { "sub", 0, false },
    };
    using Open = kelto::morva::platform::SampleSourceFile (*)(const char*, const char*) noexcept;
    const std::pair<const char*, Open> forms[] = { { "OS layer", &kelto::morva::platform::openSampleSourceFileBeneath },
                                                   { "checked real path", &kelto::morva::platform::openCheckedBeneath } };
    const std::string base = inside.getFullPathName().toStdString();
    for (const auto& [name, opener] : forms)
        for (const Case& c : cases)
        {
            const kelto::morva::platform::SampleSourceFile f = opener(base.c_str(), c.relative);
            EXPECT_EQ(f.error, c.error) << name << ": " << c.relative;
            EXPECT_EQ(f.readable.valid(), c.readable) << name << ": " << c.relative;
        }
}

TEST_F(Beneath, ReaderRefusesALinkOutOfTheFolderItOpensBeneath)
{
    const juce::File out = inside.getChildFile("out.wav");
    EXPECT_NE(decodeSampleFile(store, out).asset, nullptr) << "without a folder the link is followed";
    const SampleDecodeResult refused = decodeSampleFile(store, out, {}, {}, {}, inside);
    EXPECT_EQ(refused.failure, static_cast<std::uint8_t>(SampleDecodeFailure::unreadable)) << refused.message;
    EXPECT_EQ(refused.asset, nullptr);
    EXPECT_NE(decodeSampleFile(store, inside.getChildFile("near.wav"), {}, {}, {}, inside).asset, nullptr);
}
