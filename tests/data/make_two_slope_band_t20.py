#!/usr/bin/python3
"""Writes two_slope_band_t20.txt: octave-band T20 of the virtual car's two-slope tail.

The car's response to a unit impulse is rebuilt as tests/virtualcar/CarModel.cpp builds it
(output out_1 unchanged, the direct sound 1 at `lead` ms, a velvet-noise tail from splitmix64
with seed 1, density 2000 per second, starting `gap` ms after the direct sound, its decay
curve falling at the rate of `early` s down to `turn` dB, then at the rate of `late` s, cut at
-70 dB, carrying `reverb` dB of the direct sound's energy; two pulses at one sample add),
rounded to float, `seconds` long after the direct sound; `lead` ms of silence precede it.

Each octave band is filtered as ISO 3382-1 and IEC 61260 describe: scipy's sixth-order
Butterworth band-pass from fc / sqrt 2 to fc * sqrt 2, run backwards in time (ISO 3382-1
allows time-reversed filtering) over the whole response, silence before the direct sound
included, so that the direct sound's energy in the band stays in it. The band's own start is
its first sample no more than 20 dB under its loudest (ISO 3382-1, Annex A); its decay is the
backward-integrated (Schroeder) curve relative to all of its energy from there, and T20 the
least-squares line (scipy.stats.linregress) from the curve's first point at or below -5 dB to
the first point from there at or below -25 dB, extrapolated to 60 dB.
t20Ms: the curve taken from the direct sound on, as the whole band's is (the filter's smear of
the direct sound before it counts in the band's energy but is not fitted); fromStartT20Ms: the
curve taken from the band's own start, the smear fitted too; forwardT20Ms: the latter with the
filter run forwards in time. The whole-band T20 of the same response is listed under centre 0.
Run (Debian python3-scipy): /usr/bin/python3 make_two_slope_band_t20.py > two_slope_band_t20.txt
"""
import numpy as np
from scipy import signal, stats

from decay_reference import FS, two_slope_car_response

CENTRES = (63, 125, 250, 500, 1000, 2000, 4000, 8000)

CASES = [
    # gap ms, reverb dB, early s, turn dB, late s, seconds, lead ms
    (5.0, -6.0, 0.20, -20.0, 0.6, 1.48, 200.0),
]


def t20_ms(y, direct=None):
    e = y * y
    start = int(np.argmax(e >= 0.01 * np.max(e)))
    if direct is not None:
        start = min(start, direct)
    total = np.sum(e[start:])
    begin = start if direct is None else direct
    rest = np.cumsum(e[begin:][::-1])[::-1]
    curve = 10.0 * np.log10(np.maximum(rest, 1e-300) / total)
    first = int(np.argmax(curve <= -5.0))
    last = first + int(np.argmax(curve[first:] <= -25.0))
    fit = stats.linregress(np.arange(first, last + 1) * 1000.0 / FS, curve[first:last + 1])
    return -60.0 / fit.slope


print("# gapMs reverbDb earlyS turnDb lateS seconds centreHz t20Ms fromStartT20Ms forwardT20Ms (centre 0: the whole band)")
for gap, reverb, early, turn, late, seconds, lead in CASES:
    direct = int(lead * FS / 1000.0)
    h = np.concatenate((np.zeros(direct), two_slope_car_response(gap, reverb, early, turn, late, seconds)))
    row = f"{gap} {reverb} {early} {turn} {late} {seconds}"
    whole = t20_ms(h, direct)
    print(f"{row} 0 {whole:.2f} {whole:.2f} {whole:.2f}")
    for fc in CENTRES:
        sos = signal.butter(3, [fc / np.sqrt(2.0), fc * np.sqrt(2.0)], 'bandpass', fs=FS, output='sos')
        backward = signal.sosfilt(sos, h[::-1])[::-1]
        forward = signal.sosfilt(sos, h)
        print(f"{row} {fc} {t20_ms(backward, direct):.2f} {t20_ms(backward):.2f} {t20_ms(forward):.2f}")
