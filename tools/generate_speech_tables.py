#!/usr/bin/env python3
"""Generates the speech data of the macro-oscillator speech engine.

Writes src/engines/spectra/SpeechTables.cpp:
  lut_lpc_excitation_pulse         640 int8: a glottal flow derivative oversampled 32 times
  LPCSpeechSynthController::phonemes_  5 vowels, 10 consonants and a guard frame (16 frames)
  bank_0 .. bank_4, word_banks_    five banks of bit-packed LPC words (1233, 900, 1552, 2524 and
                                   4802 bytes; 7, 11, 26, 26 and 22 words; 229, 229, 524, 604 and
                                   926 frames)
  NaiveSpeechSynth::phonemes_      5 vowels x 5 registers x 5 formants (note, amplitude)
  PulseFormantSynth::phonemes_     18 rows of three (frequency / 8 Hz, amplitude index) pairs

Everything is synthetic: the vowels come from textbook-style formant frequencies turned into
all-pole filters at 8 kHz and their reflection coefficients; the words are random syllable
sequences of those vowels and of noise consonants from a fixed-seed generator. No recorded speech.

Run from the repository root: python3 tools/generate_speech_tables.py
"""

import cmath
import math
import os
import random

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "engines", "spectra",
                   "SpeechTables.cpp")
LPC_RATE = 8000.0

# Decode tables of the word-bank format (index -> value).
ENERGY = [0, 2, 3, 4, 5, 7, 10, 15, 20, 32, 41, 57, 81, 114, 161, 255]
PERIOD = [0] + list(range(16, 44)) + [45, 47, 49, 51, 53, 54, 57, 59, 61, 63, 66, 69, 71, 73, 77,
                                      79, 81, 85, 87, 92, 95, 99, 102, 106, 110, 115, 119, 123,
                                      128, 133, 138, 143, 149, 154, 160]
K0 = [-32064, -31872, -31808, -31680, -31552, -31424, -31232, -30848, -30592, -30336, -30016,
      -29696, -29376, -28928, -28480, -27968, -26368, -24256, -21632, -18368, -14528, -10048,
      -5184, 0, 5184, 10048, 14528, 18368, 21632, 24256, 26368, 27968]
K1 = [-20992, -19328, -17536, -15552, -13440, -11200, -8768, -6272, -3712, -1088, 1536, 4160,
      6720, 9216, 11584, 13824, 15936, 17856, 19648, 21248, 22656, 24000, 25152, 26176, 27072,
      27840, 28544, 29120, 29632, 30080, 30464, 32384]
K8BIT = [
    [-110, -97, -83, -70, -56, -43, -29, -16, -2, 11, 25, 38, 52, 65, 79, 92],
    [-82, -68, -54, -40, -26, -12, 1, 15, 29, 43, 57, 71, 85, 99, 113, 126],
    [-82, -70, -59, -47, -35, -24, -12, -1, 11, 23, 34, 46, 57, 69, 81, 92],
    [-64, -53, -42, -31, -20, -9, 3, 14, 25, 36, 47, 58, 69, 80, 91, 102],
    [-77, -65, -53, -41, -29, -17, -5, 7, 19, 31, 43, 55, 67, 79, 90, 102],
    [-64, -40, -16, 7, 31, 55, 79, 102],
    [-64, -44, -24, -4, 16, 37, 57, 77],
    [-51, -33, -15, 4, 22, 32, 59, 77],
]
assert len(PERIOD) == 64

BANK_BYTES = [1233, 900, 1552, 2524, 4802]
BANK_WORDS = [7, 11, 26, 26, 22]
BANK_FRAMES = [229, 229, 524, 604, 926]

# Formant frequencies and bandwidths (Hz) of the synthetic vowels.
VOWELS = [
    [(660, 90), (1100, 110), (2450, 170), (3300, 250), (3800, 300)],  # a
    [(520, 70), (1850, 100), (2500, 140), (3350, 250), (3800, 300)],  # e
    [(290, 60), (2250, 100), (2950, 150), (3400, 250), (3800, 300)],  # i
    [(560, 70), (860, 80), (2400, 160), (3300, 250), (3800, 300)],  # o
    [(320, 60), (820, 80), (2250, 150), (3300, 250), (3800, 300)],  # u
    [(480, 70), (1350, 100), (1700, 140), (3300, 250), (3800, 300)],  # er
    [(700, 90), (1650, 110), (2500, 170), (3350, 250), (3800, 300)],  # ae
    [(600, 80), (1200, 100), (2550, 160), (3350, 250), (3800, 300)],  # uh
]
# Noise consonants: two resonances each (frequency, bandwidth), turned into k0..k3.
CONSONANTS = [
    [(3300, 500), (3800, 400)],  # s
    [(2500, 400), (3300, 500)],  # sh
    [(1500, 800), (3400, 900)],  # f
    [(1800, 300), (3000, 600)],  # k
    [(900, 400), (2600, 700)],  # p
    [(3600, 600), (2800, 500)],  # t
    [(1200, 300), (2400, 500)],  # h
]


# ----------------------------------------------------------------------------------------------
# Reflection coefficients


def polynomial(resonances):
    """A(z) = prod(1 - 2 r cos(theta) z^-1 + r^2 z^-2), coefficients a[0] = 1, a[1], ..."""
    a = [1.0]
    for f, bw in resonances:
        r = math.exp(-math.pi * bw / LPC_RATE)
        c = -2.0 * r * math.cos(2.0 * math.pi * f / LPC_RATE)
        section = [1.0, c, r * r]
        out = [0.0] * (len(a) + 2)
        for i, x in enumerate(a):
            for j, y in enumerate(section):
                out[i + j] += x * y
        a = out
    return a


def reflection(a):
    """Step-down recursion: k[m - 1] = a_m of the order-m polynomial (lattice stage m)."""
    a = list(a)
    order = len(a) - 1
    k = [0.0] * order
    for m in range(order, 0, -1):
        km = a[m]
        assert abs(km) < 1.0, "stable filters only"
        k[m - 1] = km
        prev = [1.0] + [(a[i] - km * a[m - i]) / (1.0 - km * km) for i in range(1, m)]
        a = prev
    return k


def lattice_response(k, n=256):
    """Impulse response of the decoder's lattice (same update order as the engine)."""
    s = [0.0] * 10
    out = []
    for i in range(n):
        u = 1.0 if i == 0 else 0.0
        stages = [0.0] * 10
        for j in range(9, -1, -1):
            u -= k[j] * s[j]
            stages[j] = u
        stages[0] = u
        for j in range(8, -1, -1):
            s[j + 1] = s[j] + k[j] * stages[j]
        s[0] = u
        out.append(u)
    return out


def check_lattice(resonances, k):
    """The lattice's spectrum peaks near the first formant."""
    h = lattice_response(k + [0.0] * (10 - len(k)))
    best, best_f = -1.0, 0.0
    for f in range(100, 1200, 10):
        w = 2 * math.pi * f / LPC_RATE
        z = sum(x * cmath.exp(-1j * w * i) for i, x in enumerate(h))
        if abs(z) > best:
            best, best_f = abs(z), f
    assert abs(best_f - resonances[0][0]) < 150, (best_f, resonances[0][0])


def nearest(table, value):
    return min(range(len(table)), key=lambda i: abs(table[i] - value))


def quantized_indices(k):
    """Table indices of ten reflection coefficients (k0, k1 in 1/32768, the rest in 1/128)."""
    idx = [nearest(K0, k[0] * 32768.0), nearest(K1, k[1] * 32768.0)]
    for j in range(2, 10):
        idx.append(nearest(K8BIT[j - 2], k[j] * 128.0 if j < len(k) else 0.0))
    return idx


def with_tilt(a, pole=0.75):
    """Multiplies A(z) by (1 - pole z^-1)^2: the low-pass tilt of voiced speech."""
    for _ in range(2):
        a = [x - pole * (a[i - 1] if i > 0 else 0.0) for i, x in enumerate(a + [0.0])]
    return a


VOWEL_K = []
for v in VOWELS:
    kv = reflection(with_tilt(polynomial(v[:4])))
    check_lattice(v, kv)
    VOWEL_K.append(kv)
CONSONANT_K = [reflection(polynomial(c)) + [0.0] * 6 for c in CONSONANTS]


# ----------------------------------------------------------------------------------------------
# Glottal pulse


def glottal_pulse():
    """Derivative of a raised-cosine flow: 12.5 LPC samples open, 4.5 closing, then closed."""
    n = 640
    open_end, close_end = 12.5 * 32, 17.0 * 32
    flow = []
    for i in range(n + 1):
        t = float(i)
        if t < open_end:
            g = 0.5 * (1.0 - math.cos(math.pi * t / open_end))
        elif t < close_end:
            g = math.cos(0.5 * math.pi * (t - open_end) / (close_end - open_end))
        else:
            g = 0.0
        flow.append(g)
    d = [flow[i + 1] - flow[i] for i in range(n)]
    peak = max(abs(x) for x in d)
    return [max(-128, min(127, int(round(x / peak * 128.0)))) for x in d]


# ----------------------------------------------------------------------------------------------
# Phoneme frames of the controller


def frame_from_k(energy, period, k):
    k16 = [max(-32767, min(32767, int(round(x * 32768.0)))) for x in k[:2]]
    k8 = [max(-127, min(127, int(round(x * 128.0)))) for x in k[2:10]]
    return [energy, period] + k16 + k8


def controller_phonemes():
    frames = []
    # Vowel 0 as the telling row, then four synthetic vowels.
    frames.append([192, 80, -18368, 11584, 52, 29, 23, 14, -17, 79, 37, 4])
    for v in (1, 2, 3, 4):
        frames.append(frame_from_k(192, 80, VOWEL_K[v]))
    frames.append([15, 0, 5184, 9216, -29, -12, 0, 0, 0, 0, 0, 0])
    for c in range(6):  # unvoiced consonants
        k = CONSONANT_K[c + 1]
        frames.append(frame_from_k([20, 32, 24, 48, 40, 28][c], 0, k[:4] + [0.0] * 6))
    for v, e in ((5, 64), (7, 48), (4, 40)):  # voiced consonants (r, l, m-like)
        frames.append(frame_from_k(e, 80, VOWEL_K[v]))
    assert len(frames) == 15
    frames.append(list(frames[14]))  # guard: the last consonant's successor
    return frames


# ----------------------------------------------------------------------------------------------
# Words

COST = {"V": 50, "U": 29, "R": 11, "S": 4}


class BitWriter:
    def __init__(self):
        self.bits = []

    def write(self, value, n):
        for b in range(n - 1, -1, -1):
            self.bits.append((value >> b) & 1)

    def to_bytes(self):
        out = bytearray((len(self.bits) + 7) // 8)
        for i, bit in enumerate(self.bits):
            out[i >> 3] |= bit << (i & 7)
        return bytes(out)


def choose_mix(n, low, high):
    """Counts of voiced, unvoiced, repeat and silent frames whose bits fall in [low, high]."""
    best = None
    for s in range(1, max(2, n // 3) + 1):
        for a in range(1, n - s + 1):
            for u in range(0, n - s - a + 1):
                r = n - s - a - u
                bits = 50 * a + 29 * u + 11 * r + 4 * s
                if low <= bits <= high:
                    penalty = (abs(u - 0.18 * n) + abs(s - max(1, n // 10)) * 1.5 +
                               abs(a - 0.4 * n) * 0.5)
                    if best is None or penalty < best[0]:
                        best = (penalty, a, u, r, s)
    assert best is not None, (n, low, high)
    return best[1:]


def layout(rng, a, u, r, s):
    """Frame kinds of one word: syllables of consonant onsets and vowel nuclei, silence at the end."""
    syllables = max(1, min(a, (a + u + r) // 7 + 1))
    onsets = [0] * syllables
    for i in range(u):
        onsets[rng.randrange(syllables)] += 1
    voiced = [1] * syllables
    for i in range(a - syllables):
        voiced[rng.randrange(syllables)] += 1
    repeats = [0] * syllables
    for i in range(r):
        repeats[rng.randrange(syllables)] += 1
    gaps = [0] * syllables
    tail = s
    if syllables > 1 and s > 1:
        for i in range(s // 2):
            gaps[rng.randrange(syllables - 1)] += 1
        tail = s - s // 2
    kinds = []
    for y in range(syllables):
        kinds += ["U"] * onsets[y]
        nucleus = ["V"]
        rest = ["V"] * (voiced[y] - 1) + ["R"] * repeats[y]
        rng.shuffle(rest)
        kinds += nucleus + rest
        kinds += ["S"] * gaps[y]
    kinds += ["S"] * tail
    return kinds, syllables


def encode_word(rng, n, target_bytes):
    low, high = 8 * target_bytes - 11, 8 * target_bytes - 4
    a, u, r, s = choose_mix(n, low, high)
    kinds, syllables = layout(rng, a, u, r, s)
    assert len(kinds) == n
    w = BitWriter()
    vowel = rng.randrange(len(VOWELS))
    consonant = rng.randrange(len(CONSONANTS))
    pitch = rng.randrange(28, 40)
    position = 0
    for i, kind in enumerate(kinds):
        envelope = math.sin(math.pi * (i + 0.5) / n) ** 0.5
        if kind == "S":
            w.write(0, 4)
            vowel = rng.randrange(len(VOWELS))
            continue
        if kind == "U":
            if i == 0 or kinds[i - 1] != "U":
                consonant = rng.randrange(len(CONSONANTS))
                vowel = rng.randrange(len(VOWELS))
            energy = rng.randrange(4, 9)
            w.write(energy, 4)
            w.write(0, 1)
            w.write(0, 6)
            idx = quantized_indices(CONSONANT_K[consonant])
            w.write(idx[0], 5)
            w.write(idx[1], 5)
            w.write(idx[2], 4)
            w.write(idx[3], 4)
            continue
        # Voiced: falling pitch across the word with a little wobble.
        pitch_index = max(1, min(63, pitch - (position * 8) // max(n, 1) + rng.randrange(-1, 2)))
        position += 1
        energy = max(1, min(14, int(round(8 + 6 * envelope)) + rng.randrange(-1, 1)))
        w.write(energy, 4)
        if kind == "R":
            w.write(1, 1)
            w.write(pitch_index, 6)
            continue
        w.write(0, 1)
        w.write(pitch_index, 6)
        # Glide towards the next vowel of the syllable chain.
        target = (vowel + rng.randrange(0, 2)) % len(VOWELS)
        mix = rng.random() * 0.5
        k = [VOWEL_K[vowel][j] * (1 - mix) + VOWEL_K[target][j] * mix for j in range(10)]
        vowel = target
        idx = quantized_indices(k)
        w.write(idx[0], 5)
        w.write(idx[1], 5)
        for j, bits in zip(range(2, 10), (4, 4, 4, 4, 4, 3, 3, 3)):
            w.write(idx[j], bits)
    w.write(15, 4)
    data = w.to_bytes()
    assert len(data) == target_bytes, (len(data), target_bytes)
    return data


def split(total, count, rng, spread):
    weights = [1.0 + spread * (2.0 * rng.random() - 1.0) for _ in range(count)]
    scale = total / sum(weights)
    parts = [max(2, int(w * scale)) for w in weights]
    i = 0
    while sum(parts) != total:
        step = 1 if sum(parts) < total else -1
        if parts[i % count] + step >= 2:
            parts[i % count] += step
        i += 1
    return parts


def make_bank(number):
    rng = random.Random(1000 + number)
    frames = split(BANK_FRAMES[number], BANK_WORDS[number], rng, 0.35)
    total_bytes = BANK_BYTES[number]
    # Bytes in proportion to the frames, exact in total.
    per_frame = total_bytes / BANK_FRAMES[number]
    sizes = [int(round(f * per_frame)) for f in frames]
    sizes[-1] += total_bytes - sum(sizes)
    data = b"".join(encode_word(rng, f, b) for f, b in zip(frames, sizes))
    assert len(data) == total_bytes
    return data


def decode(data):
    """Counts words and frames the way the engine's decoder does."""
    pos = 0
    words = frames = 0
    nbytes = len(data)
    start = 0
    while start < nbytes:
        bit = start * 8
        def read(n):
            nonlocal bit
            v = 0
            for _ in range(n):
                byte = bit >> 3
                b = (data[byte] >> (bit & 7)) & 1 if byte < nbytes else 1
                v = (v << 1) | b
                bit += 1
            return v
        while True:
            e = read(4)
            if e == 15:
                break
            if e != 0:
                rep = read(1)
                p = read(6)
                if not rep:
                    read(18)
                    if p:
                        read(21)
            frames += 1
        words += 1
        start = (bit + 7) // 8
    return words, frames


# ----------------------------------------------------------------------------------------------
# Formant tables


def note_of(hz):
    return 69.0 + 12.0 * math.log2(hz / 440.0)


def naive_phonemes():
    base = [
        [74, 83, 97, 98, 100],  # the telling row
        [72, 95, 99, 101, 100],
        [62, 98, 102, 103, 100],
        [73, 80, 97, 99, 100],
        [63, 80, 96, 99, 100],
    ]
    amplitudes = [
        [255, 114, 90, 90, 25],
        [255, 100, 80, 70, 25],
        [255, 60, 70, 60, 20],
        [255, 140, 60, 50, 20],
        [255, 90, 40, 30, 15],
    ]
    table = []
    for v in range(5):
        registers = []
        for j in range(5):
            row = []
            for k in range(5):
                note = base[v][k] + (2 * j if k < 4 else 0)
                if k == 4 and j > 0:
                    note = 110
                row.append((min(note, 127), amplitudes[v][k]))
            registers.append(row)
        table.append(registers)
    return table


def pulse_formant_phonemes():
    rows = [[60, 15, 90, 13, 200, 1]]
    vowels = [(40, 15, 190, 12, 240, 4), (30, 15, 220, 10, 250, 3), (50, 15, 130, 12, 210, 3),
              (36, 15, 100, 12, 205, 2), (55, 15, 150, 13, 215, 4), (45, 15, 170, 12, 230, 3),
              (70, 15, 110, 13, 225, 2), (42, 15, 75, 12, 195, 1)]
    rows += [list(v) for v in vowels]
    rows.append([13, 9, 121, 9, 254, 0])
    consonants = [(20, 6, 140, 10, 250, 8), (10, 4, 180, 12, 240, 10), (25, 8, 100, 7, 200, 6),
                  (18, 9, 160, 8, 230, 5), (30, 10, 90, 6, 180, 4), (12, 5, 200, 11, 254, 9),
                  (22, 7, 130, 9, 220, 7)]
    rows += [list(c) for c in consonants]
    rows.append(list(rows[16]))
    assert len(rows) == 18
    return rows


# ----------------------------------------------------------------------------------------------
# Output


def c_bytes(data, per_line=20):
    lines = []
    for i in range(0, len(data), per_line):
        lines.append("    " + ", ".join(str(b) for b in data[i:i + per_line]) + ",")
    return "\n".join(lines)


def main():
    pulse = glottal_pulse()
    phonemes = controller_phonemes()
    banks = [make_bank(i) for i in range(5)]
    for i, data in enumerate(banks):
        assert decode(data) == (BANK_WORDS[i], BANK_FRAMES[i]), (i, decode(data))

    out = []
    out.append("// Generated by tools/generate_speech_tables.py: synthetic speech data (formant")
    out.append("// vowels, noise consonants, random syllable words, a raised-cosine glottal pulse).")
    out.append("// Do not edit; change the generator and run it again.")
    out.append('#include "engines/spectra/LpcSpeech.h"')
    out.append('#include "engines/spectra/SpeechEngine.h"')
    out.append("")
    out.append("namespace spectra {")
    out.append("")
    out.append("const int8_t lut_lpc_excitation_pulse[LPCSpeechSynth::kPulseLength] = {")
    out.append(c_bytes(pulse, 20))
    out.append("};")
    out.append("")
    out.append("const LPCSpeechSynth::Frame LPCSpeechSynthController::phonemes_[kNumPhonemes + 1] = {")
    for f in phonemes:
        out.append("    {%d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d}," % tuple(f))
    out.append("};")
    out.append("")
    for i, data in enumerate(banks):
        out.append("// %d words, %d frames." % (BANK_WORDS[i], BANK_FRAMES[i]))
        out.append("const uint8_t bank_%d[%d] = {" % (i, len(data)))
        out.append(c_bytes(data))
        out.append("};")
        out.append("")
    out.append("const LPCSpeechSynthWordBankData word_banks_[kNumWordBanks] = {")
    for i, data in enumerate(banks):
        out.append("    {bank_%d, %d}," % (i, len(data)))
    out.append("};")
    out.append("")
    out.append("const uint8_t NaiveSpeechSynth::phonemes_[kNumVowels][kNumRegisters][kNumFormants][2] = {")
    for v in naive_phonemes():
        out.append("    {")
        for reg in v:
            out.append("        {" + ", ".join("{%d, %d}" % p for p in reg) + "},")
        out.append("    },")
    out.append("};")
    out.append("")
    out.append("const uint8_t PulseFormantSynth::phonemes_[kNumPhonemeRows][6] = {")
    for row in pulse_formant_phonemes():
        out.append("    {" + ", ".join(str(x) for x in row) + "},")
    out.append("};")
    out.append("")
    out.append("}  // namespace spectra")
    with open(OUT, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
