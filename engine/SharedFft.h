#pragma once

#include <juce_dsp/juce_dsp.h>

#include <memory>

// FFT objects shared by the engine's analyses. Making an FFT (its FFTW plans) costs far
// more than running it, and the analyses run one transform size after another, on the
// message thread or on workers.
//
// Thread rules: any thread may ask; the returned transform is const and may run on
// several threads at once. Orders up to 2^17 stay for the life of the process; of the
// larger ones, which hold several MB each, only the two most recent stay, while callers
// still using an older one keep it alive through the shared pointer. Not for the audio thread
// (the first request of a size makes it).

// The transform of 2^order points (order 0 .. 30).
std::shared_ptr<const juce::dsp::FFT> sharedFft (int order);

// log2 of the smallest power of two not below n (0 for n <= 1).
int fftOrderFor (std::size_t n);
