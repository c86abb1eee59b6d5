#pragma once

#include <functional>
#include <vector>

// The transforms the program's analyses use, made at start-up so that no screen's first
// analysis makes a plan: the FFT of every size up to 2^RealFft::maxMeasuredOrder, from the
// saved wisdom or by estimate, and the double-precision plans of the minimum phase for the
// curves of 0.5 to 4 s sweeps. Nothing is measured. Each step takes a few milliseconds, so
// that a thread that runs them one job at a time (and drops what is queued when the
// program quits) never keeps the quit waiting long. A step returns false when it made an
// FFT by estimate (RealFft::measureWisdom, in a process of its own, measures it for the
// next start).
//
// Threads: any but the audio thread; the program runs them on the analysis thread.
std::vector<std::function<bool()>> startupTransformSteps();
