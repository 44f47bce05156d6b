/*
 * Renders three string voices one after another into shared outputs, so notes that have been let
 * go keep ringing while the newest string takes the pitch and the excitation. For each block the
 * engine picks the active string, records its frequency in a short history, and has each voice
 * build an exciter signal in one shared scratch buffer. That signal is added to aux and then
 * drives the voice's delay loop: a read through the non-linearity, a DC blocker, a damping
 * low-pass and a write back. Init must run first, because without its arena buffers the engine
 * only clears its outputs.
 */
#include "engines/spectra/StringEngine.h"

#include <algorithm>
#include <cmath>

#include "engines/dspkit/Random.h"

namespace spectra {

using dspkit::Clamp;

// Entry 0 is 0.75 because atan(1) / pi is a quarter, and entry 12, one octave up, is about 0.8524.
// The 257th entry exists only as the right-hand neighbour when interpolating from index 255.
const float lut_svf_shift[257] = {
    0.75f, 0.7591880559921265f, 0.7683455348014832f, 0.777442455291748f, 0.7864497303962708f, 0.7953397631645203f,
    0.8040867447853088f, 0.8126670122146606f, 0.8210594058036804f, 0.8292452096939087f, 0.8372083902359009f, 0.8449356555938721f,
    0.8524163961410522f, 0.8596423864364624f, 0.8666080236434937f, 0.873309850692749f, 0.8797463178634644f, 0.8859179019927979f,
    0.8918265700340271f, 0.8974757194519043f, 0.9028699994087219f, 0.9080149531364441f, 0.9129169583320618f, 0.9175831079483032f,
    0.9220208525657654f, 0.9262381792068481f, 0.9302431344985962f, 0.9340440034866333f, 0.9376491904258728f, 0.9410669803619385f,
    0.9443055987358093f, 0.9473732113838196f, 0.9502777457237244f, 0.9530269503593445f, 0.9556283354759216f, 0.9580891728401184f,
    0.9604165554046631f, 0.9626172780990601f, 0.9646977186203003f, 0.96666419506073f, 0.9685226678848267f, 0.970278799533844f,
    0.9719380140304565f, 0.9735055565834045f, 0.9749862551689148f, 0.9763848781585693f, 0.9777058362960815f, 0.9789533615112305f,
    0.9801314473152161f, 0.9812439680099487f, 0.9822944402694702f, 0.9832862615585327f, 0.9842227697372437f, 0.9851069450378418f,
    0.9859417080879211f, 0.9867298007011414f, 0.9874737858772278f, 0.988176167011261f, 0.9888392686843872f, 0.9894651770591736f,
    0.990056037902832f, 0.9906138181686401f, 0.9911403656005859f, 0.9916373491287231f, 0.992106556892395f, 0.9925494194030762f,
    0.992967426776886f, 0.9933620095252991f, 0.9937344789505005f, 0.9940860271453857f, 0.9944179058074951f, 0.9947311282157898f,
    0.9950268268585205f, 0.9953058958053589f, 0.9955693483352661f, 0.9958179593086243f, 0.9960526823997498f, 0.9962741732597351f,
    0.9964832663536072f, 0.9966806173324585f, 0.9968669414520264f, 0.9970427751541138f, 0.9972087144851685f, 0.997365415096283f,
    0.9975132346153259f, 0.9976528286933899f, 0.9977845549583435f, 0.997908890247345f, 0.9980262517929077f, 0.9981370568275452f,
    0.9982416033744812f, 0.9983402490615845f, 0.9984334111213684f, 0.9985213279724121f, 0.9986043572425842f, 0.9986826777458191f,
    0.9987565875053406f, 0.9988263845443726f, 0.9988922476768494f, 0.9989544153213501f, 0.9990131258964539f, 0.9990684986114502f,
    0.9991207718849182f, 0.9991701245307922f, 0.9992167353630066f, 0.999260663986206f, 0.9993021488189697f, 0.9993413090705872f,
    0.9993783235549927f, 0.9994131922721863f, 0.9994461536407471f, 0.999477207660675f, 0.9995065331459045f, 0.9995342493057251f,
    0.9995604157447815f, 0.9995850920677185f, 0.9996083378791809f, 0.999630331993103f, 0.9996510744094849f, 0.999670684337616f,
    0.9996891617774963f, 0.9997066259384155f, 0.9997230768203735f, 0.9997386336326599f, 0.9997532963752747f, 0.9997671246528625f,
    0.9997801780700684f, 0.9997925162315369f, 0.9998041987419128f, 0.9998151659965515f, 0.9998255372047424f, 0.9998353123664856f,
    0.9998445510864258f, 0.9998533129692078f, 0.9998615384101868f, 0.9998692870140076f, 0.9998766183853149f, 0.9998835921287537f,
    0.9998900890350342f, 0.9998962879180908f, 0.999902069568634f, 0.9999076128005981f, 0.9999127984046936f, 0.9999176859855652f,
    0.9999222755432129f, 0.9999266266822815f, 0.999930739402771f, 0.9999346733093262f, 0.9999383091926575f, 0.9999417662620544f,
    0.9999450445175171f, 0.9999481439590454f, 0.9999510645866394f, 0.9999538064002991f, 0.9999563694000244f, 0.9999588131904602f,
    0.9999611377716064f, 0.9999633431434631f, 0.9999653697013855f, 0.9999673366546631f, 0.9999691843986511f, 0.9999709129333496f,
    0.9999725222587585f, 0.9999740719795227f, 0.9999755024909973f, 0.9999768733978271f, 0.9999781847000122f, 0.9999794363975525f,
    0.9999805688858032f, 0.9999816417694092f, 0.9999827146530151f, 0.9999836683273315f, 0.9999845623970032f, 0.9999854564666748f,
    0.9999862909317017f, 0.999987006187439f, 0.999987781047821f, 0.9999884366989136f, 0.9999890923500061f, 0.9999896883964539f,
    0.9999902844429016f, 0.9999908208847046f, 0.9999913573265076f, 0.9999918341636658f, 0.999992311000824f, 0.9999927282333374f,
    0.9999931454658508f, 0.9999935030937195f, 0.9999938607215881f, 0.9999942183494568f, 0.9999945759773254f, 0.9999948740005493f,
    0.9999951720237732f, 0.9999954104423523f, 0.9999956488609314f, 0.9999958872795105f, 0.9999961256980896f, 0.9999963641166687f,
    0.999996542930603f, 0.9999967813491821f, 0.9999969601631165f, 0.9999971389770508f, 0.9999972581863403f, 0.9999974370002747f,
    0.9999975562095642f, 0.9999977350234985f, 0.9999978542327881f, 0.9999979734420776f, 0.9999980926513672f, 0.999998152256012f,
    0.9999982714653015f, 0.9999983906745911f, 0.9999984502792358f, 0.9999985694885254f, 0.9999986290931702f, 0.9999986886978149f,
    0.9999988079071045f, 0.9999988675117493f, 0.999998927116394f, 0.9999989867210388f, 0.9999990463256836f, 0.9999991059303284f,
    0.9999991655349731f, 0.9999991655349731f, 0.9999992251396179f, 0.9999992847442627f, 0.9999993443489075f, 0.9999993443489075f,
    0.9999994039535522f, 0.9999994039535522f, 0.999999463558197f, 0.999999463558197f, 0.9999995231628418f, 0.9999995231628418f,
    0.9999995827674866f, 0.9999995827674866f, 0.9999996423721313f, 0.9999996423721313f, 0.9999996423721313f, 0.9999997019767761f,
    0.9999997019767761f, 0.9999997019767761f, 0.9999997019767761f, 0.9999997615814209f, 0.9999997615814209f, 0.9999997615814209f,
    0.9999997615814209f, 0.9999998211860657f, 0.9999998211860657f, 0.9999998211860657f, 0.9999998211860657f, 0.9999998211860657f,
    0.9999998211860657f, 0.9999998807907104f, 0.9999998807907104f, 0.9999998807907104f, 0.9999998807907104f,
};

namespace {

// Both line lengths must stay powers of two, since indices wrap by masking. Adding the mask and
// masking again steps an index back by one, so 0 becomes 1023 here.
constexpr size_t kStringMask = String::kStringLength - 1;
constexpr size_t kStretchMask = String::kStretchLength - 1;
// Longest read behind the write position that keeps the four Hermite points inside the line.
constexpr float kMaxDelay = static_cast<float>(String::kStringLength) - 4.0f;

// The index stops at 255 so that i + 1 stays inside the table. An input of 256 then gives t = 1
// and returns the last entry.
float SvfShift(float semitones) {
  const float x = Clamp(semitones, 0.0f, 256.0f);
  const size_t i = std::min(static_cast<size_t>(x), size_t{255});
  const float t = x - static_cast<float>(i);
  return lut_svf_shift[i] + (lut_svf_shift[i + 1] - lut_svf_shift[i]) * t;
}

// h_ is 1 / (1 + r_ * g_ + g_ * g_) for these values of g_ and r_, so the three must be changed
// together.
void InitFilter(dspkit::StateVariableFilter& f) {
  f.g_ = 0.031427510f;
  f.r_ = 0.01f;
  f.h_ = 0.99869978f;
  f.state_1_ = 0.0f;
  f.state_2_ = 0.0f;
}

}  // namespace

// The loop length is set here rather than in Reset, so a later Reset keeps the tuning. A null
// allocator leaves both lines null, and Process then returns without touching its output.
void String::Init(dspkit::BufferAllocator* allocator) {
  string_line_ = allocator != nullptr ? allocator->Allocate<float>(kStringLength) : nullptr;
  stretch_line_ = allocator != nullptr ? allocator->Allocate<float>(kStretchLength) : nullptr;
  InitFilter(iir_damping_filter_);
  dc_pole_ = 0.9995833f;
  delay_ = 100.0f;
  Reset();
}

void String::Reset() {
  if (string_line_ != nullptr) std::fill(string_line_, string_line_ + kStringLength, 0.0f);
  if (stretch_line_ != nullptr) std::fill(stretch_line_, stretch_line_ + kStretchLength, 0.0f);
  string_write_ = 0;
  stretch_write_ = 0;
  iir_damping_filter_.Init();
  dc_x_ = 0.0f;
  dc_y_ = 0.0f;
  dispersion_noise_ = 0.0f;
  curved_bridge_ = 0.0f;
  src_phase_ = 0.0f;
  out_sample_[0] = out_sample_[1] = 0.0f;
}

// The sign selects the model and the magnitude its strength. Zero goes to the curved bridge with
// amount 0, where the length change vanishes and a plain string remains.
void String::Process(float f0, float non_linearity, float brightness, float decay,
                     const float* in, float* out, size_t size) {
  if (string_line_ == nullptr || stretch_line_ == nullptr || size == 0) return;
  if (non_linearity <= 0.0f) {
    ProcessInternal<STRING_NON_LINEARITY_CURVED_BRIDGE>(f0, -non_linearity, brightness, decay, in,
                                                        out, size);
  } else {
    ProcessInternal<STRING_NON_LINEARITY_DISPERSION>(f0, non_linearity, brightness, decay, in,
                                                     out, size);
  }
}

// The loop may advance more slowly than the output: it steps only when src_phase_ passes 1, and
// the output is interpolated between the last two steps. This lets notes whose period exceeds the
// line still sound at pitch.
template <StringNonLinearity non_linearity>
void String::ProcessInternal(float f0, float amount, float brightness, float decay,
                             const float* in, float* out, size_t size) {
  f0 = std::max(f0, 1e-7f);
  // The clamp keeps the loop within the line, and rate makes up the difference. With f0 = 0.0005
  // the true period is 2000 samples, so the loop uses 1020 and advances at rate 0.51.
  const float period = Clamp(1.0f / f0, 4.0f, 1020.0f);
  float rate = f0 * period;
  // At full rate the phase is pinned to 1, so each sample takes exactly one step and the
  // interpolation returns the newest value. The threshold just under 1 absorbs rounding in f0 *
  // period.
  if (rate >= 0.9999f) {
    src_phase_ = 1.0f;
    rate = 1.0f;
  }

  // Damping cutoff in semitones above the note. For example, decay 0.5 and brightness 0.5 give 12
  // + 15 + 12 = 39.
  float semitones = std::min(12.0f + 60.0f * decay * decay + 24.0f * brightness, 84.0f);
  float cutoff = std::min(f0 * dspkit::PitchRatio(semitones), 0.499f);
  // Over the last 5% of decay, e climbs from 0 to 1 and opens the damping filter almost fully, so
  // the loop loses very little per pass. semitones moves along with it so that the length
  // correction follows the new cutoff.
  if (decay >= 0.95f) {
    const float e = 20.0f * (decay - 0.95f);
    cutoff += (0.4999f - cutoff) * e;
    semitones += (128.0f - semitones) * e;
    if constexpr (non_linearity == STRING_NON_LINEARITY_DISPERSION) {
      brightness += (1.0f - brightness) * e;
    }
  }
  {
    const float g = dspkit::FastTanPi(cutoff);
    // With r_ at 2 the denominator is (1 + g) squared, which has no resonant peak that could boost
    // the loop around the cutoff.
    iir_damping_filter_.g_ = g;
    iir_damping_filter_.r_ = 2.0f;
    iir_damping_filter_.h_ = 1.0f / (1.0f + 2.0f * g + g * g);
  }
  // The filter's own lag counts towards the period, so the line is made shorter: a period of 200
  // at 39 semitones targets about 193.3. The change is spread over the block to avoid a jump in
  // pitch. At reduced rates fewer steps run, so the remainder carries into later blocks.
  const float delay_increment = (period * SvfShift(semitones) - delay_) / static_cast<float>(size);

  float stretch = 0.0f, jitter = 0.0f, noise_filter = 0.0f, ap_gain = 0.0f, stretch_point = 1.0f;
  if constexpr (non_linearity == STRING_NON_LINEARITY_DISPERSION) {
    // stretch rises from 0 to 0.225 as amount goes from 0 to 1. Jitter begins only above 0.75 and
    // grows with the square, giving 0.025 at 0.875 and 0.1 at 1.
    stretch = amount * (2.0f - amount) * 0.225f;
    const float noise_amount = amount > 0.75f ? 4.0f * (amount - 0.75f) : 0.0f;
    jitter = 0.1f * noise_amount * noise_amount;
    noise_filter = 0.06f + 0.94f * brightness * brightness;
    ap_gain = -0.618f * amount / (std::fabs(amount) + 0.15f);
    stretch_point = Clamp(period / 300.0f, 1.0f, 2.1f);
  }

  for (size_t i = 0; i < size; ++i) {
    src_phase_ += rate;
    if (src_phase_ > 1.0f) {
      src_phase_ -= 1.0f;
      delay_ += delay_increment;
      float s;
      if constexpr (non_linearity == STRING_NON_LINEARITY_CURVED_BRIDGE) {
        // The previous step's bridge value modulates the length: positive values shorten the loop
        // and negative ones lengthen it.
        const float length =
            Clamp(delay_ * (1.0f - curved_bridge_ * amount * amount * 0.01f), 1.0f, kMaxDelay);
        const size_t whole = static_cast<size_t>(length);
        s = dspkit::InterpolateHermite(string_line_, string_write_ + whole,
                                       length - static_cast<float>(whole), kStringMask);
        // e + |e| is twice the excess over 0.025 and zero below it, so quiet strings stay in tune.
        // A sample of 0.125 gives 0.2 and one of -0.125 gives -0.3.
        const float e = std::fabs(s) - 0.025f;
        curved_bridge_ = (s > 0.0f ? 1.0f : -1.5f) * (e + std::fabs(e));
      } else {
        // A one-pole low-pass over noise centred on zero makes the length wander smoothly. Higher
        // brightness lets it move faster.
        dispersion_noise_ +=
            (dspkit::Random::NextFloat() - 0.5f - dispersion_noise_) * noise_filter;
        const float length = Clamp(delay_ * (1.0f + jitter * dispersion_noise_), 1.0f, kMaxDelay);
        // Splits the loop between the stretch line (a) and the main line (m). With length 200,
        // stretch 0.225 and stretch_point 1, a is 45 and m about 184.8.
        const float a = stretch * length;
        const float m = length + a * (0.308f * stretch - 0.408f) * stretch_point;
        // Short loops or a small stretch leave too little for either line, so the whole length is
        // then read from the main line without dispersion.
        if (a >= 4.0f && m >= 4.0f) {
          const size_t mw = static_cast<size_t>(m);
          const float mf = m - static_cast<float>(mw);
          const float x0 = string_line_[(string_write_ + mw) & kStringMask];
          const float x1 = string_line_[(string_write_ + mw + 1) & kStringMask];
          const float x = x0 + (x1 - x0) * mf;
          const size_t aw = std::min(static_cast<size_t>(a), kStretchMask);
          // An all-pass around the stretch line: it leaves the level of each partial alone but
          // delays them by different amounts, which makes the partials inharmonic. Both uses of
          // ap_gain must match, with opposite signs, to keep the level flat.
          const float y = stretch_line_[(stretch_write_ + aw) & kStretchMask];
          const float w = x + ap_gain * y;
          stretch_line_[stretch_write_] = w;
          stretch_write_ = (stretch_write_ + kStretchMask) & kStretchMask;
          s = y - ap_gain * w;
        } else {
          const size_t whole = static_cast<size_t>(length);
          s = dspkit::InterpolateHermite(string_line_, string_write_ + whole,
                                         length - static_cast<float>(whole), kStringMask);
        }
      }
      float v = s + in[i];
      // A NaN or infinity written to the line would keep circulating, so it is replaced by zero,
      // and large values are limited to 20 either way.
      v = std::isfinite(v) ? Clamp(v, -20.0f, 20.0f) : 0.0f;
      // This DC blocker stops a constant offset from building up in the loop. It needs the
      // previous dc_x_ and dc_y_, so they are updated only afterwards.
      const float y = v - dc_x_ + dc_pole_ * dc_y_;
      dc_x_ = v;
      dc_y_ = y;
      const float lp = iir_damping_filter_.Process<dspkit::FILTER_MODE_LOW_PASS>(y);
      string_line_[string_write_] = lp;
      // The write position moves backwards, so adding an offset to it reaches older samples, and
      // offset 1 is the value just written.
      string_write_ = (string_write_ + kStringMask) & kStringMask;
      out_sample_[1] = out_sample_[0];
      out_sample_[0] = lp;
    }
    out[i] += out_sample_[1] + (out_sample_[0] - out_sample_[1]) * src_phase_;
  }
}

template void String::ProcessInternal<STRING_NON_LINEARITY_CURVED_BRIDGE>(float, float, float,
                                                                          float, const float*,
                                                                          float*, size_t);
template void String::ProcessInternal<STRING_NON_LINEARITY_DISPERSION>(float, float, float, float,
                                                                      const float*, float*,
                                                                      size_t);

// No noise is pending after Init, so the voice stays silent until a trigger or sustain arrives.
void StringVoice::Init(dspkit::BufferAllocator* allocator) {
  InitFilter(excitation_filter_);
  string_.Init(allocator);
  remaining_noise_samples_ = 0;
}

// Builds the exciter in temp, adds it to aux and lets the string add its response to out. Accent
// moves brightness and damping up to a quarter of the way to 1, so brightness 0.6 at full accent
// becomes 0.7. The exciter filter is retuned only on sustain or a trigger.
void StringVoice::Render(bool sustain, bool trigger, float accent, float f0, float structure,
                         float brightness, float damping, float* temp, float* out, float* aux,
                         size_t size) {
  f0 = std::max(f0, 1e-7f);
  const float b = brightness + (1.0f - brightness) * accent * 0.25f;
  const float d = damping + (1.0f - damping) * accent * 0.25f;
  if (sustain || trigger) {
    // The exponent runs from -36 semitones at b = 0 to +36 at b = 1, which puts the cutoff between
    // half and 32 times the note, capped below half the sample rate.
    const float c =
        std::min(4.0f * f0 * dspkit::PitchRatio(72.0f * ((2.0f - b) * b - 0.5f)), 0.499f);
    // A pluck is one string period of noise. At f0 = 0.01 that is 100 samples, spent over
    // 24-sample blocks as 24, 24, 24, 24 and 4.
    remaining_noise_samples_ = static_cast<size_t>(std::min(1.0f / f0, 1e7f));
    const float g = c * (3.14159265358979f + 11.583945f * c * c);
    const float r = sustain ? 1.0f : 2.0f;
    excitation_filter_.g_ = g;
    excitation_filter_.r_ = r;
    excitation_filter_.h_ = 1.0f / (1.0f + r * g + g * g);
  }
  if (sustain) {
    const float b2 = brightness * brightness;
    // Chance per sample of a non-zero value. At brightness 0 that is about one sparse impulse in
    // 20,000 samples, and at 1 it is continuous noise. Dividing u by density restores the 0 to 1
    // range, and the scale falls from about 8 to 2 as impulses get denser.
    const float density = b2 * b2 * 0.99995f + 0.00005f;
    for (size_t i = 0; i < size; ++i) {
      const float u = dspkit::Random::NextFloat();
      temp[i] = accent * (8.0f - 6.0f * density) * (u < density ? u / density : 0.0f);
    }
  } else {
    const size_t n = std::min(remaining_noise_samples_, size);
    remaining_noise_samples_ -= n;
    for (size_t i = 0; i < n; ++i) temp[i] = 2.0f * dspkit::Random::NextFloat() - 1.0f;
    // The rest of the block must be zeroed, because temp still holds the previous voice's signal
    // and the filter runs over the full block.
    std::fill(temp + n, temp + size, 0.0f);
  }
  for (size_t i = 0; i < size; ++i) {
    temp[i] = excitation_filter_.Process<dspkit::FILTER_MODE_LOW_PASS>(temp[i]);
    aux[i] += temp[i];
  }
  // Maps structure to roughly -1 to 1 with a flat zone from 0.24 to 0.26, so the plain string is
  // easy to hit. A structure of 0.5 gives about 0.32.
  const float non_linearity = structure < 0.24f   ? (structure - 0.24f) * 4.166f
                              : structure <= 0.26f ? 0.0f
                                                   : (structure - 0.26f) * 1.35135f;
  string_.Process(f0, non_linearity, b, d, temp, out, size);
}

// Takes 3,880 floats from the arena: 24 of scratch, 1,280 for each of the three strings and 16 of
// history. Starting at string 2 makes the first trigger play string 0.
void StringEngine::Init(dspkit::BufferAllocator* allocator) {
  temp_buffer_ = allocator != nullptr ? allocator->Allocate<float>(kMaxBlockSize) : nullptr;
  for (auto& v : voice_) v.Init(allocator);
  for (auto& f : f0_) f = 0.01f;
  active_string_ = 2;
  f0_delay_ = allocator != nullptr ? allocator->Allocate<float>(kHistoryLength) : nullptr;
  f0_delay_write_ = 0;
  if (f0_delay_ != nullptr) std::fill(f0_delay_, f0_delay_ + kHistoryLength, 0.0f);
}

// Zero marks a history entry as empty, which Render tests before it uses a stored pitch.
void StringEngine::Reset() {
  if (f0_delay_ != nullptr) std::fill(f0_delay_, f0_delay_ + kHistoryLength, 0.0f);
  f0_delay_write_ = 0;
  for (auto& v : voice_) v.Reset();
}

void StringEngine::Render(const EngineParameters& parameters, float* out, float* aux, size_t size,
                          bool* alreadyEnveloped) {
  (void)alreadyEnveloped;
  // The scratch buffer holds 24 samples, so a longer request is cut and the samples past that are
  // left unwritten.
  size = std::min(size, kMaxBlockSize);
  std::fill(out, out + size, 0.0f);
  std::fill(aux, aux + size, 0.0f);
  if (size == 0 || temp_buffer_ == nullptr || f0_delay_ == nullptr) return;

  const bool rising = (parameters.trigger & TRIGGER_RISING) != 0;
  const bool sustain = (parameters.trigger & TRIGGER_UNPATCHED) != 0;
  // The write index runs backwards, so an offset of 14 reads the pitch from 14 blocks earlier.
  // This way a note change that arrives slightly ahead of its trigger does not bend the string
  // being released.
  if (rising) {
    // The string let go keeps the pitch it was struck at; an empty history entry (just after
    // Reset) keeps its current pitch instead of stopping the string at zero frequency.
    const float struck = f0_delay_[(f0_delay_write_ + 14) % kHistoryLength];
    if (struck > 0.0f) f0_[active_string_] = struck;
    active_string_ = (active_string_ + 1) % static_cast<int32_t>(kNumStrings);
  }
  const float f = NoteFrequency(parameters.note);
  // Must follow the switch above, so the new pitch lands on the newly chosen string. The other
  // strings keep their stored frequency.
  f0_[active_string_] = f;
  f0_delay_[f0_delay_write_] = f;
  f0_delay_write_ = (f0_delay_write_ + static_cast<int32_t>(kHistoryLength) - 1) %
                    static_cast<int32_t>(kHistoryLength);

  const float brightness = parameters.timbre * parameters.timbre;
  // Idle strings are rendered too, so their tails ring out, but only the active one receives a
  // trigger or sustain. harmonics, timbre, morph and accent reach all three, so turning them also
  // changes notes that are already ringing.
  for (size_t k = 0; k < kNumStrings; ++k) {
    const bool active = static_cast<int32_t>(k) == active_string_;
    voice_[k].Render(active && sustain, active && rising, parameters.accent, f0_[k],
                     parameters.harmonics, brightness, parameters.morph, temp_buffer_, out, aux,
                     size);
  }
}

}  // namespace spectra
