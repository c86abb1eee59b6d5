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

// The same for a transfer-function worker's result analysed with the Hann window: the
// frame size follows from its number of bins, the lag of its first impulse sample from its
// peak (peakMs, without the applied delay) and the peak's index. Nothing changes for a
// result without bins or impulse.
void undoHannLagWeighting (TransferFunctionWorker::Results& results, double minWeight = 0.1);
