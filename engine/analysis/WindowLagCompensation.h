#pragma once

#include "engine/audio/TransferFunctionWorker.h"

#include <vector>

// A transfer function averaged over windowed frames (both signals under the same window w
// of N points) is the true one convolved in frequency with the window's power spectrum: the
// impulse response it gives is the true response times the window's normalised
// autocorrelation R(lag) = sum_j w(j) w(j + lag) / sum_j w(j)^2. R falls from 1 at lag 0 to
// 0 at lag N (for the Hann window 0.94 at N/10, 0.55 at 0.3 N), so a response that lasts
// a sizeable part of the frame comes out decaying faster than it does: a room's decay times
// read short (a 0.8 s room measured with 65536-point frames at 48 kHz gives T30 of about
// 0.65 s). Dividing the response by R undoes that where R is not too small.

// R of the periodic Hann window of frameSize points at lag (0 .. frameSize; 0 beyond),
// exact for the discrete window. 1 at lag 0; 0 for frameSize < 4.
double hannLagWeight (int lag, int frameSize);

// Divides impulse[k] by max(R(firstLag + k), minWeight) for the periodic Hann window of
// frameSize points. Lags below 0 count as their magnitude.
void undoHannLagWeighting (std::vector<float>& impulse, int firstLag, int frameSize, double minWeight = 0.1);

// Noise of the measurement does not follow R: the noise part of a frame's cross spectrum is
// the circular correlation of the windowed noise with the windowed reference, whose energy
// at a lag falls as C(lag) = sum_j w(j)^2 w((j + lag) mod N)^2 / sum_j w(j)^4 (for the Hann
// window (18 + 16 cos t + cos 2t) / 35, t = 2 pi lag / N: 1 at lag 0, 3/35 at N/2). Divided
// by R, the response's noise therefore grows along it (about 12 dB by 0.6 N): its energy at
// a lag is C(lag) / max(R(lag), minWeight)^2 times that at lag 0.

// C(lag) of the periodic Hann window of frameSize points (circular: lag and frameSize - lag
// alike). 1 at lag 0; 0 for frameSize < 4.
double hannLagNoiseWeight (int lag, int frameSize);

// The relative noise energy of each sample of a worker's result once undoHannLagWeighting
// (results, minWeight) has run: C / max(R, minWeight)^2 at each sample's lag. Empty where
// undoHannLagWeighting changes nothing.
std::vector<float> hannLagNoiseShape (const TransferFunctionWorker::Results& results, double minWeight = 0.1);

// The same for a transfer-function worker's result analysed with the Hann window: the
// frame size follows from its number of bins, the lag of its first impulse sample from its
// peak (peakMs, without the applied delay) and the peak's index. Nothing changes for a
// result without bins or impulse.
void undoHannLagWeighting (TransferFunctionWorker::Results& results, double minWeight = 0.1);
