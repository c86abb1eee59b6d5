#pragma once

#include "engine/analysis/SoundLevelMeter.h"
#include "engine/audio/TransferFunctionWorker.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

// Bookkeeping and curve maths of the sound meter's dual-channel bench: display smoothing,
// the analyser parameters chosen on the screen, the colour palettes and the list of
// stored measurements with their name rules. Message thread; no audio-thread code here.

// The analyser settings of the bench: FFT order clamped to 12..16; averaging 0.96 for the
// low-pass, 0.78 for the FIFO, 0.65 without averaging; 20 minimum frames; window from 5 ms
// before the peak to 2^order / rate * 0.85 s - 5 ms after it, clamped to 50..3000 ms;
// window type (the worker's: 0 Hann, 1 Hamming, 2 Blackman, 3 rectangular) clamped to 0..3.
TransferFunctionWorker::Settings benchAnalyserSettings (int fftOrder, SpectrumAveraging averaging, int windowType,
                                                        double sampleRate);
bool sameSettings (const TransferFunctionWorker::Settings& a, const TransferFunctionWorker::Settings& b) noexcept;

// Store palette (six colours, by store count) and the ten-colour cycle of a colour click.
std::uint32_t benchStoreColour (int storeCount) noexcept;
std::uint32_t nextBenchColour (std::uint32_t current) noexcept;

struct StoredMeasurement
{
    std::vector<float> impulse, magnitude, phase, coherence, groupDelay;
    float delayMs = 0.0f;
    int peakIndex = 0;
    double sampleRate = 48000.0;
    std::uint32_t colour = 0;
    juce::String name;
    bool visible = true;
};

// Stored measurements in store order. Names are "Stored " and a number that only ever
// grows, and no two measurements share a name, so a chart's trace (keyed by name) always
// belongs to exactly one measurement.
class StoredMeasurementList
{
public:
    // Appends m with the next name and store colour; returns its index.
    int store (StoredMeasurement m);

    enum class RenameResult { renamed, unchanged, emptyName, nameInUse, noSuchMeasurement };
    // Trims the text; an empty text or the name of another measurement is refused and the
    // old name kept.
    RenameResult rename (int index, const juce::String& text);

    // False for an index outside the list.
    bool remove (int index);

    int size() const noexcept { return (int) items.size(); }
    const StoredMeasurement& operator[] (int i) const { return items[(size_t) i]; }
    StoredMeasurement& operator[] (int i) { return items[(size_t) i]; }
    bool contains (const juce::String& name) const;

private:
    std::vector<StoredMeasurement> items;
    int storesSoFar = 0;     // the number of the last name given
    int colourCounter = 0;   // stores so far, for the colour
};
