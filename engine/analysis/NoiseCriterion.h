#pragma once

#include <array>
#include <optional>
#include <vector>

// Octave-band levels of a measured spectrum and their noise-criterion (NC) rating. Plain
// functions on dB spectra of n bins spanning 0 .. sampleRate / 2; any thread, no state.

// One NC curve: its number and its limits in the octave bands of octaveBandCentres.
struct NoiseCriterionCurve
{
    int nc;
    std::array<float, 8> limitDb;
};

// NC-15 .. NC-65 in steps of 5.
extern const std::array<NoiseCriterionCurve, 11> noiseCriterionCurves;

// Power sums of the octave bands 63 Hz .. 8 kHz (octaveBandCentres): band c holds bins
// trunc (c / sqrt 2 / binHz) .. trunc (c sqrt 2 / binHz), each held inside 1 .. n - 1;
// -120 for a band without bins, and for every band of fewer than 4 bins or no rate.
std::array<float, 8> octaveBandLevels (const std::vector<float>& spectrumDb, double sampleRate);

// The number of the first NC curve that no level exceeds; none when none fits.
std::optional<int> rateNoiseCriterion (const std::array<float, 8>& levels);
