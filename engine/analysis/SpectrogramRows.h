#pragma once

#include <vector>

// The rows of a spectrogram on a logarithmic frequency axis and the spectrum bins each
// row shows. Pure functions, any thread.

// The bins one row shows: first..last inclusive.
struct SpectrogramRowBins
{
    int first = 0;
    int last = 0;
};

// For `rows` rows evenly spaced in log frequency, topHz in row 0 down to bottomHz in the
// last row, over a spectrum of `bins` bins binHz apart (bin k at k binHz): the bins of
// each row. A row covers the frequencies from halfway (in log frequency) to the row
// below up to halfway to the row above, so that the rows together cover every bin from
// bottomHz to topHz once; a row narrower than a bin shows the bin nearest its
// frequency. Bins are clamped to 0..bins - 1. Empty for rows < 2, bins < 1, or
// frequencies or binHz that are not positive.
std::vector<SpectrogramRowBins> spectrogramRowBins (int rows, double topHz, double bottomHz, double binHz, int bins);

// The level of each row: the strongest of its bins, so that a tone shows in its row
// wherever it lies between the rows' own frequencies. levels receives one value per row;
// spectrum must hold the bins the rows were made for.
void spectrogramRowLevels (const std::vector<float>& spectrum, const std::vector<SpectrogramRowBins>& rows,
                           std::vector<float>& levels);
