#include "engine/analysis/WindowLagCompensation.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
    constexpr double pi = juce::MathConstants<double>::pi;

    // sum_{j = 0}^{m - 1} cos (a + j d), for sin (d / 2) != 0.
    double cosineSum (int m, double a, double d)
    {
        if (m <= 0)
            return 0.0;
        return std::sin (m * d / 2.0) / std::sin (d / 2.0) * std::cos (a + (m - 1) * d / 2.0);
    }
}

double hannLagWeight (int lag, int frameSize)
{
    if (frameSize < 4)
        return 0.0;
    lag = std::abs (lag);
    if (lag >= frameSize)
        return 0.0;

    // w(j) w(j + lag) = (1 - cos t j - cos t (j + lag) + (cos t lag + cos t (2 j + lag)) / 2) / 4,
    // t = 2 pi / N, summed over j = 0 .. N - 1 - lag; sum_j w(j)^2 over the frame is 3 N / 8.
    const int m = frameSize - lag;
    const double t = 2.0 * pi / frameSize;
    const double sum = 0.25 * (m - cosineSum (m, 0.0, t) - cosineSum (m, t * lag, t)
                               + 0.5 * (m * std::cos (t * lag) + cosineSum (m, t * lag, 2.0 * t)));
    return std::max (0.0, sum / (3.0 * frameSize / 8.0));
}

double hannLagNoiseWeight (int lag, int frameSize)
{
    if (frameSize < 4)
        return 0.0;
    const double t = 2.0 * pi * (double) (std::abs (lag) % frameSize) / frameSize;
    return (18.0 + 16.0 * std::cos (t) + std::cos (2.0 * t)) / 35.0;
}

void undoHannLagWeighting (std::vector<float>& impulse, int firstLag, int frameSize, double minWeight)
{
    if (frameSize < 4)
        return;
    const double floor = std::max (minWeight, 1e-6);
    for (size_t k = 0; k < impulse.size(); ++k)
        impulse[k] = (float) ((double) impulse[k] / std::max (hannLagWeight (firstLag + (int) k, frameSize), floor));
}

namespace
{
    // Frame size and the lag of the first impulse sample of a worker's result; false where
    // the result has no bins or impulse.
    bool frameAndFirstLag (const TransferFunctionWorker::Results& results, int& frameSize, int& firstLag)
    {
        if (results.impulse.empty() || results.magnitudeDb.size() < 3 || ! (results.sampleRate > 0.0))
            return false;

        frameSize = 2 * ((int) results.magnitudeDb.size() - 1);
        const int peak = (int) std::lround ((double) results.peakMs * results.sampleRate / 1000.0);
        firstLag = peak - results.peakIndex;
        return true;
    }
}

void undoHannLagWeighting (TransferFunctionWorker::Results& results, double minWeight)
{
    int frameSize = 0, firstLag = 0;
    if (frameAndFirstLag (results, frameSize, firstLag))
        undoHannLagWeighting (results.impulse, firstLag, frameSize, minWeight);
}

std::vector<float> hannLagNoiseShape (const TransferFunctionWorker::Results& results, double minWeight)
{
    int frameSize = 0, firstLag = 0;
    if (! frameAndFirstLag (results, frameSize, firstLag) || frameSize < 4)
        return {};

    const double floor = std::max (minWeight, 1e-6);
    std::vector<float> shape (results.impulse.size());
    for (size_t k = 0; k < shape.size(); ++k)
    {
        const int lag = firstLag + (int) k;
        const double weight = std::max (hannLagWeight (lag, frameSize), floor);
        shape[k] = (float) std::max (hannLagNoiseWeight (lag, frameSize) / (weight * weight), 1e-12);
    }
    return shape;
}
