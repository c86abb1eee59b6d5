/*
 * Finds the extra delay and polarity for channel B that make it sum loudest with channel A where
 * both play. resampleResponse puts each measured response on one shared logarithmic grid,
 * findOverlapBand picks the range where the two are comparable in level, and autoAlign tries
 * delays on a fixed step, scoring each with sumMetric. The searchLimitFor overloads size that
 * search, and the format functions turn the outcome into Korean text. Everything works on values
 * passed in, and both responses must come from the same grid, since points are paired by index.
 */
#include "engine/analysis/CrossoverAlignment.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace CrossoverAlignment
{
    namespace
    {
        constexpr double pi = juce::MathConstants<double>::pi;
        // Lies below any mean magnitude, which cannot be negative, so the first real score in
        // autoAlign replaces it.
        constexpr float noSum = -1e9f;

        // Checks lengths only, not that the frequencies agree; resampleResponse ensures that by
        // using one fixed grid.
        bool comparable (const Resampled& a, const Resampled& b)
        {
            return ! a.empty() && a.freqHz.size() == b.freqHz.size() && a.mag.size() == a.freqHz.size()
                   && a.phaseRad.size() == a.freqHz.size() && b.mag.size() == b.freqHz.size()
                   && b.phaseRad.size() == b.freqHz.size();
        }

        std::complex<double> phasor (float magnitude, double phaseRad)
        {
            return std::polar ((double) magnitude, phaseRad);
        }

        // B at grid point j with an extra delay tauMs and polarity sign s.
        std::complex<double> shiftedB (const Resampled& b, size_t j, double tauMs, double sign)
        {
            // A delay turns the phase back in proportion to frequency: 0.5 ms at 1000 Hz is half a
            // turn, as much as an inversion there. A negative tauMs advances B.
            const double phase = (double) b.phaseRad[j] - 2.0 * pi * (double) b.freqHz[j] * tauMs / 1000.0;
            return sign * phasor (b.mag[j], phase);
        }

        float maxMagnitude (const std::vector<float>& mag)
        {
            float m = 0.0f;
            for (auto v : mag)
                m = std::max (m, v);
            // The tiny offset keeps an all-zero curve from causing a division by zero in
            // findOverlapBand.
            return m + 1e-20f;
        }

        float toDb (double x)
        {
            // The offset puts silence at -180 dB instead of minus infinity.
            return (float) (20.0 * std::log10 (x + 1e-9));
        }

        // A fixed-decimal number with an explicit sign: "+0.0", "-2.5" (never "+-0.0").
        juce::String signedFixed (float value, int decimals)
        {
            return juce::String (value >= 0.0f ? "+" : "-") + juce::String (std::abs ((double) value), decimals);
        }
    }

    Resampled resampleResponse (const std::vector<float>& magnitudeDb, const std::vector<float>& phaseDeg,
                                double sampleRate)
    {
        Resampled r;
        const auto n = std::min (magnitudeDb.size(), phaseDeg.size());
        // An empty result marks unusable input, and the functions that take it check for that.
        if (n < 4 || ! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
            return r;

        // The input bins are taken as evenly spaced from 0 Hz to half the sample rate, both
        // included: 1025 bins at 48 kHz lie 23.4 Hz apart.
        const double binHz = sampleRate * 0.5 / (double) std::max<size_t> (1, n - 1);

        r.freqHz.reserve (gridPoints);
        r.mag.reserve (gridPoints);
        r.phaseRad.reserve (gridPoints);
        for (int i = 0; i < gridPoints; ++i)
        {
            // Equal ratios from 20 Hz to 20 kHz, so each octave weighs the same in the averages;
            // halfway lies 632 Hz.
            const double f = 20.0 * std::pow (1000.0, i / (double) (gridPoints - 1));
            // Takes the nearest bin without interpolating, so close grid points in the bass can
            // share one. The lower bound skips 0 Hz, and a grid point above the last bin repeats
            // that bin.
            const auto k = (size_t) std::clamp (std::round (f / binHz), 1.0, (double) (n - 1));
            r.freqHz.push_back ((float) f);
            r.mag.push_back ((float) std::pow (10.0, (double) magnitudeDb[k] / 20.0));
            r.phaseRad.push_back ((float) ((double) phaseDeg[k] * pi / 180.0));
        }
        return r;
    }

    OverlapBand findOverlapBand (const Resampled& a, const Resampled& b)
    {
        OverlapBand band;
        if (! comparable (a, b))
            return band;

        const float maxA = maxMagnitude (a.mag);
        const float maxB = maxMagnitude (b.mag);

        bool found = false;
        for (size_t j = 0; j < a.freqHz.size(); ++j)
        {
            // Each curve is measured against its own maximum, so a plain level difference between
            // the channels does not move the band.
            const double dA = 20.0 * std::log10 ((double) a.mag[j] / maxA + 1e-20);
            const double dB = 20.0 * std::log10 ((double) b.mag[j] / maxB + 1e-20);
            // At -6 and -3 dB a point counts; at -2 and -13 dB it does not, as the two are 11 dB
            // apart and the quieter one hardly changes the sum.
            if (dA > -15.0 && dB > -15.0 && std::abs (dA - dB) < 10.0)
            {
                // The band runs from the first to the last point that qualifies, so points between
                // them that fail are still inside it.
                if (! found)
                    band.lowHz = a.freqHz[j];
                band.highHz = a.freqHz[j];
                found = true;
            }
        }
        return band;
    }

    float sumMetric (const Resampled& a, const Resampled& b, float tauMs, bool inverted, const OverlapBand& band)
    {
        if (! comparable (a, b))
            return noSum;

        const double sign = inverted ? -1.0 : 1.0;
        double sum = 0.0;
        int count = 0;
        for (size_t j = 0; j < a.freqHz.size(); ++j)
        {
            const float f = a.freqHz[j];
            if (f < band.lowHz || f > band.highHz)
                continue;

            // The magnitude is taken after the complex sum, so phase decides the score: two unit
            // signals give 2 in phase and 0 when opposed.
            sum += std::abs (phasor (a.mag[j], a.phaseRad[j]) + shiftedB (b, j, tauMs, sign));
            ++count;
        }
        return count > 0 ? (float) (sum / count) : noSum;
    }

    float sumGainDb (const Resampled& a, const Resampled& b, float tauMs, bool inverted, const OverlapBand& band)
    {
        const double with = sumMetric (a, b, tauMs, inverted, band);
        // The reference is B as measured, without delay or inversion. If the band holds no grid
        // points, both scores are noSum and the gain comes out as 0 dB.
        const double without = sumMetric (a, b, 0.0f, false, band);
        return (float) (20.0 * std::log10 ((with + 1e-9) / (without + 1e-9)));
    }

    SumCurves sumCurves (const Resampled& a, const Resampled& b, float tauMs, bool inverted)
    {
        SumCurves c;
        if (! comparable (a, b))
            return c;

        const auto n = a.freqHz.size();
        const double sign = inverted ? -1.0 : 1.0;
        // Covers the whole grid, not just the overlap band, so changes outside the band can be
        // seen too.
        c.freqHz = a.freqHz;
        c.aDb.resize (n);
        c.bDb.resize (n);
        c.correctedDb.resize (n);
        c.uncorrectedDb.resize (n);
        for (size_t j = 0; j < n; ++j)
        {
            const auto pa = phasor (a.mag[j], a.phaseRad[j]);
            c.aDb[j] = toDb (a.mag[j]);
            c.bDb[j] = toDb (b.mag[j]);
            c.correctedDb[j] = toDb (std::abs (pa + shiftedB (b, j, tauMs, sign)));
            c.uncorrectedDb[j] = toDb (std::abs (pa + phasor (b.mag[j], b.phaseRad[j])));
        }
        return c;
    }

    float searchLimitFor (float arrivalGapMs)
    {
        const float gap = std::isfinite (arrivalGapMs) ? std::min (std::abs (arrivalGapMs), 50.0f) : 0.0f;
        // Adds 1 ms of margin and rounds up to a whole step, but never goes below searchLimitMs. A
        // gap that is not finite counts as 0.
        return std::max (searchLimitMs, std::ceil ((gap + 1.0f) / searchStepMs) * searchStepMs);
    }

    // Group delay is the negative slope of phase over angular frequency, taken across five grid
    // points around hz. Returns 0 when hz lies outside the grid or there are fewer than five
    // points.
    float groupDelayMsAt (const Resampled& r, float hz)
    {
        const auto n = r.freqHz.size();
        if (n < 5 || r.phaseRad.size() != n || ! (hz >= r.freqHz.front() && hz <= r.freqHz.back()))
            return 0.0f;

        const auto centre = (size_t) (std::lower_bound (r.freqHz.begin(), r.freqHz.end(), hz) - r.freqHz.begin());
        // Near an end the window slides inwards: with 100 points, centre 0 uses points 0 to 4 and
        // centre 99 uses points 95 to 99.
        const size_t first = std::clamp<size_t> (centre, 2, n - 3) - 2;
        // The phase steps unwrapped one by one, then one slope from end to end.
        double phase = 0.0;
        // Each step is wrapped into half a turn either way: from 3.0 to -3.0 rad counts as +0.28,
        // not -6. This holds only while the true phase moves less than half a turn between
        // neighbouring points.
        for (size_t j = first; j < first + 4; ++j)
            phase += std::remainder ((double) r.phaseRad[j + 1] - (double) r.phaseRad[j], 2.0 * pi);
        const double span = (double) r.freqHz[first + 4] - (double) r.freqHz[first];
        // A phase falling by 0.628 rad over 100 Hz gives 1 ms.
        return span > 0.0 ? (float) (-phase / (2.0 * pi * span) * 1000.0) : 0.0f;
    }

    float searchLimitFor (const Resampled& a, const Resampled& b, float arrivalGapMs)
    {
        const float gap = std::isfinite (arrivalGapMs) ? std::abs (arrivalGapMs) : 0.0f;
        const auto band = findOverlapBand (a, b);
        float crossover = 0.0f;
        if (band.exists())
        {
            // The geometric mean is the middle on a logarithmic axis: 60 to 240 Hz gives 120 Hz.
            const auto centre = std::sqrt (band.lowHz * band.highHz);
            const float ga = groupDelayMsAt (a, centre), gb = groupDelayMsAt (b, centre);
            // The difference can exceed either delay when their signs differ: 3 and -1 ms need
            // room for 4.
            crossover = std::max ({ std::abs (ga), std::abs (gb), std::abs (ga - gb) });
        }
        // Calls the one-argument overload, then caps the result, since the margin added there can
        // pass 50 ms. autoAlign has the same cap.
        return std::min (50.0f, searchLimitFor (gap + crossover));
    }

    bool crossoverSumsInPhase (const ChannelTarget::Band& a, const ChannelTarget::Band& b)
    {
        // Within a sixth of an octave: 80 and 89 Hz match, 80 and 90 Hz do not. A corner of 0 or
        // less never matches, which also keeps log2 defined.
        const auto sameCorner = [] (float x, float y) { return x > 0.0f && y > 0.0f && std::abs (std::log2 (x / y)) <= 1.0f / 6.0f; };
        const auto inPhase = [] (int32_t slopeLow, int32_t typeLow, int32_t slopeHigh, int32_t typeHigh)
        {
            const bool family = typeLow == typeHigh && (typeLow == ChannelTarget::linkwitzRiley || typeLow == ChannelTarget::butterworth);
            // A slope of 24 dB per octave is fourth order, where low-pass and high-pass lie a full
            // turn apart and so add in phase. Multiples such as 48 keep that; 12 and 36 leave them
            // opposed.
            return family && slopeLow == slopeHigh && slopeLow > 0 && slopeLow % 24 == 0;
        };
        // Either channel may be the lower one. Once a pair of corners matches, its slopes and
        // types alone decide, and the other pairing is not tried.
        if (sameCorner (a.lpHz, b.hpHz))
            return inPhase (a.lpSlope, a.lpType, b.hpSlope, b.hpType);
        if (sameCorner (b.lpHz, a.hpHz))
            return inPhase (b.lpSlope, b.lpType, a.hpSlope, a.hpType);
        return false;
    }

    bool polaritySettled (bool aJudged, bool aPositive, bool bJudged, bool bPositive, bool crossoverInPhase)
    {
        // Two negative signs also pass, because only the polarity of one channel relative to the
        // other affects the sum.
        return aJudged && bJudged && aPositive == bPositive && crossoverInPhase;
    }

    Recommendation autoAlign (const Resampled& a, const Resampled& b, float limitMs, bool polarityAsMeasured)
    {
        Recommendation r;
        if (a.empty() || b.empty())
            return r;

        const auto band = findOverlapBand (a, b);
        if (! band.exists())
            return r;

        // A limit that is not finite or not positive falls back to searchSteps; others are cut to
        // 50 ms and rounded to whole steps.
        const int steps = std::isfinite (limitMs) && limitMs > 0.0f ? (int) std::lround (std::min (limitMs, 50.0f) / searchStepMs)
                                                                     : searchSteps;
        float best = noSum, bestTau = 0.0f;
        bool bestInverted = false;
        int bestStep = 0;
        // Normal polarity is tried first and a later score must be strictly better, so a tie keeps
        // B uninverted, and within one polarity the most negative delay.
        for (const bool inverted : { false, true })
        {
            if (inverted && polarityAsMeasured)
                break;
            for (int l = -steps; l <= steps; ++l)
            {
                // Computed from the step number rather than accumulated, so rounding does not
                // build up and step 0 is exactly no delay.
                const auto tau = (float) (l * (double) searchStepMs);
                const float m = sumMetric (a, b, tau, inverted, band);
                if (m > best)
                {
                    best = m;
                    bestTau = tau;
                    bestInverted = inverted;
                    bestStep = l;
                }
            }
        }

        const double without = sumMetric (a, b, 0.0f, false, band);
        r.valid = true;
        r.delayMs = bestTau;
        r.inverted = bestInverted;
        // The search includes zero delay at normal polarity, so with finite responses the gain is
        // never below 0 dB.
        r.gainDb = (float) (20.0 * std::log10 (((double) best + 1e-9) / (without + 1e-9)));
        r.band = band;
        r.limitMs = (float) (steps * (double) searchStepMs);
        // Compared as step numbers, which avoids float equality. A limit under half a step leaves
        // only step 0, and that then counts as the edge.
        r.atSearchLimit = std::abs (bestStep) == steps;
        return r;
    }

    juce::String selectionMessage (int itemIdA, int itemIdB, int measuredCount)
    {
        // Ids count from 1, so 0 is no choice. An empty string means the selection can be used.
        if (itemIdA >= 1 && itemIdA <= measuredCount && itemIdB >= 1 && itemIdB <= measuredCount && itemIdA != itemIdB)
            return {};

        return measuredCount >= 2 ? juce::String::fromUTF8 ("서로 다른 두 채널을 선택하세요.")
                                  : juce::String::fromUTF8 ("Time Alignment에서 두 개 이상의 채널을 측정하세요.");
    }

    juce::String formatCurrentSetting (const OverlapBand& band, float gainDb, bool inverted)
    {
        // The band edges lose their decimals by truncation: 79.9 Hz is shown as 79.
        auto text = juce::String::fromUTF8 ("겹침 대역 ") + juce::String ((int) band.lowHz) + "~"
                    + juce::String ((int) band.highHz) + " Hz" + juce::String::fromUTF8 ("      현재 설정 합산 이득 ")
                    + juce::String (gainDb, 1) + " dB";
        if (inverted)
            text += juce::String::fromUTF8 ("  (B 극성 반전)");
        return text;
    }

    juce::String formatRecommendation (const juce::String& channelBName, const Recommendation& r)
    {
        if (! r.valid)
            return {};

        // A best value at the edge of the search is no optimum, only the best of what was
        // tried: nothing is advised.
        if (r.atSearchLimit)
            return juce::String::fromUTF8 ("탐색 한계 ±") + juce::String (r.limitMs, 2)
                   + juce::String::fromUTF8 (" ms에서 최적 — 더 큰 지연이 맞을 수 있어 권장하지 않습니다. ")
                   + juce::String::fromUTF8 ("Time Alignment에서 두 채널의 도달 시간을 먼저 맞추고 다시 측정하세요.");

        // A negative delay keeps its minus sign here, while the gain is written with an explicit
        // plus or minus.
        return juce::String::fromUTF8 ("권장: ") + channelBName + juce::String::fromUTF8 (" 에 지연 ")
               + juce::String (r.delayMs, 2) + " ms"
               + juce::String::fromUTF8 (r.inverted ? " + 극성 반전" : " (극성 그대로)")
               + juce::String::fromUTF8 ("   →  겹침 대역 ") + juce::String ((int) r.band.lowHz) + "~"
               + juce::String ((int) r.band.highHz) + juce::String::fromUTF8 (" Hz 합산 ")
               + signedFixed (r.gainDb, 1) + " dB";
    }

    juce::String addsToTimeAlignmentNote()
    {
        // The advised delay comes on top of the phases as measured, so it adds to the delay found
        // earlier rather than replacing it.
        return juce::String::fromUTF8 ("이 지연은 Time Alignment에서 구한 지연에 더해서 입력하세요.");
    }
}
