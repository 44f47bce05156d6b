// Hostile sample files: every reproducer is refused with a sentence, by our own header checks
// before any decoder sees it and, where the decoder itself would fail, by the decoder process
// without harm to this process. Also the files that are not files, the hash checked before
// decoding, and a processor closed while its decoder hangs.
#include "HostileFileBytes.h"
#include "SampleFixtures.h"

#include "plugin/SampleDecoderProcess.h"
#include "plugin/SampleHeaderCheck.h"

#include <sys/fsuid.h>
#include <sys/stat.h>

using namespace samples_test;

namespace
{
constexpr const char* unsafeMessage = "Sample file could not be decoded safely";

struct Hostile : ReaderFixture
{
    void TearDown() override { sampleDecoderTestBehaviour.store(nullptr); }

    juce::File save(const char* name, const Bytes& bytes) const
    {
        const juce::File f = folder.file(name);
        saveBytes(f, bytes);
        return f;
    }
    // A 16-bit file written by JUCE's writer for the name's format, as bytes.
    Bytes written(const char* name, int channels = 1, int frames = 4000) const
    {
        const juce::File f = folder.file(name);
        EXPECT_TRUE(writeSample(f, channels, 48000.0, frames));
        return loadBytes(f);
    }
};

void expectRefused(const SampleDecodeResult& r, SampleDecodeFailure failure, const std::string& what)
{
    EXPECT_EQ(r.failure, static_cast<std::uint8_t>(failure)) << what << ": " << r.message;
    EXPECT_EQ(r.message, sampleDecodeMessage(failure)) << what;
    EXPECT_EQ(r.asset, nullptr) << what;
}

// A valid mono 16-bit WAV followed by `tail`, its RIFF size covering everything.
Bytes wavWithTail(const Bytes& tail)
{
    return wavFile({}, 64, tail);
}

Bytes divisionByMinusOneWav()
{
    WavFmt f;
    f.bits = 65; // JUCE then divides the byte rate by the rate as int: INT_MIN / -1
    f.rate = 0xffffffffu;
    f.byteRate = 0x80000000u;
    return wavFile(f, 64);
}

Bytes endlessAdtlWav()
{
    Bytes list;
    putTag(list, "adtl");
    putChunk(list, "labl", 8, Bytes(8, 'a'));
    Bytes tail;
    putChunk(tail, "LIST", 0x10000, list); // runs past the end of the file
    return wavWithTail(tail);
}

Bytes hugeMetadataWav(const char* tag)
{
    Bytes tail;
    putChunk(tail, tag, 0xffffffffu, Bytes(16, 0));
    return wavWithTail(tail);
}
} // namespace

TEST_F(Hostile, ReproducersAreRefusedBeforeAnyDecoderWithTheirSentence)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        SampleDecodeFailure failure;
    };
    std::vector<Case> cases {
        { "fpe.wav", divisionByMinusOneWav(), SampleDecodeFailure::format },
        { "adtl.wav", endlessAdtlWav(), SampleDecodeFailure::format },
        { "bext.wav", hugeMetadataWav("bext"), SampleDecodeFailure::format },
        { "smpl.wav", hugeMetadataWav("smpl"), SampleDecodeFailure::format },
        { "cue.wav", hugeMetadataWav("cue "), SampleDecodeFailure::format },
        { "inst.wav", hugeMetadataWav("inst"), SampleDecodeFailure::format },
        { "rf64.wav", rf64File(1ull << 63), SampleDecodeFailure::frames },
        { "rf64-empty.wav", rf64File(0), SampleDecodeFailure::noFrames },
    };
    // AIFF sample sizes the reader does not really read (it played them as silence).
    for (const std::uint16_t bits : { std::uint16_t { 4 }, std::uint16_t { 12 }, std::uint16_t { 64 } })
    {
        Bytes aiff = written("base.aiff");
        const std::size_t comm = findTag(aiff, "COMM");
        aiff[comm + 14] = static_cast<std::uint8_t>(bits >> 8);
        aiff[comm + 15] = static_cast<std::uint8_t>(bits);
        cases.push_back({ bits == 4 ? "b4.aiff" : bits == 12 ? "b12.aiff" : "b64.aiff", aiff, SampleDecodeFailure::format });
    }
    // A FLAC header claiming 4 bits per sample (it played as full-scale noise).
    Bytes flac = written("base.flac");
    flac[8 + 12] &= 0xfe;
    flac[8 + 13] = static_cast<std::uint8_t>((flac[8 + 13] & 0x0f) | (3 << 4));
    cases.push_back({ "b4.flac", flac, SampleDecodeFailure::format });
    // A stereo Ogg stream chained to a mono one.
    Bytes chained = written("stereo.ogg", 2);
    const Bytes mono = written("mono.ogg", 1);
    chained.insert(chained.end(), mono.begin(), mono.end());
    cases.push_back({ "chained.ogg", chained, SampleDecodeFailure::format });
    // Content chosen by the bytes as well as the name: a FLAC named .wav.
    cases.push_back({ "flac-inside.wav", written("inner.flac"), SampleDecodeFailure::format });

    for (const Case& c : cases)
    {
        const juce::File f = save(c.name, c.bytes);
        EXPECT_EQ(checkSampleHeader(c.bytes.data(), c.bytes.size(), *sampleContainerForExtension(f.getFileExtension().toStdString()),
                                    {}),
                  c.failure)
            << c.name;
        // The decoder would crash if it saw these: make sure it is never asked.
        sampleDecoderTestBehaviour.store("crash");
        expectRefused(decodeSampleFile(store, f), c.failure, c.name);
    }
    sampleDecoderTestBehaviour.store(nullptr);
    const juce::File good = folder.file("good.wav");
    ASSERT_TRUE(writeSample(good, 2, 48000.0, 500));
    EXPECT_EQ(decodeSampleFile(store, good).failure, 0) << "the host process decodes on as before";
}

TEST_F(Hostile, ConsistentHeadersOfEveryFormatPass)
{
    for (const char* name : { "ok.wav", "ok.aiff", "ok.flac", "ok.ogg" })
    {
        const Bytes b = written(name, 2);
        EXPECT_EQ(checkSampleHeader(b.data(), b.size(), *sampleContainerForExtension(juce::File(name).getFileExtension().toStdString()),
                                    {}),
                  SampleDecodeFailure::none)
            << name;
    }
    // An ID3v2 tag before a FLAC stream, which libFLAC skips.
    Bytes tagged { 'I', 'D', '3', 4, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0 };
    const Bytes flac = written("inner.flac", 2);
    tagged.insert(tagged.end(), flac.begin(), flac.end());
    EXPECT_EQ(decodeSampleFile(store, save("tagged.flac", tagged)).failure, 0);

    WavFmt inconsistent;
    inconsistent.byteRate = 12345;
    const Bytes b = wavFile(inconsistent, 64);
    EXPECT_EQ(checkSampleHeader(b.data(), b.size(), SampleContainer::wav, {}), SampleDecodeFailure::format);
}

// The decoder process on its own, given the raw reproducers as if our checks had let them through:
// whatever JUCE does with them ends in the child.
TEST_F(Hostile, DecoderProcessContainsWhatTheReaderDoesWithReproducers)
{
    SampleDecodeLimits limits;
    limits.decodeTimeoutMs = 3000;
    for (const auto& [name, bytes] : { std::pair { "division by minus one", divisionByMinusOneWav() },
                                       std::pair { "endless adtl loop", endlessAdtlWav() },
                                       std::pair { "4 GiB bext", hugeMetadataWav("bext") },
                                       std::pair { "4 GiB smpl", hugeMetadataWav("smpl") } })
    {
        const MemoryFile input(bytes);
        ASSERT_GE(input.fd, 0);
        const SampleDecoderOutcome outcome = runSampleDecoder(store, input.fd, SampleContainer::wav, limits);
        EXPECT_EQ(outcome.status, SampleDecoderOutcome::Status::unsafe) << name;
    }
}

// Ogg files whose setup header makes the system libvorbis divide by zero are not crafted here:
// the class (the codec killing its process) is covered by the decoder's crash hook.
TEST_F(Hostile, CrashHangAndGarbageFromTheDecoderAreRefusals)
{
    const juce::File f = folder.file("fine.ogg");
    ASSERT_TRUE(writeSample(f, 2, 48000.0, 4000));
    ASSERT_EQ(decodeSampleFile(store, f).failure, 0);
    SampleDecodeLimits limits;
    limits.decodeTimeoutMs = 1000;
    for (const char* behaviour : { "crash", "hang", "garbage" })
    {
        sampleDecoderTestBehaviour.store(behaviour);
        expectRefused(decodeSampleFile(store, f, limits), SampleDecodeFailure::unsafe, behaviour);
    }
}

TEST_F(Hostile, PathsThatAreNotReadableFilesSayWhatTheyAre)
{
    const juce::File fifo = folder.file("pipe.wav");
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    expectRefused(decodeSampleFile(store, fifo), SampleDecodeFailure::notRegular, "fifo");
    expectRefused(decodeSampleFile(store, juce::File("/dev/zero")), SampleDecodeFailure::notRegular, "device");
    const juce::File link = folder.file("device.wav");
    ASSERT_TRUE(juce::File("/dev/zero").createSymbolicLink(link, true));
    expectRefused(decodeSampleFile(store, link), SampleDecodeFailure::notRegular, "link to a device");
    expectRefused(decodeSampleFile(store, folder.file("absent.wav")), SampleDecodeFailure::noFile, "absent");

    SampleDecodeLimits limits;
    limits.maxFileBytes = 100;
    const juce::File big = folder.file("big.wav");
    ASSERT_TRUE(writeSample(big, 1, 48000.0, 100));
    expectRefused(decodeSampleFile(store, big, limits), SampleDecodeFailure::size, "too large");
}

TEST_F(Hostile, AFileWithoutReadPermissionIsUnreadable)
{
    const juce::File f = folder.file("locked.wav");
    ASSERT_TRUE(writeSample(f, 1, 48000.0, 100));
    ASSERT_EQ(::chmod(f.getFullPathName().toRawUTF8(), 0), 0);
    // Permission bits do not stop root: this thread then checks files as nobody.
    const bool root = ::geteuid() == 0;
    if (root)
        ::setfsuid(65534);
    const SampleDecodeResult r = decodeSampleFile(store, f);
    if (root)
        ::setfsuid(0);
    expectRefused(r, SampleDecodeFailure::unreadable, "unreadable");
}

TEST_F(Hostile, AWrongHashIsRefusedBeforeTheDecoderRuns)
{
    const juce::File f = save("fpe.wav", divisionByMinusOneWav());
    sampleDecoderTestBehaviour.store("crash");
    const SampleDecodeResult r = decodeSampleFile(store, f, {}, {}, std::string(64, '0'));
    expectRefused(r, SampleDecodeFailure::differentContent, "wrong hash");
    EXPECT_EQ(r.message, "Content differs from the saved sample. Choose the original file.");
}

namespace
{
std::atomic<bool> decoding { false };
void noteDecoding(std::uint32_t, std::uint8_t)
{
    decoding = true;
}
} // namespace

using HostileInProcessor = ProcessorFixture;

TEST_F(HostileInProcessor, CrashingDecoderEndsTheRequestAsLoadFailed)
{
    const juce::File f = folder.file("fine.wav");
    ASSERT_TRUE(writeSample(f, 1, 48000.0, 400));
    sampleDecoderTestBehaviour.store("crash");
    p.scheduleSampleDecode(clipId, 0, f, false);
    settle();
    sampleDecoderTestBehaviour.store(nullptr);
    EXPECT_EQ(request(clipId, 0)->state, SampleAssetState::loadFailed);
    EXPECT_EQ(request(clipId, 0)->message, unsafeMessage);
    EXPECT_EQ(saved(clipId, 0).location, "") << "the patch keeps its reference";
}

TEST_F(HostileInProcessor, ClosingDuringAHungDecodeReturnsWithinTheBound)
{
    const juce::File f = folder.file("fine.wav");
    ASSERT_TRUE(writeSample(f, 1, 48000.0, 400));
    sampleDecoderTestBehaviour.store("hang");
    decoding = false;
    SampleDecodeJob::decodeStartedHook.store(&noteDecoding);
    p.scheduleSampleDecode(clipId, 0, f, false);
    while (!decoding)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the decoder is running and hangs
    const auto start = std::chrono::steady_clock::now();
    processor.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    sampleDecoderTestBehaviour.store(nullptr);
    EXPECT_LT(took, std::chrono::seconds(5)) << "the decode would otherwise wait out its 60 s limit";
}

TEST_F(HostileInProcessor, HashlessSavedReferencesDecodeMarkedUnverified)
{
    const juce::File f = folder.file("hashless.wav");
    ASSERT_TRUE(writeSample(f, 1, 48000.0, 700));
    SampleAssetReference ref;
    ref.location = f.getFullPathName().toStdString();
    ref.name = "hashless";
    install(clipId, 0, ref, GraphUpdateKind::fullReplacement);
    settle();
    ASSERT_TRUE(request(clipId, 0).has_value());
    EXPECT_EQ(request(clipId, 0)->state, SampleAssetState::ready) << request(clipId, 0)->message;
    EXPECT_TRUE(request(clipId, 0)->unverified);
    ASSERT_NE(asset(clipId, 0), nullptr);
    EXPECT_EQ(saved(clipId, 0).hash, fileHash(f)) << "the decoded content's hash is stored";

    p.scheduleSampleDecode(clipId, 0, f, true);
    settle();
    EXPECT_FALSE(request(clipId, 0)->unverified) << "a verified reload clears the mark";
}
