#include <gtest/gtest.h>

#include "engine/analysis/SpectrogramRows.h"

#include <algorithm>
#include <cmath>
#include <vector>

// The spectrogram's 200 rows from 20 kHz (row 0) down to 20 Hz (row 199) over the
// microphone analyser's 16384-point spectrum at 48 kHz: which bins each row shows.

namespace
{
    constexpr double rowsTopHz = 20000.0, rowsBottomHz = 20.0;
    constexpr int rowCount = 200, fftPoints = 16384, spectrumBins = fftPoints / 2 + 1;
    constexpr double rowsBinHz = 48000.0 / fftPoints;
    constexpr double rowsPi = 3.14159265358979323846;

    // The row nearest a frequency in log frequency: 199 (1 - log1000 (hz / 20)), rounded.
    int nearestRow (double hz) { return (int) std::lround (199.0 * (1.0 - std::log10 (hz / 20.0) / 3.0)); }

    // The dB magnitude spectrum of a sine of `amplitude` at hz through a periodic Hann window
    // of fftPoints samples, bin by bin (a direct transform, no FFT of the program's).
    std::vector<float> hannToneSpectrumDb (double amplitude, double hz)
    {
        std::vector<double> re (spectrumBins, 0.0), im (spectrumBins, 0.0);
        std::vector<double> x (fftPoints);
        for (int i = 0; i < fftPoints; ++i)
            x[(size_t) i] = amplitude * std::sin (2.0 * rowsPi * hz * i / 48000.0) * 0.5 * (1.0 - std::cos (2.0 * rowsPi * i / fftPoints));
        // Only the bins near the tone carry more than the window's far side lobes; the
        // rest stay at a floor far below them.
        std::vector<float> db (spectrumBins, -200.0f);
        const int centre = (int) std::lround (hz / rowsBinHz);
        for (int k = std::max (0, centre - 40); k <= std::min (spectrumBins - 1, centre + 40); ++k)
        {
            double a = 0.0, b = 0.0;
            for (int i = 0; i < fftPoints; ++i)
            {
                const double w = 2.0 * rowsPi * (double) k * i / fftPoints;
                a += x[(size_t) i] * std::cos (w);
                b -= x[(size_t) i] * std::sin (w);
            }
            db[(size_t) k] = (float) (20.0 * std::log10 (std::sqrt (a * a + b * b) * 4.0 / fftPoints + 1e-20));
        }
        return db;
    }
}

// Every bin from 20 Hz to 20 kHz belongs to one row, the rows in order from the top; a row
// narrower than a bin (below about 200 Hz) shows the bin nearest its own frequency, as the
// bottom row shows bin 7 and the top row bin 6827 among others.
TEST (SpectrogramRows, RowsCoverEveryBinOfTheirBandOnce)
{
    const auto rows = spectrogramRowBins (rowCount, rowsTopHz, rowsBottomHz, rowsBinHz, spectrumBins);
    ASSERT_EQ ((int) rows.size(), rowCount);

    // The rows' bins in order from the top, with no bin left out between two rows; where
    // the rows lie more than a bin apart (above 200 Hz), no bin is shown by two rows.
    for (int i = 1; i < rowCount; ++i)
    {
        const auto& r = rows[(size_t) i];
        const auto& above = rows[(size_t) i - 1];
        ASSERT_LE (r.first, r.last) << "row " << i;
        EXPECT_LE (r.last, above.first) << "row " << i;
        EXPECT_GE (r.last, above.first - 1) << "row " << i;
        if (20.0 * std::pow (1000.0, 1.0 - i / 199.0) > 200.0)
        {
            EXPECT_EQ (r.last, above.first - 1) << "row " << i;
        }
    }
    EXPECT_EQ (rows[0].first, 6710);   // 20 kHz / 1000^(0.5/199) = 19656 Hz, bin 6709.2
    EXPECT_EQ (rows[0].last, 6946);    // 20 kHz * 1000^(0.5/199) = 20350 Hz, below bin 6946.5
    EXPECT_EQ (rows[199].first, 7);
    EXPECT_EQ (rows[199].last, 7);

    struct Refusal { int rows; double top, bottom, binHz; int bins; };
    const Refusal refusals[] = { { 1, 20000, 20, rowsBinHz, spectrumBins }, { 200, 20000, 20, rowsBinHz, 0 },
                                 { 200, 0, 20, rowsBinHz, spectrumBins }, { 200, 20000, 20, 0.0, spectrumBins },
                                 { 200, 20000, -1, rowsBinHz, spectrumBins } };
    for (const auto& r : refusals)
        EXPECT_TRUE (spectrogramRowBins (r.rows, r.top, r.bottom, r.binHz, r.bins).empty());
}

// Tones between the rows' own frequencies, -30 dBFS each: each shows at its full level in
// the row nearest it in log frequency, whatever bin that row's frequency falls on. The
// bin nearest the row's own frequency alone (what one sampled bin per row shows) holds the
// 2 kHz tone 60 dB and more below its level: 2024.4 Hz lies 24 Hz (8 bins) from it.
TEST (SpectrogramRows, EachRowShowsTheStrongestBinItCovers)
{
    const auto rows = spectrogramRowBins (rowCount, rowsTopHz, rowsBottomHz, rowsBinHz, spectrumBins);
    ASSERT_EQ ((int) rows.size(), rowCount);

    const double amplitude = std::pow (10.0, -30.0 / 20.0);
    for (const double hz : { 2000.0, 1000.0, 3100.0, 5555.0, 12000.0, 250.0 })
    {
        SCOPED_TRACE (hz);
        const auto spectrum = hannToneSpectrumDb (amplitude, hz);
        const float peak = *std::max_element (spectrum.begin(), spectrum.end());
        EXPECT_NEAR (peak, -30.0f, 1.5f); // the Hann window's scalloping at most 1.42 dB

        std::vector<float> levels;
        spectrogramRowLevels (spectrum, rows, levels);
        ASSERT_EQ ((int) levels.size(), rowCount);
        const int row = nearestRow (hz);
        EXPECT_FLOAT_EQ (levels[(size_t) row], peak);
        EXPECT_EQ (std::max_element (levels.begin(), levels.end()) - levels.begin(), row);
    }

    // One bin per row, the one nearest the row's frequency, misses the 2 kHz tone.
    const auto spectrum = hannToneSpectrumDb (amplitude, 2000.0);
    const double rowHz = 20.0 * std::pow (1000.0, 1.0 - nearestRow (2000.0) / 199.0);
    EXPECT_NEAR (rowHz, 2023.3, 0.1);
    EXPECT_LT (spectrum[(size_t) std::lround (rowHz / rowsBinHz)], -90.0f);
}
