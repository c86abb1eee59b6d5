/*
 * Turns screen choices into analyser settings, hands out trace colours and keeps the list of
 * stored measurements. The two colour functions share one palette, and each store takes its colour
 * from it by a running counter. Storing and renaming test names through the same search, which
 * keeps them unique.
 */
#include "engine/analysis/MeasurementBench.h"

#include "engine/dsp/DspHelpers.h"

#include <algorithm>
#include <cmath>

TransferFunctionWorker::Settings benchAnalyserSettings (int fftOrder, SpectrumAveraging averaging, int windowType,
                                                        double sampleRate)
{
    TransferFunctionWorker::Settings s;
    s.fftOrder = std::clamp (fftOrder, 12, 16);
    s.averaging = averaging == SpectrumAveraging::lowPass ? 0.96f : averaging == SpectrumAveraging::fifo ? 0.78f : 0.65f;
    s.minFrames = 20;
    s.preMs = 5.0f;
    const double rate = std::max (sampleRate, 1.0);
    // At order 12 and 48 kHz a frame lasts 85.3 ms, so the window ends 85.3 * 0.85 - 5 = 67.5 ms
    // after the peak.
    s.postMs = (float) std::clamp (std::ldexp (1.0, s.fftOrder) * 1000.0 / rate * 0.85 - 5.0, 50.0, 3000.0);
    s.windowType = std::clamp (windowType, 0, 3);
    s.sampleRate = sampleRate;
    return s;
}

bool sameSettings (const TransferFunctionWorker::Settings& a, const TransferFunctionWorker::Settings& b) noexcept
{
    return a.fftOrder == b.fftOrder && a.averaging == b.averaging && a.minFrames == b.minFrames
           && a.preMs == b.preMs && a.postMs == b.postMs && a.windowType == b.windowType
           && a.sampleRate == b.sampleRate;
}

namespace
{
constexpr std::uint32_t palette[] = { 0xfffbbf24, 0xff34d399, 0xfff87171, 0xffa78bfa, 0xff60a5fa,
                                      0xfffd8c73, 0xff2dd4bf, 0xfffca5a5, 0xffff6eb4, 0xffccff00 };
}

std::uint32_t benchStoreColour (int storeCount) noexcept
{
    // Only the first six entries are used here. The second modulo keeps a negative count in range:
    // -1 gives -1 + 6 = 5.
    return palette[(storeCount % 6 + 6) % 6];
}

std::uint32_t nextBenchColour (std::uint32_t current) noexcept
{
    for (int i = 0; i < 10; ++i)
        if ((palette[i] & 0xffffffu) == (current & 0xffffffu))
            return palette[(i + 1) % 10];
    return palette[0];
}

bool StoredMeasurementList::contains (const juce::String& name) const
{
    return std::any_of (items.begin(), items.end(), [&] (const auto& m) { return m.name == name; });
}

int StoredMeasurementList::store (StoredMeasurement m)
{
    // Counted apart from the name number, which can skip ahead over a taken name while the colours
    // still follow in turn.
    m.colour = benchStoreColour (colourCounter++);
    juce::String name;
    do
        name = "Stored " + juce::String (++storesSoFar);
    while (contains (name));   // a measurement may have been renamed to a future name
    m.name = name;
    m.visible = true;
    items.push_back (std::move (m));
    return (int) items.size() - 1;
}

StoredMeasurementList::RenameResult StoredMeasurementList::rename (int index, const juce::String& text)
{
    if (index < 0 || index >= size())
        return RenameResult::noSuchMeasurement;
    const auto name = text.trim();
    if (name.isEmpty())
        return RenameResult::emptyName;
    // Must come before the search below, which would find the measurement's own name and report it
    // as in use.
    if (name == items[(size_t) index].name)
        return RenameResult::unchanged;
    if (contains (name))
        return RenameResult::nameInUse;
    items[(size_t) index].name = name;
    return RenameResult::renamed;
}

bool StoredMeasurementList::remove (int index)
{
    if (index < 0 || index >= size())
        return false;
    // Later measurements move down by one index. The counters stay as they are, so a removed
    // number is not given out again.
    items.erase (items.begin() + index);
    return true;
}
