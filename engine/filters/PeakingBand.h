#pragma once

// One parametric (peaking) band of a channel's filters, handed to
// AudioEngine::setChannelFilters by the crossover and parametric-EQ designer.
struct PeakingBand
{
    float freqHz = 1000.0f; // centre frequency in Hz
    float gainDb = 0.0f;    // gain at the centre in dB
    float q = 1.0f;         // quality; values below 0.05 are designed as 0.05
};
