#pragma once

#include <cstddef>
#include <vector>

// Running mean of equally long dB spectra over the newest `window` frames, or over every
// frame since the last reset ("Continuous").
//
// The mean is the plain per-bin mean of the dB values. Memory and work per frame are
// bounded: a finite window keeps a ring of its frames and a running sum in double (the
// frame that leaves the window is subtracted), the continuous mean keeps only a sum and a
// count. Message thread only.
class SpectrumAverager
{
public:
    // A window of 0 or less means "Continuous". Clears what was averaged.
    void setWindow (int frames);
    int getWindow() const noexcept { return window; }
    bool isContinuous() const noexcept { return window <= 0; }

    // Forgets every frame; keeps the window.
    void reset();

    // Adds the newest frame. A frame whose length differs from the frames before it starts
    // the average afresh.
    void push (const std::vector<float>& frame);

    // Frames in the current mean (at most the window for a finite window).
    int getCount() const noexcept { return count; }

    // The per-bin mean of the frames in the window; empty before the first frame.
    void getMean (std::vector<float>& out) const;
    std::vector<float> getMean() const;

    // Bytes held by the sums and the ring (for tests and measurements).
    std::size_t memoryBytes() const noexcept;

private:
    // Recomputes the sum from the ring, so that rounding of the running subtraction
    // cannot build up over long runs.
    void resumFromRing();

    int window = 0;
    std::size_t bins = 0;
    int count = 0;
    long long pushes = 0;
    std::vector<double> sum;
    std::vector<float> ring;   // window * bins values; frame i at i * bins
    int ringNext = 0;          // slot of the next frame
};
