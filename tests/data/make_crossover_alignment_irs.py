#!/usr/bin/python3
"""Writes crossover_alignment_irs.txt: impulse responses of a two-way front for the
crossover-alignment tests.

A Linkwitz-Riley 24 dB/oct crossover at 2.5 kHz, 48 kHz: the woofer is the low-pass and
the tweeter the high-pass, each two cascaded second-order Butterworth sections from
scipy (their sum is an all-pass: the two outputs are in phase), both behind the same
fourth-order Butterworth low-pass at 20 kHz (the band of the measuring sweep, which also
keeps the fractional delay free of ringing at the Nyquist frequency). Every response starts
5 ms (240 samples) before its impulse, as the measured ones do. The third column is the
tweeter 0.30 ms (14.4 samples) late: a fractional delay applied in the frequency domain
to a response 16 times longer than the one kept.
Run (Debian python3-scipy): /usr/bin/python3 make_crossover_alignment_irs.py > crossover_alignment_irs.txt
"""
import numpy as np
from scipy import signal

FS = 48000.0
CORNER = 2500.0
BAND_TOP = 20000.0
PRE = 240
KEPT = 1024
LONG = 16 * KEPT
LATE_MS = 0.30


def response(btype, delay_ms=0.0):
    sos = np.vstack([signal.butter(2, CORNER, btype, fs=FS, output='sos')] * 2
                    + [signal.butter(4, BAND_TOP, 'lowpass', fs=FS, output='sos')])
    x = np.zeros(LONG)
    x[PRE] = 1.0
    h = signal.sosfilt(sos, x)
    if delay_ms:
        f = np.fft.rfftfreq(LONG, 1.0 / FS)
        h = np.fft.irfft(np.fft.rfft(h) * np.exp(-2j * np.pi * f * delay_ms / 1000.0), LONG)
    return h[:KEPT]


woofer = response('lowpass')
tweeter = response('highpass')
tweeter_late = response('highpass', LATE_MS)

print("# sampleRate %g, crossover %g Hz LR24, tweeter late %g ms" % (FS, CORNER, LATE_MS))
print("# woofer tweeter tweeterLate")
for w, t, tl in zip(woofer, tweeter, tweeter_late):
    print("%.9e %.9e %.9e" % (w, t, tl))
