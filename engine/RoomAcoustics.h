#pragma once

#include <array>
#include <vector>

// Room-acoustics figures of a measured impulse response: the backward-integrated
// (Schroeder) decay curve and straight-line fits to it (EDT, T20, T30, overall and per
// octave band), early-to-late energy ratios, and a speech transmission index.
// Pure functions; unusable input gives the default or empty result.

// A straight-line fit to part of a decay curve.
struct DecayFit
{
    float decayTimeMs = 0.0f; // time for 60 dB of decay
    bool valid = false;
    float rSquared = 0.0f;    // 0 .. 1
};

struct EnergyRatios
{
    float c50Db = 0.0f;  // clarity, early (< 50 ms) to late energy
    float c80Db = 0.0f;  // clarity, early (< 80 ms) to late energy
    float d50Pct = 0.0f; // definition, early (< 50 ms) share of all energy
    float tsMs = 0.0f;   // centre time, energy-weighted mean time
};

// Decay times of one octave band.
struct BandDecay
{
    float centreHz = 0.0f;
    float t20Ms = 0.0f;
    float t30Ms = 0.0f;
    bool t20Valid = false;
    bool t30Valid = false;
};

struct SpeechRating
{
    float sti = 0.0f;          // 0 .. 1
    const char* rating = "N/A"; // "Excellent", "Good", "Fair", "Poor", "Bad" or "N/A"
};

inline constexpr std::array<float, 8> octaveBandCentres { 63.0f, 125.0f, 250.0f, 500.0f,
                                                          1000.0f, 2000.0f, 4000.0f, 8000.0f };

inline constexpr std::array<double, 7> stiBandCentres { 125.0, 250.0, 500.0, 1000.0,
                                                        2000.0, 4000.0, 8000.0 };

inline constexpr std::array<double, 14> stiModulationFrequencies { 0.63, 0.8, 1.0, 1.25, 1.6, 2.0, 2.5,
                                                                   3.15, 4.0, 5.0, 6.25, 8.0, 10.0, 12.5 };

// Energy remaining after each sample, in dB relative to the total energy: count values,
// the first 0 dB, falling towards the end. All zeros for a silent response; empty for
// count <= 0 or no response. sampleRate is not used.
std::vector<float> schroederDecayDb (const float* ir, int count, double sampleRate);

// Least-squares line through the decay curve from the first point at or below startDb
// to the first point from there at or below endDb, looking at no more than maxSamples
// points. decayTimeMs is the time the line takes to fall 60 dB. Invalid when the range
// is not reached, spans fewer than 5 points or the line does not fall.
DecayFit fitDecay (const std::vector<float>& decayDb, double sampleRate, float startDb, float endDb,
                   int maxSamples);

// C50, C80, D50 and centre time. Sums are floored at 1e-30, so a response without late
// energy gives 300 dB. All zeros for count <= 0 or sampleRate <= 0.
EnergyRatios energyRatios (const float* ir, int count, double sampleRate);

// T20 and T30 per octave band (octaveBandCentres, up to 0.45 * sampleRate), each band
// filtered by two identical band-pass sections (q = 1.4142). Empty for fewer than 32
// samples or sampleRate <= 0.
std::vector<BandDecay> octaveBandDecay (const float* ir, int count, double sampleRate, int maxSamples);

// Magnitude of the discrete Fourier transform of the first count values of x at freqHz
// (Goertzel). 0 for count <= 0 or sampleRate <= 0; count is limited to x.size().
double goertzelMagnitude (const std::vector<double>& x, int count, double freqHz, double sampleRate);

// Speech transmission index from the modulation transfer of the response in the octave
// bands of stiBandCentres (weighted equally), with its rating word. {0, "N/A"} for fewer
// than 64 samples, sampleRate <= 0 or no band with energy.
SpeechRating speechTransmissionIndex (const float* ir, int count, double sampleRate);
