/*
 * Synthesizes a struck bell, packs it as a WAV in memory and derives the reference by which a
 * patch names it. Decaying sine partials and a short noise burst are summed as doubles, the tail
 * is faded, and the result is rounded to 16-bit samples behind a 44-byte header. The reference
 * hashes the finished bytes, so a change to a constant, or even to the order of the arithmetic,
 * can change the hash as well.
 */
#include "tools/examplepatches/ExampleSamples.h"

#include "plugin/ContentHash.h"

#include <algorithm>
#include <array>

namespace kelto::morva::examples
{

namespace
{
constexpr std::uint32_t wavRate = 48000;
constexpr std::uint32_t wavHeaderBytes = 44;
constexpr std::uint32_t bellFrames = 72000; // 1.5 s
constexpr std::uint32_t bellFadeFrames = 2400; // the last 50 ms fade to silence
constexpr double bellFundamental = 261.6255653005986; // middle C, Hz
constexpr double twoPi = 6.283185307179586;

// Power series, so that the values are the same on every compiler and library.
double seriesExp(double x)
{
    // Thirty terms are ample for the arguments used here, which are small and negative, such as
    // -1/192 for the strike.
    double term = 1.0, sum = 1.0;
    for (int n = 1; n < 30; ++n)
    {
        term = term * x / n;
        sum += term;
    }
    return sum;
}

struct CosSin
{
    double c, s;
};

CosSin seriesCosSin(double w)
{
    // Each term is w^n / n!; n modulo 4 picks its sign and whether it belongs to the cosine or the
    // sine.
    double term = 1.0, c = 0.0, s = 0.0;
    for (int n = 0; n < 40; ++n)
    {
        if (n % 4 == 0)
            c += term;
        else if (n % 4 == 1)
            s += term;
        else if (n % 4 == 2)
            c -= term;
        else
            s -= term;
        term = term * w / (n + 1);
    }
    return { c, s };
}

struct Partial
{
    double ratio;     // of the fundamental
    double amplitude;
    double decay;     // seconds to fall by 1/e
};

// The partials of the bell: a low hum, the strike tone and inharmonic upper modes that die sooner.
constexpr std::array<Partial, 8> bellPartials { {
    { 0.5, 0.10, 0.90 },
    { 1.0, 0.30, 0.70 },
    { 1.19, 0.14, 0.45 },
    { 1.51, 0.10, 0.40 },
    { 2.0, 0.12, 0.35 },
    { 2.74, 0.07, 0.22 },
    { 3.67, 0.05, 0.15 },
    { 5.12, 0.03, 0.08 },
} };

std::vector<double> bellSignal()
{
    std::vector<double> signal(bellFrames, 0.0);
    for (const Partial& p : bellPartials)
    {
        const CosSin step = seriesCosSin(twoPi * bellFundamental * p.ratio / wavRate);
        const double fall = seriesExp(-1.0 / (p.decay * wavRate));
        // A unit vector turned by one fixed angle per sample yields the sine; starting from s = 0,
        // each partial begins without a jump.
        double c = 1.0, s = 0.0, gain = p.amplitude;
        for (double& v : signal)
        {
            v += gain * s;
            // The new cosine is held back because the sine update still needs the old one.
            const double nc = c * step.c - s * step.s;
            s = s * step.c + c * step.s;
            c = nc;
            gain *= fall;
        }
    }
    // The strike: a few milliseconds of noise from a fixed linear congruential sequence.
    std::uint32_t noise = 0x2545F491u;
    double strike = 0.08;
    const double strikeFall = seriesExp(-1.0 / (0.004 * wavRate));
    for (double& v : signal)
    {
        noise = noise * 1664525u + 1013904223u;
        // The top 24 bits, 0 to 16777215, map to -1 up to just below 1.
        v += strike * (static_cast<double>(noise >> 8) / 8388608.0 - 1.0);
        strike *= strikeFall;
    }
    // i counts back from the end: the last frame is multiplied by 0 and frame 69600 by 2399/2400.
    for (std::uint32_t i = 0; i < bellFadeFrames; ++i)
        signal[bellFrames - 1 - i] *= static_cast<double>(i) / bellFadeFrames;
    return signal;
}

// Low byte first, as WAV requires: 48000 is 0xBB80 and goes out as 0x80, 0xBB.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v & 0xFFu));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFFu));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    put16(out, v & 0xFFFFu);
    put16(out, v >> 16);
}

void putTag(std::vector<std::uint8_t>& out, const char (&tag)[5])
{
    out.insert(out.end(), tag, tag + 4);
}

// A mono 16-bit PCM WAV of the signal (full scale 1.0), rounded to the nearest step.
std::vector<std::uint8_t> monoWav(const std::vector<double>& signal)
{
    const auto dataBytes = static_cast<std::uint32_t>(signal.size() * 2);
    std::vector<std::uint8_t> out;
    out.reserve(wavHeaderBytes + dataBytes);
    putTag(out, "RIFF");
    // The RIFF size leaves out its own tag and itself, 8 bytes: 72000 frames give 36 + 144000 =
    // 144036.
    put32(out, wavHeaderBytes - 8 + dataBytes);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, 1); // channels
    put32(out, wavRate);
    put32(out, wavRate * 2);
    put16(out, 2);
    put16(out, 16);
    putTag(out, "data");
    put32(out, dataBytes);
    for (const double v : signal)
    {
        // The partial amplitudes add up to 0.91 and the strike to at most 0.08, so the bell stays
        // inside the clamp.
        const double scaled = std::clamp(v, -1.0, 1.0) * 32767.0;
        // The cast cuts towards zero, so half a step is added away from zero first: 0.5 scales to
        // 16383.5 and is stored as 16384.
        const auto rounded = static_cast<std::int32_t>(scaled < 0.0 ? scaled - 0.5 : scaled + 0.5);
        put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(rounded)));
    }
    return out;
}
} // namespace

ExampleSample struckBellSample()
{
    return { "samples/struck-bell.wav", monoWav(bellSignal()) };
}

std::vector<ExampleSample> exampleSamples()
{
    std::vector<ExampleSample> all;
    all.push_back(struckBellSample());
    return all;
}

SampleAssetReference exampleSampleReference(const ExampleSample& sample)
{
    ContentHash hash;
    hash.add(sample.bytes.data(), sample.bytes.size());
    SampleAssetReference r;
    r.storage = SampleStorage::managed;
    r.location = sample.location;
    r.hash = hash.hex();
    const std::string_view file = sample.location.substr(sample.location.rfind('/') + 1);
    r.name = file.substr(0, file.rfind('.'));
    // The bytes must hold at least the header, since this unsigned subtraction would wrap below
    // it; 144044 bytes give 72000 frames.
    r.frames = (sample.bytes.size() - wavHeaderBytes) / 2;
    r.sampleRate = wavRate;
    r.channels = 1;
    return r;
}

} // namespace kelto::morva::examples
