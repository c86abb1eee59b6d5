#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

struct fftwf_plan_s;

// Real-input FFT of one power-of-two size N on FFTW: a forward transform from N samples to
// the N/2 + 1 bins 0 .. N/2, and its inverse. Out of place, on buffers from allocate(), so
// FFTW never needs a buffer of its own while it runs: a transform neither allocates nor
// locks, and may run on the audio thread.
//
// Plans are made once, in the constructor, and never measured there: sizes up to
// 2^maxMeasuredOrder come from the FFTW wisdom that measureWisdom() saved in wisdomFile()
// (FFTW_MEASURE's fastest plan on this machine, loaded in well under a millisecond), and
// every other size, or those sizes while the file lacks them, by estimate, also at once.
// So no caller ever waits for a measurement: measuring takes a second or more (far more
// on a busy machine) and holds FFTW's planner, which every other plan in the process
// would wait for; the program measures in a process of its own (measureWisdom) and the
// next start uses what it saved.
//
// Threads: FFTW's planner is not thread-safe, so every plan is made and destroyed under
// one process-wide lock, held for those short steps only (measureWisdom holds it
// throughout); construct and destroy on any thread but the audio thread.
// forward and inverse are const and may run on several threads at once, each with its
// own buffers.
class RealFft
{
public:
    static constexpr int minOrder = 1;
    static constexpr int maxOrder = 30;
    static constexpr int maxMeasuredOrder = 15;

    // order is clamped to minOrder .. maxOrder. Without withInverse only the forward
    // transform is planned (half the planning time on a machine without the wisdom yet),
    // and inverse() gives silence.
    explicit RealFft (int order, bool withInverse = true);
    ~RealFft();

    int getOrder() const noexcept { return order; }
    int getSize() const noexcept { return size; }
    int getNumBins() const noexcept { return size / 2 + 1; }

    // True when the plans came from measured wisdom, false when they were estimated.
    bool isMeasured() const noexcept { return measured; }

    struct Free { void operator() (float* p) const noexcept; };
    using Buffer = std::unique_ptr<float[], Free>;

    // count zeroed floats, aligned as FFTW's SIMD code wants; never null (throws
    // std::bad_alloc when there is no memory).
    static Buffer allocate (std::size_t count);

    // From N samples to bins 0 .. N/2, stored as (re, im) pairs in N + 2 floats, without
    // scaling. Both pointers come from allocate(); samples is left as it was.
    void forward (const float* samples, float* spectrum) const noexcept;

    // From bins 0 .. N/2 (N + 2 floats, overwritten as workspace) to N samples, scaled by
    // 1 / N so that inverse (forward (x)) == x. Both pointers come from allocate().
    void inverse (float* spectrum, float* samples) const noexcept;

    // One transform of the order shared by the whole process, made on first use. Orders
    // up to 17 stay for the life of the process; of the larger ones, which hold several MB
    // each, the two most recent stay (a measurement deconvolves at one size and analyses its
    // impulse at another, run after run), while a caller that still holds an older one
    // keeps it alive.
    static std::shared_ptr<const RealFft> shared (int order);

    // For analyses off the audio thread that keep samples and spectrum in one buffer:
    // transforms the first N floats of buffer (which holds at least N + 2) and writes bins
    // 0 .. N/2 back into it as (re, im) pairs, the layout of juce::dsp::FFT's
    // performRealOnlyForwardTransform (buffer, true). Allocates its work buffers.
    void forwardInPlace (float* buffer) const;

    // ~/.cache/Tolm/fftw-wisdom: FFTW's measured plans of this machine, behind a header
    // with FFTW's version and a checksum. A file that does not verify is deleted at the
    // first plan of the process; the plans are then estimated until measureWisdom saves
    // them again.
    static juce::File wisdomFile();

    // Measures the forward and inverse plans of every order from minOrder to largestOrder
    // (at most maxMeasuredOrder) that the saved wisdom lacks, and saves the wisdom file;
    // false when a plan or the file could not be made. Takes up to a few seconds and holds
    // the planner lock throughout: for a process of its own, or tests.
    static bool measureWisdom (int largestOrder = maxMeasuredOrder);

    // Adds the wisdom of a file written by exportWisdom with this FFTW version; false, and
    // nothing reaches FFTW, for any other file (FFTW aborts the process on damaged wisdom).
    static bool importWisdom (const juce::File& file);

    // Writes FFTW's current wisdom with its header, replacing file in one step.
    static bool exportWisdom (const juce::File& file);

private:
    const int order;
    const int size;
    fftwf_plan_s* forwardPlan = nullptr;
    fftwf_plan_s* inversePlan = nullptr;
    bool measured = false;

    JUCE_DECLARE_NON_COPYABLE (RealFft)
};
