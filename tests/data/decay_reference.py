"""Shared by the decay fixtures' generators: the virtual car's noise source and its two-slope tail.

SplitMix is splitmix64 as tests/virtualcar/CarModel.cpp draws it. two_slope_car_response
rebuilds the car's response to a unit impulse as CarModel.cpp builds it (output out_1
unchanged, the direct sound 1 at sample 0, a velvet-noise tail from splitmix64 with `seed`,
`density` pulses per second, starting `gap` ms after the direct sound, its decay curve falling
at the rate of `early` s down to `turn_db` dB, then at the rate of `late` s, cut at -70 dB,
carrying `reverb_db` dB of the direct sound's energy; two pulses at one sample add), rounded to
float, `seconds` long.
"""
import numpy as np

FS = 48000.0
M = (1 << 64) - 1


class SplitMix:
    def __init__(self, seed):
        self.state = seed & M

    def next(self):
        self.state = (self.state + 0x9e3779b97f4a7c15) & M
        z = self.state
        z = ((z ^ (z >> 30)) * 0xbf58476d1ce4e5b9) & M
        z = ((z ^ (z >> 27)) * 0x94d049bb133111eb) & M
        return z ^ (z >> 31)

    def uniform(self):
        return (self.next() >> 11) * (1.0 / 9007199254740992.0)


def velvet_pulses(length, density, seed):
    """The car's velvet noise: (time in samples, sign) of each pulse before `length` samples."""
    rng = SplitMix(seed ^ 0x5eed7a11)
    spacing = FS / density
    k = 0
    while True:
        t = k * spacing + rng.uniform() * spacing
        if t >= length:
            return
        yield t, -1.0 if rng.uniform() < 0.5 else 1.0
        k += 1


def two_slope_car_response(gap, reverb_db, early, turn_db, late, seconds, density=2000.0, seed=1):
    start = gap * FS / 1000.0
    turn = -turn_db * early / 60.0
    length = min(turn + (70.0 + turn_db) * late / 60.0, 4.0) * FS
    offsets, weights = [], []
    for t, sign in velvet_pulses(length, density, seed):
        s = t / FS
        curve = -60.0 * s / early if s < turn else turn_db - 60.0 * (s - turn) / late
        offsets.append(max(1, int(np.floor(start + t + 0.5))))
        weights.append(sign * np.sqrt(10.0 ** (curve / 10.0) / (early if s < turn else late)))
    weights = np.array(weights)
    weights *= np.sqrt(10.0 ** (reverb_db / 10.0) / np.sum(weights ** 2))
    h = np.zeros(int(seconds * FS))
    h[0] = 1.0
    keep = np.array(offsets) < len(h)
    np.add.at(h, np.array(offsets)[keep], weights[keep])
    return h.astype(np.float32).astype(np.float64)
