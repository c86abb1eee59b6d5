#pragma once

#include <array>
#include <vector>

// The target frequency-response curves the user chooses from, tilted about 1 kHz, and
// the free curve interpolated from a 31-band editor. Pure functions on plain values for
// the message thread; levels in dB, frequencies in Hz.
namespace TargetCurve
{
    // Curve ids as the target screen's list numbers them (not the list order).
    enum Id : int
    {
        harmanInCar = 1,     // "Harman In-Car (default)"
        harmanInCar2018 = 2,
        flat = 3,
        bassBoost = 4,
        bruelKjaer1974 = 5,
        diffuseField = 6,
        xCurve = 7,
        harmanInCar2015 = 8,
        houseCurve = 9,
        vShape = 10,
        custom = 11
    };

    struct Entry
    {
        int id;
        const char* name;
    };

    // The eleven curves in the order the list shows them, with their list texts.
    const std::array<Entry, 11>& entries();

    // The fixed grid of the target screen: 301 points f_i = 20 * 1000^(i / 300) Hz,
    // exactly 20 Hz first and 20000 Hz last (100 points per decade).
    std::vector<float> grid();

    // Level of the shape of curve `id` at f, without tilt. Every boundary frequency
    // belongs to the segment above it. The four curves with a bass knee (ids 1, 8, 2, 10
    // at 60, 80, 100 and 150 Hz) rise below it from the knee level by a * log10(knee / f)
    // (a = 3, 2, 2.5, 5), so that they are continuous at the knee. Bass Boost is curve 1
    // plus 3 * log2(200 / f) below 200 Hz. 0 for Flat, Custom and any unknown id.
    float shapeDb (int id, float f);

    // Interpolation of the editor's gains over its band centres (ascending), linear in
    // log frequency; the end gains hold beyond the outermost centres. 0 when either is
    // empty or their sizes differ.
    float customDb (const std::vector<float>& centres, const std::vector<float>& gains, float f);

    // The curve `id` at every frequency of `freqs`, tilted by tiltDbPerOct about 1 kHz
    // (+ tilt * log2(f / 1000)); for Custom the shape is customDb of the editor's centres
    // and gains. False for an id that is none of the eleven: `outDb` is then left as it was.
    bool compute (int id, float tiltDbPerOct, const std::vector<float>& freqs,
                  const std::vector<float>& customCentres, const std::vector<float>& customGains,
                  std::vector<float>& outDb);

    // The target used where none was applied: 0 dB up to 2 kHz, falling 3 dB per octave
    // above it; 0 at and below 0 Hz.
    float defaultInCarDb (float f);
}
