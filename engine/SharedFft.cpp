#include "engine/SharedFft.h"

#include <array>
#include <mutex>

namespace
{
    struct FftCache
    {
        static constexpr int largestKeptOrder = 17;
        static constexpr int orders = 31;

        std::mutex lock;
        int lastLargeOrder = -1; // the larger order asked for most recently
        std::array<std::shared_ptr<const juce::dsp::FFT>, (std::size_t) orders> ffts;
    };

    FftCache makeFftCache()
    {
        // An FFT made first creates the framework's statics that FFTs use when they are
        // destroyed (FFTW's plan lock, the leak counters), so they outlive the cache.
        const juce::dsp::FFT first (1);
        return {};
    }
}

std::shared_ptr<const juce::dsp::FFT> sharedFft (int order)
{
    static FftCache cache = makeFftCache();

    order = juce::jlimit (0, FftCache::orders - 1, order);

    const std::lock_guard<std::mutex> guard (cache.lock);
    auto& fft = cache.ffts[(std::size_t) order];
    if (fft == nullptr)
    {
        // Of the larger orders the two most recent stay: one measurement deconvolves at
        // one size and analyses its impulse at another, run after run.
        if (order > FftCache::largestKeptOrder)
            for (int other = FftCache::largestKeptOrder + 1; other < FftCache::orders; ++other)
                if (other != cache.lastLargeOrder)
                    cache.ffts[(std::size_t) other].reset();

        fft = std::make_shared<const juce::dsp::FFT> (order);
    }
    if (order > FftCache::largestKeptOrder)
        cache.lastLargeOrder = order;
    return fft;
}

int fftOrderFor (std::size_t n)
{
    int order = 0;
    while (order < 62 && ((std::size_t) 1 << order) < n)
        ++order;
    return order;
}
