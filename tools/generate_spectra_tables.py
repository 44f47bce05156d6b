#!/usr/bin/env python3
"""Generates the constant tables of the macro-oscillator engines.

Writes, under src/engines/spectra/:
  WaveTables.cpp        192 integrated single-cycle waves (132 int16 each)
  WaveshaperTables.cpp  five shaping curves (257 int16) and two fold curves (516 f32)
  FmBanks.cpp           three banks of 32 packed six-operator patches, the coarse-ratio and
                        cube-root tables of the six-operator voice

Run from the repository root: python3 tools/generate_spectra_tables.py
Everything is computed here from closed forms and a fixed-seed generator; the output is
deterministic.
"""

import math
import os

OUT_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "engines", "spectra")

WAVE_LENGTH = 128
WAVE_GUARD = 4
MAX_HARMONIC = 40


# ----------------------------------------------------------------------------------------------
# Waves


def synthesize(amplitudes, phases=None):
    """Sum of sines: amplitudes[k - 1] at harmonic k."""
    w = [0.0] * WAVE_LENGTH
    for k, a in enumerate(amplitudes, start=1):
        if a == 0.0:
            continue
        phi = phases[k - 1] if phases else 0.0
        for n in range(WAVE_LENGTH):
            w[n] += a * math.sin(2.0 * math.pi * k * n / WAVE_LENGTH + phi)
    return w


def band_limit(samples, max_harmonic=MAX_HARMONIC):
    """Keeps harmonics 1..max_harmonic of one cycle (drops DC), with a gentle top taper."""
    out = [0.0] * WAVE_LENGTH
    for k in range(1, max_harmonic + 1):
        re = sum(samples[n] * math.cos(2.0 * math.pi * k * n / WAVE_LENGTH) for n in range(WAVE_LENGTH))
        im = sum(samples[n] * math.sin(2.0 * math.pi * k * n / WAVE_LENGTH) for n in range(WAVE_LENGTH))
        taper = 0.5 + 0.5 * math.cos(math.pi * max(0, k - 24) / (max_harmonic - 23))
        for n in range(WAVE_LENGTH):
            out[n] += taper * 2.0 / WAVE_LENGTH * (
                re * math.cos(2.0 * math.pi * k * n / WAVE_LENGTH)
                + im * math.sin(2.0 * math.pi * k * n / WAVE_LENGTH))
    return out


def layer0(x, y):
    """Harmonic series: x brightens the spectral slope, y adds the even harmonics."""
    slope = 2.0 - 0.19 * x
    even = y / 7.0
    amplitudes = []
    for k in range(1, MAX_HARMONIC + 1):
        a = k ** -slope
        if k % 2 == 0:
            a *= even
        amplitudes.append(a)
    return synthesize(amplitudes)


def layer1(x, y):
    """Formant: a resonant peak that x sweeps up the series, y narrows."""
    centre = 1.5 * 1.45 ** x
    width = 4.0 / (1.0 + 0.6 * y)
    amplitudes = []
    for k in range(1, MAX_HARMONIC + 1):
        amplitudes.append(math.exp(-0.5 * ((k - centre) / width) ** 2) + 0.3 / k)
    return synthesize(amplitudes, [0.37 * k * k for k in range(1, MAX_HARMONIC + 1)])


def layer2(x, y):
    """Digital: a hard-synced decaying sine (x the sync ratio) through a sine folder (y)."""
    ratio = 1.0 + 0.5 * x
    gain = 1.0 + 0.8 * y
    samples = []
    for n in range(WAVE_LENGTH):
        t = n / WAVE_LENGTH
        base = math.sin(2.0 * math.pi * ratio * t) * (1.0 - t)
        samples.append(math.sin(0.5 * math.pi * gain * base))
    return band_limit(samples)


def integrate(wave):
    """Integer zero-mean wave scaled to about +-1024, its centred running sum and 4 guards."""
    peak = max(abs(v) for v in wave)
    mean = sum(wave) / len(wave)
    wave = [(v - mean) / peak * 1024.0 for v in wave]
    running, total = [], 0.0
    for v in wave:
        total += v
        running.append(total)
    half_range = (max(running) - min(running)) / 2.0
    if half_range > 30000.0:
        wave = [v * 30000.0 / half_range for v in wave]
    ints = [int(round(v)) for v in wave]
    residual = sum(ints)
    if residual != 0:
        # Move the samples that rounding pushed furthest, one unit each, until the sum is 0.
        step = 1 if residual > 0 else -1
        order = sorted(range(WAVE_LENGTH), key=lambda i: (ints[i] - wave[i]) * step, reverse=True)
        for i in order[:abs(residual)]:
            ints[i] -= step
    assert sum(ints) == 0
    cumulative, total = [], 0
    for v in ints:
        total += v
        cumulative.append(total)
    offset = (max(cumulative) + min(cumulative)) // 2
    integral = [c - offset for c in cumulative]
    assert max(abs(v) for v in integral) <= 32767
    return integral + integral[:WAVE_GUARD]


def waves():
    result = []
    for layer in (layer0, layer1, layer2):
        for y in range(8):
            for x in range(8):
                result.append(integrate(layer(x, y)))
    assert len(result) == 192
    return result


# ----------------------------------------------------------------------------------------------
# Waveshaper and fold curves


def pchip(xs, ys, end_slope_right=None):
    """Monotone cubic through the points (Fritsch-Carlson); returns a function."""
    n = len(xs)
    h = [xs[i + 1] - xs[i] for i in range(n - 1)]
    d = [(ys[i + 1] - ys[i]) / h[i] for i in range(n - 1)]
    m = [0.0] * n
    m[0] = d[0]
    for i in range(1, n - 1):
        if d[i - 1] * d[i] <= 0.0:
            m[i] = 0.0
        else:
            w1 = 2.0 * h[i] + h[i - 1]
            w2 = h[i] + 2.0 * h[i - 1]
            m[i] = (w1 + w2) / (w1 / d[i - 1] + w2 / d[i])
    m[-1] = d[-1] if end_slope_right is None else end_slope_right

    def f(x):
        for i in range(n - 1):
            if x <= xs[i + 1] or i == n - 2:
                t = (x - xs[i]) / h[i]
                t2, t3 = t * t, t * t * t
                return ((2 * t3 - 3 * t2 + 1) * ys[i] + (t3 - 2 * t2 + t) * h[i] * m[i]
                        + (-2 * t3 + 3 * t2) * ys[i + 1] + (t3 - t2) * h[i] * m[i + 1])
        return ys[-1]

    return f


def odd_table(positive):
    """257 int16 entries, entry i at x = (i - 128) / 128; positive(x) for x in [0, 1]."""
    table = [0] * 257
    for i in range(128, 257):
        x = (i - 128) / 128.0
        v = int(round(positive(x)))
        table[i] = v
        table[256 - i] = -v
    table[128] = 0
    return table


def ws_linear(x):
    return 32767.0 * x


def ws_inverse_sin(x):
    return 32767.0 * (0.5 + math.asin(2.0 * x - 1.0) / math.pi) if x > 0.0 else 0.0


def ws_double_bump(x):
    return 32767.0 * math.sin(1.5 * math.pi * x)


# Steep at 0 and 1, flat around 0.5: a monotone curve through the given points on [0, 0.5],
# mirrored about (0.5, 16383.5) on the upper half.
_inverse_tan_half = pchip([0.0, 1.0 / 128.0, 0.125, 0.5], [0.0, 5895.0, 13892.0, 16384.0], 0.0)


def ws_inverse_tan(x):
    if x <= 0.5:
        return _inverse_tan_half(x)
    return 32767.0 - _inverse_tan_half(1.0 - x)


# One bump per half, peaking at 0.89 near x = 0.69: a squared sine rising from 0 (about 4.6 x^2
# near 0, 0.74 at 0.5) and falling to 0 at 1 as ((1 - x) / w)^p, with p and w set so that
# x = 127/128 and 126/128 give 36 and 150.
_BUMP_PEAK = 0.89
_bump_p = math.log(150.0 / 36.0) / math.log(2.0) / 2.0
_bump_w = (1.0 / 128.0) / math.exp(
    math.log(36.0 / 32767.0 / (_BUMP_PEAK * (math.pi / 2.0) ** 2)) / (2.0 * _bump_p))


def ws_bump(x):
    centre = 1.0 - _bump_w
    if x <= centre:
        s = math.sin(0.5 * math.pi * x / centre)
    else:
        s = math.sin(0.5 * math.pi * ((1.0 - x) / _bump_w) ** _bump_p)
    return 32767.0 * _BUMP_PEAK * s * s


def fold_curve(positive, end_values):
    """516 entries odd-symmetric about entry 256; entries 513.. take end_values."""
    table = [0.0] * 516
    for k in range(257):
        v = positive(k / 256.0)
        table[256 + k] = v
        table[256 - k] = -v
    table[256] = 0.0
    for i, v in enumerate(end_values):
        table[513 + i] = v
    return table


def fit_fold():
    """u^2 e + a (1 - u)^q (1 - d exp(-64 u)) sin(8 pi u), with a, q and d set to match the
    value at entry 257, the first peak and the first trough."""
    end = 0.99805

    def f(u, a, q, d):
        return end * u * u + a * (1.0 - u) ** q * (1.0 - d * math.exp(-64.0 * u)) * math.sin(
            8.0 * math.pi * u)

    a, q, d = 0.9, 2.4, 0.1
    for _ in range(200):
        peak = max(f(k / 256.0, a, q, d) for k in range(8, 24))
        trough = min(f(k / 256.0, a, q, d) for k in range(36, 60))
        a *= 0.7793 / peak
        q -= 0.5 * (trough + 0.5155)
        d += 2.0 * (f(1.0 / 256.0, a, q, d) - 0.0783)
    return (lambda u: f(u, a, q, d)), end


def fold_tables():
    fold, end = fit_fold()
    lut_fold = fold_curve(fold, [1.0, 1.0, 1.0])
    lut_fold[512] = end

    # Second curve: starts at +1, folds four times, ends at -1.
    b = 0.0964 / math.sin(8.0 * math.pi / 256.0) / (255.0 / 256.0)

    def fold2(u):
        return -u * u + b * (1.0 - u) * math.sin(8.0 * math.pi * u)

    lut_fold_2 = fold_curve(fold2, [-1.0014, -1.0014, -1.0014])
    return lut_fold, lut_fold_2


# ----------------------------------------------------------------------------------------------
# Six-operator patch banks

OPCODES = [
    [0x71, 0x11, 0x11, 0x14, 0x01, 0x14], [0x01, 0x11, 0x11, 0x14, 0x71, 0x14],
    [0x71, 0x11, 0x14, 0x01, 0x11, 0x14], [0x31, 0x11, 0x54, 0x01, 0x11, 0x14],
    [0x71, 0x14, 0x01, 0x14, 0x01, 0x14], [0x31, 0x54, 0x01, 0x14, 0x01, 0x14],
    [0x71, 0x11, 0x05, 0x14, 0x01, 0x14], [0x01, 0x11, 0x75, 0x14, 0x01, 0x14],
    [0x01, 0x11, 0x05, 0x14, 0x71, 0x14], [0x01, 0x05, 0x14, 0x71, 0x11, 0x14],
    [0x71, 0x05, 0x14, 0x01, 0x11, 0x14], [0x01, 0x05, 0x05, 0x14, 0x71, 0x14],
    [0x71, 0x05, 0x05, 0x14, 0x01, 0x14], [0x71, 0x05, 0x11, 0x14, 0x01, 0x14],
    [0x01, 0x05, 0x11, 0x14, 0x71, 0x14], [0x71, 0x11, 0x02, 0x25, 0x05, 0x14],
    [0x01, 0x11, 0x02, 0x25, 0x75, 0x14], [0x01, 0x11, 0x11, 0x75, 0x05, 0x14],
    [0x71, 0x14, 0x14, 0x01, 0x11, 0x14], [0x01, 0x05, 0x14, 0x71, 0x14, 0x14],
    [0x01, 0x14, 0x14, 0x71, 0x14, 0x14], [0x71, 0x14, 0x14, 0x14, 0x01, 0x14],
    [0x71, 0x14, 0x14, 0x01, 0x14, 0x04], [0x71, 0x14, 0x14, 0x14, 0x04, 0x04],
    [0x71, 0x14, 0x14, 0x04, 0x04, 0x04], [0x71, 0x05, 0x14, 0x01, 0x14, 0x04],
    [0x01, 0x05, 0x14, 0x71, 0x14, 0x04], [0x04, 0x71, 0x11, 0x14, 0x01, 0x14],
    [0x71, 0x14, 0x01, 0x14, 0x04, 0x04], [0x04, 0x71, 0x11, 0x14, 0x04, 0x04],
    [0x71, 0x14, 0x04, 0x04, 0x04, 0x04], [0x74, 0x04, 0x04, 0x04, 0x04, 0x04],
]


class Lcg:
    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return self.state >> 8

    def uniform(self, lo, hi):
        return lo + (hi - lo) * (self.next() / float(1 << 24))

    def integer(self, lo, hi):
        return lo + self.next() % (hi - lo + 1)

    def choice(self, items):
        return items[self.next() % len(items)]


def operator(rates, levels, output, coarse=1, fine=0, detune=7, mode=0, break_point=39,
             left_depth=0, right_depth=0, left_curve=0, right_curve=0, rate_scaling=0,
             ams=0, velocity=2):
    return dict(rates=rates, levels=levels, output=output, coarse=coarse, fine=fine, detune=detune,
                mode=mode, break_point=break_point, left_depth=left_depth, right_depth=right_depth,
                left_curve=left_curve, right_curve=right_curve, rate_scaling=rate_scaling, ams=ams,
                velocity=velocity)


# Envelope shapes: (rates, levels) for carriers and modulators of each family.
FAMILIES = {
    "piano": dict(carrier=([96, 25, 25, 67], [99, 75, 0, 0]), modulator=([95, 50, 35, 78], [99, 60, 0, 0]),
                  ratios=[1, 1, 14, 1, 2], mod_level=(58, 78)),
    "bell": dict(carrier=([98, 20, 22, 40], [99, 50, 0, 0]), modulator=([98, 24, 25, 45], [99, 40, 0, 0]),
                 ratios=[1, 3.5, 2, 5, 7, 1.41], mod_level=(60, 80)),
    "brass": dict(carrier=([62, 50, 35, 70], [99, 92, 88, 0]), modulator=([55, 45, 30, 70], [99, 86, 80, 0]),
                  ratios=[1, 1, 1, 2], mod_level=(68, 86)),
    "bass": dict(carrier=([95, 40, 30, 75], [99, 85, 70, 0]), modulator=([94, 60, 40, 80], [99, 55, 30, 0]),
                 ratios=[0.5, 1, 1, 2, 3], mod_level=(62, 84)),
    "organ": dict(carrier=([99, 99, 99, 80], [99, 99, 99, 0]), modulator=([99, 99, 99, 80], [99, 99, 99, 0]),
                  ratios=[0.5, 1, 2, 3, 4, 6], mod_level=(40, 60)),
    "pad": dict(carrier=([38, 30, 25, 35], [99, 95, 90, 0]), modulator=([32, 28, 20, 35], [99, 90, 82, 0]),
                ratios=[1, 1, 2, 0.5, 3], mod_level=(52, 72)),
    "pluck": dict(carrier=([99, 45, 30, 60], [99, 40, 0, 0]), modulator=([99, 60, 40, 70], [99, 20, 0, 0]),
                  ratios=[1, 2, 3, 4, 5], mod_level=(62, 88)),
    "perc": dict(carrier=([99, 55, 40, 60], [99, 10, 0, 0]), modulator=([99, 70, 50, 70], [99, 0, 0, 0]),
                 ratios=[1, 1.41, 2.5, 3.5, 9], mod_level=(70, 92)),
}

BANK_FAMILIES = [
    ["piano", "bell", "brass", "bass", "organ", "pad", "pluck", "perc"],
    ["bass", "brass", "pluck", "piano", "perc", "organ", "bell", "pad"],
    ["pad", "bell", "organ", "perc", "pluck", "brass", "piano", "bass"],
]

FAMILY_ALGORITHMS = {
    "piano": [4, 0, 13, 15], "bell": [4, 5, 6, 22], "brass": [21, 17, 1, 10],
    "bass": [15, 0, 16, 2], "organ": [31, 30, 24, 23], "pad": [1, 2, 28, 18],
    "pluck": [6, 8, 11, 13], "perc": [19, 20, 26, 25],
}


def ratio_fields(ratio):
    """coarse and fine (ratio mode) for a frequency ratio."""
    if ratio < 1.0:
        return 0, 0
    coarse = int(ratio)
    fine = int(round((ratio / coarse - 1.0) * 100.0))
    return coarse, min(fine, 99)


def make_patch(rng, family, number, bank):
    spec = FAMILIES[family]
    algorithm = FAMILY_ALGORITHMS[family][(number // 8 + bank) % 4]
    ops = []
    for position in range(6):
        carrier = (OPCODES[algorithm][position] & 3) == 0
        rates, levels = spec["carrier"] if carrier else spec["modulator"]
        rates = [max(0, min(99, r + rng.integer(-6, 6))) for r in rates]
        levels = [max(0, min(99, l + (rng.integer(-4, 0) if 0 < l < 99 else 0))) for l in levels]
        if carrier:
            output = rng.integer(86, 99) if position == 5 else rng.integer(78, 94)
            ratio = rng.choice([1, 1, 1, 2, 0.5]) if family != "organ" else rng.choice(spec["ratios"])
        else:
            output = rng.integer(*spec["mod_level"])
            ratio = rng.choice(spec["ratios"])
        coarse, fine = ratio_fields(ratio)
        ops.append(operator(rates, levels, output, coarse=coarse, fine=fine,
                            detune=rng.integer(5, 9), rate_scaling=rng.integer(0, 3),
                            right_depth=rng.integer(0, 20), right_curve=rng.integer(0, 3),
                            ams=rng.integer(0, 1) if family in ("organ", "pad") else 0,
                            velocity=rng.integer(1, 4)))
    if family == "perc" and number % 3 == 0:
        # A fixed-frequency click on the last modulator.
        for position in range(6):
            if (OPCODES[algorithm][position] & 3) != 0:
                ops[position].update(mode=1, coarse=3, fine=rng.integer(0, 40))
                break
    pitch_levels = [50, 50, 50, 50]
    pitch_rates = [99, 99, 99, 99]
    if family == "perc":
        pitch_levels = [62, 50, 50, 50]
        pitch_rates = [99, 70, 99, 99]
    common = dict(
        pitch_rates=pitch_rates, pitch_levels=pitch_levels, algorithm=algorithm,
        feedback=rng.integer(0, 7), reset_phase=1 if family in ("piano", "bass", "pluck", "perc") else 0,
        lfo_rate=rng.integer(25, 40), lfo_delay=rng.integer(0, 40),
        lfo_pitch_depth=rng.integer(0, 6) if family in ("pad", "brass", "organ") else 0,
        lfo_amp_depth=rng.integer(0, 10) if family in ("organ", "pad") else 0,
        lfo_reset_phase=1, lfo_waveform=rng.integer(0, 4), pms=rng.integer(1, 4), transpose=24,
        name="%-6s %02d" % (family.upper()[:6], bank * 32 + number + 1))
    return ops, common


def bank0_patch0(ops, common):
    """The documented example patch: bank 0, patch 0."""
    ops[0].update(rates=[99, 58, 99, 60], levels=[99, 0, 0, 0], output=79, coarse=1, fine=0, detune=7,
                  mode=0)
    common.update(pitch_levels=[50, 50, 50, 50], algorithm=13, feedback=7, reset_phase=1, lfo_rate=35,
                  lfo_waveform=0, pms=3)
    # The carriers of algorithm 13 (positions 3 and 5) sound and sustain a little.
    for position in (3, 5):
        ops[position].update(rates=[96, 25, 25, 67], levels=[99, 75, 0, 0], output=95, coarse=1, fine=0)


def pack(ops, common):
    data = [0] * 128
    for k, op in enumerate(ops):
        b = 17 * k
        for i in range(4):
            data[b + i] = min(op["rates"][i], 99)
            data[b + 4 + i] = min(op["levels"][i], 99)
        data[b + 8] = min(op["break_point"], 99)
        data[b + 9] = min(op["left_depth"], 99)
        data[b + 10] = min(op["right_depth"], 99)
        data[b + 11] = (op["left_curve"] & 3) | ((op["right_curve"] & 3) << 2)
        data[b + 12] = (op["rate_scaling"] & 7) | (min(op["detune"], 14) << 3)
        data[b + 13] = (op["ams"] & 3) | ((op["velocity"] & 7) << 2)
        data[b + 14] = min(op["output"], 99)
        data[b + 15] = (op["mode"] & 1) | ((op["coarse"] & 31) << 1)
        data[b + 16] = min(op["fine"], 99)
    for i in range(4):
        data[102 + i] = min(common["pitch_rates"][i], 99)
        data[106 + i] = min(common["pitch_levels"][i], 99)
    data[110] = common["algorithm"] & 31
    data[111] = (common["feedback"] & 7) | ((common["reset_phase"] & 1) << 3)
    data[112] = min(common["lfo_rate"], 99)
    data[113] = min(common["lfo_delay"], 99)
    data[114] = min(common["lfo_pitch_depth"], 99)
    data[115] = min(common["lfo_amp_depth"], 99)
    data[116] = (common["lfo_reset_phase"] & 1) | (min(common["lfo_waveform"], 5) << 1) | (
        (min(common["pms"], 7)) << 4)
    data[117] = min(common["transpose"], 48)
    name = common["name"][:10].ljust(10)
    for i in range(10):
        data[118 + i] = ord(name[i]) & 0x7F
    assert all(0 <= v <= 255 for v in data)
    return data


def banks():
    result = []
    for bank in range(3):
        rng = Lcg(0x5EED + 977 * bank)
        data = []
        for number in range(32):
            family = BANK_FAMILIES[bank][number % 8]
            ops, common = make_patch(rng, family, number, bank)
            if bank == 0 and number == 0:
                bank0_patch0(ops, common)
            data.extend(pack(ops, common))
        assert len(data) == 4096
        result.append(data)
    return result


# ----------------------------------------------------------------------------------------------
# Output


def f32(v):
    s = "%.9g" % v
    if "e" not in s and "." not in s:
        s += ".0"
    return s + "f"


def rows(values, per_line, fmt):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join(fmt(v) for v in values[i:i + per_line]) + ",")
    return "\n".join(lines)


HEADER = "// Generated by tools/generate_spectra_tables.py; do not edit by hand.\n"


def write(name, text):
    with open(os.path.join(OUT_DIR, name), "w") as f:
        f.write(text)


def main():
    wave_data = waves()
    flat = [v for w in wave_data for v in w]
    write("WaveTables.cpp", HEADER + """#include "engines/spectra/WaveTables.h"

namespace spectra {

// 192 waves of 128 samples in integrated form (running sum of a zero-mean wave of peak about
// 1024, centred) plus 4 guard samples repeating the first four. Layers of 64 (x + 8 y):
// 0 harmonic series (x brightness, y even harmonics), 1 formant (x centre, y width),
// 2 synced sine through a sine folder (x sync ratio, y fold).
const int16_t wav_integrated_waves[kNumBuiltInWaves * kWaveStride] = {
%s
};

const int16_t* const wavetables_table = wav_integrated_waves;

}  // namespace spectra
""" % rows(flat, 12, str))

    curves = [odd_table(ws_inverse_tan), odd_table(ws_inverse_sin), odd_table(ws_linear),
              odd_table(ws_bump), odd_table(ws_double_bump)]
    names = ["lut_ws_inverse_tan", "lut_ws_inverse_sin", "lut_ws_linear", "lut_ws_bump",
             "lut_ws_double_bump"]
    lut_fold, lut_fold_2 = fold_tables()
    text = HEADER + '#include "engines/spectra/WaveshaperTables.h"\n\nnamespace spectra {\n\n'
    for name, table in zip(names, curves):
        text += "const int16_t %s[257] = {\n%s\n};\n\n" % (name, rows(table, 12, str))
    text += "const float lut_fold[516] = {\n%s\n};\n\n" % rows(lut_fold, 6, f32)
    text += "const float lut_fold_2[516] = {\n%s\n};\n\n" % rows(lut_fold_2, 6, f32)
    text += "}  // namespace spectra\n"
    write("WaveshaperTables.cpp", text)

    bank_data = banks()
    coarse = [-12.0] + [12.0 * math.log2(k) for k in range(1, 32)]
    cube_root = [(i / 16.0) ** (1.0 / 3.0) for i in range(17)]
    text = HEADER + '#include "engines/spectra/FmBanks.h"\n\nnamespace spectra {\n\n'
    for b, data in enumerate(bank_data):
        text += "const uint8_t fm_bank_%d[4096] = {\n%s\n};\n\n" % (b, rows(data, 16, str))
    text += "const uint8_t* const fm_patches_table[3] = {fm_bank_0, fm_bank_1, fm_bank_2};\n\n"
    text += "namespace fm {\n\n"
    text += "const float lut_coarse[32] = {\n%s\n};\n\n" % rows(coarse, 6, f32)
    text += "const float lut_cube_root[17] = {\n%s\n};\n\n" % rows(cube_root, 6, f32)
    text += "}  // namespace fm\n}  // namespace spectra\n"
    write("FmBanks.cpp", text)


if __name__ == "__main__":
    main()
