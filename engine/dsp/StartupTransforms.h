#pragma once

// Makes the transforms the program's analyses use, so that no screen's first analysis
// makes a plan: the FFT of every size up to 2^RealFft::maxMeasuredOrder, from the saved
// wisdom or by estimate, and the double-precision plans of the minimum phase for the
// curves of 0.5 to 4 s sweeps. Nothing is measured, so it takes milliseconds and never
// holds FFTW's planner for long. True when every FFT came from measured wisdom; false when
// some were estimated (RealFft::measureWisdom, in a process of its own, measures them for
// the next start).
//
// Threads: any but the audio thread; the program runs it on the analysis thread.
bool prepareStartupTransforms();
