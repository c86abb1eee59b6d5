#!/usr/bin/python3
"""Writes test_sound_samples.txt: chosen samples of the synthetic driver sounds (peak-
normalised to 0.85) and of the centring probe, computed here in float64 with numpy from
the sounds' definitions:

- noise: 48-bit LCG, state = (state * 25214903917 + 11) mod 2^48, u = (state >> 16) / 2^32,
  n = 2 min(u, 0.9999999) - 1;
- click: gain e^(-3 j / count) (n_j - n_(j-1)), count = trunc(duration fs);
- partial {h, a, tau}: a sin(2 pi h F t) e^(-t / tau);
- lengths and fades: trunc(float32(factor) * fs); raised-cosine fades (1 - cos(pi i / d)) / 2.

Run (Debian python3-numpy): /usr/bin/python3 make_test_sound_samples.py > test_sound_samples.txt
"""
import numpy as np

MASK = (1 << 48) - 1


def noise(seed, count):
    state = seed & MASK
    out = np.empty(count)
    for i in range(count):
        state = (state * 25214903917 + 11) & MASK
        u = ((state >> 16) & 0xffffffff) / 2.0 ** 32
        out[i] = 2.0 * min(u, 0.9999999) - 1.0
    return out


def samples(seconds, fs):
    return int(np.trunc(np.float64(np.float32(seconds)) * fs))


def fade_weights(d):
    i = np.arange(d)
    return (1.0 - np.cos(np.pi * i / d)) / 2.0


def fade_in(x, seconds, fs):
    d = min(len(x), max(1, samples(seconds, fs)))
    x[:d] *= fade_weights(d)


def click(x, fs, seconds, gain, seed):
    count = max(1, samples(seconds, fs))
    m = min(count, len(x))
    n = noise(seed, m)
    prev = np.concatenate(([0.0], n[:-1]))
    j = np.arange(m)
    x[:m] += np.exp(-3.0 * j / count) * gain * (n - prev)


def partials(x, fs, base, rows):
    t = np.arange(len(x)) / fs
    for h, a, tau in rows:
        x += a * np.sin(2 * np.pi * h * base * t) * np.exp(-t / tau)


def midwoofer(fs):
    x = np.zeros(samples(0.85, fs))
    t = np.arange(len(x)) / fs
    F = 146.8
    x += np.sin(2 * np.pi * (F * t + 3.28832 * (1 - np.exp(-t / 0.014)))) * np.exp(-t / 0.11)
    click(x, fs, 0.006, 0.35, 5501)
    partials(x, fs, F, [(1, 0.85, 0.6), (2, 0.4, 0.34), (3, 0.2, 0.2), (4, 0.1, 0.14)])
    fade_in(x, 0.002, fs)
    return x


def midrange(fs):
    x = np.zeros(samples(0.48, fs))
    partials(x, fs, 440.0, [(1, 1.0, 0.42), (2.006, 0.38, 0.24), (3.017, 0.2, 0.16),
                            (4.035, 0.11, 0.11), (5.06, 0.06, 0.08)])
    click(x, fs, 0.008, 0.22, 4402)
    fade_in(x, 0.0015, fs)
    return x


def tweeter(fs):
    x = np.zeros(samples(0.55, fs))
    partials(x, fs, 3800.0, [(1, 1.0, 0.3), (2.41, 0.55, 0.22), (2.412, 0.5, 0.24),
                             (3.87, 0.28, 0.15), (5.53, 0.14, 0.1)])
    click(x, fs, 0.003, 0.15, 3303)
    fade_in(x, 0.0008, fs)
    return x


def normalised(x):
    return x * (0.85 / np.max(np.abs(x)))


def probe(fs):
    x = 0.85 * noise(7700112233, samples(0.6, fs))
    fade_in(x, 0.004, fs)
    d = min(len(x), max(1, samples(0.02, fs)))
    x[len(x) - d:] *= fade_weights(d)[::-1]
    return x


print("# sound(0 midwoofer, 1 midrange, 2 tweeter, 3 probe) sampleRate index value")
for fs in (48000.0, 44100.0):
    sounds = [normalised(midwoofer(fs)), normalised(midrange(fs)), normalised(tweeter(fs)), probe(fs)]
    for kind, x in enumerate(sounds):
        n = len(x)
        picks = sorted(set([1, 2, 5, 37, 71, 95, 100, 143, 191, 287, 383, 1000, 4321,
                            int(np.argmax(np.abs(x))), n // 2, n - 960, n - 2, n - 1]))
        for i in picks:
            print("%d %g %d %.9f" % (kind, fs, i, x[i]))
