#pragma once

#include <vector>

// Loudspeaker impedance from two recordings of one excitation (normally a log sweep): the
// voltage across the loudspeaker and the voltage across a reference resistor in series
// with it. The current is the reference voltage over the resistor, so per FFT bin
// Z = X_speaker / X_reference * R_ref.
//
// The two recordings are analysed whole (they are taken in the same audio blocks, so they
// have equal lengths; the shorter length is used otherwise). Their ratio does not depend
// on the latency of the device, so a late recording loses nothing as long as the sweep
// ends inside it.
//
// Pure functions: any thread, no state; the transform buffers are kept per thread between
// calls, and the FFT objects are the engine's shared ones.

struct ImpedanceCurve
{
    bool valid = false;
    std::vector<float> freqs, ohms, phaseDeg;  // the FFT bins from 20 Hz to 20 kHz
    int resonanceIndex = -1;                   // index into freqs; -1: no resonance
    float zMinOhms = 0;
};

// n = the common length; both recordings zero-padded to M, the smallest power of two of at
// least 2n, and transformed. Every bin k = 1 .. M/2 whose frequency k * sampleRate / M lies
// within 20 .. 20000 Hz (both included) gives a point: |Z| = (|X1| + 1e-12) /
// (|X2| + 1e-12) * refOhms and the phase of X1 / X2 in degrees. zMinOhms is the smallest
// |Z|; resonanceIndex comes from findImpedanceResonance.
// Not valid (and empty) when a recording is empty or not finite, the sample rate or refOhms is not
// positive and finite, or no bin lies within 20 Hz .. 20 kHz.
ImpedanceCurve analyseImpedance (const std::vector<float>& speakerVolts, const std::vector<float>& referenceVolts,
                                 double sampleRate, double refOhms);

// The resonance of an impedance curve (freqs ascending, in Hz; ohms the magnitudes): the
// index of the point nearest to the peak, or -1 when there is none.
//
// The search runs on a copy resampled to a log grid of 1/48 octave from the first to the
// last frequency, each grid value the mean |Z| of the points within +-1/96 octave of it
// (the nearest point where none lies that close). A grid point is a peak when it is the
// largest value within +-1/3 octave (16 grid points), greater than the values at both ends
// of that neighbourhood, and at least 1.15 times the smallest grid value. Near the ends of
// the grid the neighbourhood is cut at the end but must still reach 1/6 octave on each
// side. Of several peaks the largest wins (the lowest on equal values); its frequency is
// refined by a parabola through it and its two grid neighbours.
// -1 for fewer than 16 grid points, sizes that differ, or a smallest value not above 0.
int findImpedanceResonance (const std::vector<float>& freqs, const std::vector<float>& ohms);
