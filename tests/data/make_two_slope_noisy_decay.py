#!/usr/bin/python3
"""Writes two_slope_noisy_decay.txt: decay times of the virtual car's two-slope tails, clean
and under noise.

The car's response to a unit impulse is rebuilt as tests/virtualcar/CarModel.cpp builds it
(output out_1 unchanged, the direct sound 1 at sample 0, a velvet-noise tail from splitmix64
with seed 1, density 2000 per second, starting `gap` ms after the direct sound, its decay
curve falling at the rate of `early` s down to `turn` dB, then at the rate of `late` s, cut
at -70 dB, carrying `reverb` dB of the direct sound's energy; two pulses at one sample add),
`seconds` long after the direct sound.

clean: EDT, T20 and T30 of that response: scipy's least-squares line
(scipy.stats.linregress) through its backward-integrated (Schroeder) decay curve, from its
first point at or below the start level to the first point from there at or below the end
level (0..-10, -5..-25, -5..-35 dB), extrapolated to 60 dB.

noisy: the same response with white Gaussian noise of `noise` dB relative to the direct
sound's energy added (numpy's generator, seed 1), reverse-integrated as ISO 3382-1 asks for a
response in noise: the noise energy per sample, taken from the last tenth of the response, is
subtracted from every sample's energy; the integration stops where the late decay (a line
through the 10 ms energy envelope, less the noise, from 20 dB to 5 dB above the noise:
Lundeby's 10-20 dB of decay from 5-10 dB above the noise) meets the noise, and
the energy of that line after the crossing is added. The noisy figures agree with the clean
ones within 3 %: they show that the noise-compensated integration recovers them, and the
tests compare against the clean ones.
Run (Debian python3-scipy): /usr/bin/python3 make_two_slope_noisy_decay.py > two_slope_noisy_decay.txt
"""
import numpy as np
from scipy import stats

from decay_reference import FS, two_slope_car_response

CASES = [
    # gap ms, reverb dB, early s, turn dB, late s, noise dB, seconds
    (5.0, -6.0, 0.20, -20.0, 0.6, -75.0, 1.48),
    (5.0, -6.0, 0.08, -15.0, 0.5, -70.0, 1.48),
    (5.0, -6.0, 0.20, -20.0, 0.6, -85.0, 1.48),  # the first, with room for T30 above the noise
]


def fit(curve, start, end):
    first = int(np.argmax(curve <= start))
    last = first + int(np.argmax(curve[first:] <= end))
    line = stats.linregress(np.arange(first, last + 1) * 1000.0 / FS, curve[first:last + 1])
    return -60.0 / line.slope


def figures(curve):
    return fit(curve, 0.0, -10.0), fit(curve, -5.0, -25.0), fit(curve, -5.0, -35.0)


def schroeder(e):
    rest = np.cumsum(e[::-1])[::-1]
    return 10.0 * np.log10(np.maximum(rest, 1e-300) / rest[0])


def compensated(x):
    e = x ** 2
    noise = np.mean(e[len(e) - len(e) // 10:])
    block = int(0.01 * FS)
    blocks = len(e) // block
    level = 10.0 * np.log10(np.mean(e[:blocks * block].reshape(blocks, block), axis=1))
    times = (np.arange(blocks) + 0.5) * block
    noise_db = 10.0 * np.log10(noise)
    top = int(np.argmax(level))
    first = top + int(np.argmax(level[top:] <= noise_db + 20.0))
    last = first + int(np.argmax(level[first:] < noise_db + 5.0)) - 1
    above = 10.0 * np.log10(10.0 ** (level[first:last + 1] / 10.0) - noise)
    line = stats.linregress(times[first:last + 1], above)
    crossing = int(np.ceil((noise_db - line.intercept) / line.slope))
    rate = -line.slope * np.log(10.0) / 10.0            # energy falls as exp(-rate n)
    tail = 10.0 ** ((line.intercept + line.slope * crossing) / 10.0) / -np.expm1(-rate)
    rest = np.cumsum((e[:crossing] - noise)[::-1])[::-1] + tail
    return 10.0 * np.log10(np.maximum(rest, 1e-300) / rest[0])


print("# gapMs reverbDb earlyS turnDb lateS noiseDb seconds | clean edtMs t20Ms t30Ms | noise-compensated edtMs t20Ms t30Ms")
rng = np.random.default_rng(1)
for gap, reverb, early, turn, late, noise, seconds in CASES:
    h = two_slope_car_response(gap, reverb, early, turn, late, seconds)
    clean = figures(schroeder(h ** 2))
    noisy = figures(compensated(h + rng.standard_normal(len(h)) * 10.0 ** (noise / 20.0)))
    for a, b in zip(clean[1:], noisy[1:]):
        assert abs(b / a - 1.0) < 0.03, (clean, noisy)
    print(f"{gap} {reverb} {early} {turn} {late} {noise} {seconds} "
          + " ".join(f"{v:.2f}" for v in clean + noisy))
