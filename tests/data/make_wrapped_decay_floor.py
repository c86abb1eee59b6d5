#!/usr/bin/python3
"""Writes wrapped_decay_floor.txt: the floor a reverberant decay leaves when folded into a
frame shorter than it.

Each decay is Gaussian noise under an exponential envelope: per-sample energy
exp(-r L), r = ln(10^6) / (rt60 fs), so 1 at its start and 60 dB down after rt60. It is
rendered for as many frames of N samples as it takes to fall 200 dB, folded into one
frame (sample L + k N added to sample L), and the energy the folded parts (k >= 1) add
is averaged over the frame's samples and over many renderings. floorDb is that mean
relative to the decay's energy at its start.
Run (Debian python3-numpy): /usr/bin/python3 make_wrapped_decay_floor.py > wrapped_decay_floor.txt
"""
import numpy as np

CASES = [
    # fs, rt60 s, frame N
    (48000, 0.4, 4096),
    (48000, 0.4, 8192),
    (48000, 0.4, 16384),
    (48000, 0.8, 8192),
    (48000, 0.8, 16384),
    (48000, 0.8, 32768),
    (48000, 1.5, 4096),
    (44100, 0.6, 8192),
]


def folded_floor(fs, rt60, n, rng, samples_wanted=1 << 22):
    rate = np.log(1e6) / (rt60 * fs)
    frames = int(np.ceil(np.log(1e20) / (rate * n))) + 1
    envelope = np.sqrt(np.exp(-rate * np.arange(frames * n))).reshape(frames, n)
    renderings = max(1, samples_wanted // n)
    total = 0.0
    for _ in range(renderings):
        decay = rng.standard_normal((frames, n)) * envelope
        folded = decay[1:].sum(axis=0)
        total += float(np.mean(folded ** 2))
    return 10.0 * np.log10(total / renderings)


def main():
    rng = np.random.default_rng(20261216)
    print("# fs rt60S frameSamples floorDb")
    for fs, rt60, n in CASES:
        print(f"{fs} {rt60} {n} {folded_floor(fs, rt60, n, rng):.4f}")


if __name__ == "__main__":
    main()
