#include "engine/tuning/ChannelTarget.h"

#include "engine/audio/SpeakerChannels.h"

#include "engine/filters/CrossoverDesign.h"
#include "engine/tuning/BoostRule.h"
#include "engine/tuning/BoostSum.h"
#include "engine/tuning/LiveEQAnalysis.h"
#include "engine/dsp/DspHelpers.h"
#include "engine/tuning/TargetCurve.h"

#include <algorithm>
#include <cmath>

namespace ChannelTarget
{
    namespace
    {
        constexpr int targetPoints = 240;
        constexpr int detectPoints = 160;
        constexpr int evaluatePoints = 49;
        constexpr size_t maxCorrections = 5;
        constexpr float thirdOctaveStep = 1.259921f; // 2^(1/3)

        // Band edges (see detectBand): the response falls at least edgeSlopeDbPerOct there
        // (a 24 dB/octave filter falls 12 dB per octave at its corner, and more beyond),
        // from no more than abovePassDb above the pass band's level, and keeps falling:
        // at least steepOnDbPerOct all over the third of an octave outward and at least
        // keptFallDbPerOct over each of the two half octaves outward; or it has reached
        // the floor (floorBelowPeakDb under the loudest point, rising no more than
        // floorRiseDb above that over the octave outward). With less than minEdgeRoomOct
        // of grid left outward the slope alone decides.
        constexpr double edgeSlopeDbPerOct = 12.0;
        constexpr float abovePassDb = 1.0f;
        constexpr double steepOnDbPerOct = 12.0;
        constexpr double keptFallDbPerOct = 6.0;
        constexpr float floorBelowPeakDb = 20.0f;
        constexpr float floorRiseDb = 3.0f;
        constexpr double minEdgeRoomOct = 1.0 / 6.0;

        // The pass band (see readPassBand): the response smoothed to a third of an octave
        // on a grid of gridPerOct points an octave; its level the median of what lies within
        // coreBelowDb of the loudest point, then of the band between the edges found. An
        // edge is where the curve drops under the level less edgeDropDb going outward and
        // stays there (never back within edgeReturnDb of that over the two octaves beyond),
        // lies at least edgeFallDb under the level an octave beyond, and goes on falling
        // (at least keptFallDb over the next octave) or lies in the floor there (floorDb
        // under the level). Its corner is where the filter shape that fits the curve best,
        // from an octave inside to two octaves beyond (points in the floor left out), has
        // it: a Butterworth's or first-order filter's -3 dB point, a Linkwitz-Riley's -6 dB.
        constexpr int gridPerOct = 24;
        constexpr float smoothingOct = 1.0f / 3.0f;
        constexpr float coreBelowDb = 12.0f;
        constexpr float edgeDropDb = 3.0f;
        constexpr float edgeReturnDb = 1.0f;
        constexpr float edgeFallDb = 6.0f;
        constexpr float keptFallDb = 3.0f;
        constexpr float floorDb = 30.0f;
        constexpr float fitFloorDb = 40.0f;

        struct Shape
        {
            int order;       // Butterworth order of one filter; a Linkwitz-Riley is two
            bool linkwitz;
        };
        constexpr Shape shapes[] = { { 1, false }, { 2, false }, { 3, false }, { 4, false }, { 6, false },
                                     { 8, false }, { 1, true },  { 2, true },  { 4, true } };

        // A shape's level at x = f / fc for a low-pass (fc / f for a high-pass), in dB.
        double shapeDb (const Shape& shape, double x)
        {
            const double one = -10.0 * std::log10 (1.0 + std::pow (x, 2 * shape.order));
            return shape.linkwitz ? 2.0 * one : one;
        }

        float medianOf (std::vector<float> v)
        {
            if (v.empty())
                return 0.0f;
            std::nth_element (v.begin(), v.begin() + (std::ptrdiff_t) (v.size() / 2), v.end());
            return v[v.size() / 2];
        }

        Band makeBand (float hpHz, float lpHz)
        {
            Band b;
            b.hpHz = hpHz;
            b.lpHz = lpHz;
            return b;
        }
    }

    Band defaultBand (const juce::String& channelId)
    {
        const auto* usual = usualBandOfChannel (channelId);
        if (usual == nullptr)
            return makeBand (0.0f, 0.0f);
        return makeBand (usualHighPassHz (*usual), usualLowPassHz (*usual));
    }

    PassBandRead readPassBand (const std::vector<float>& spectrumDb, double sampleRate)
    {
        PassBandRead read;
        if (spectrumDb.size() < 16 || ! (sampleRate > 0.0))
            return read;
        const double binHz = sampleRate * 0.5 / (double) (spectrumDb.size() - 1);
        const double top = std::min (20000.0, binHz * (double) (spectrumDb.size() - 1) / std::exp2 (smoothingOct / 2.0));
        if (top < 80.0)
            return read;

        std::vector<double> grid;
        std::vector<float> level;
        for (double f = 20.0; f <= top * 1.0000001; f *= std::exp2 (1.0 / gridPerOct))
        {
            const float l = bandAverage (spectrumDb, binHz, (float) f, smoothingOct);
            if (! std::isfinite (l))
                return read;
            grid.push_back (f);
            level.push_back (l);
        }
        const int n = (int) grid.size();

        // A first level: the median of what lies within coreBelowDb of the loudest point.
        const float loudest = *std::max_element (level.begin(), level.end());
        std::vector<float> core;
        for (const float v : level)
            if (v >= loudest - coreBelowDb)
                core.push_back (v);
        float passDb = medianOf (core);
        const int start = (int) (std::max_element (level.begin(), level.end()) - level.begin());

        auto at = [&] (int j) { return level[(size_t) juce::jlimit (0, n - 1, j)]; };

        // The corner of the filter shape that fits the curve best around an edge.
        auto fitCorner = [&] (int j, int dir, double& cornerHz, int& slope, int& type)
        {
            const int from = j - dir * gridPerOct, to = j + dir * 2 * gridPerOct;
            double best = 1.0e30;
            for (const auto& shape : shapes)
                for (int k = -gridPerOct; k <= gridPerOct; ++k)
                {
                    const double fc = grid[(size_t) j] * std::exp2 ((double) k / (2 * gridPerOct));
                    double sum = 0.0;
                    int count = 0;
                    for (int i = std::min (from, to); i <= std::max (from, to); ++i)
                    {
                        if (i < 0 || i >= n || level[(size_t) i] < passDb - fitFloorDb)
                            continue;
                        const double x = dir < 0 ? fc / grid[(size_t) i] : grid[(size_t) i] / fc;
                        const double e = (double) level[(size_t) i] - passDb - shapeDb (shape, x);
                        sum += e * e;
                        ++count;
                    }
                    if (count > 0 && sum / count < best)
                    {
                        best = sum / count;
                        cornerHz = fc;
                        slope = 6 * shape.order * (shape.linkwitz ? 2 : 1);
                        type = shape.linkwitz ? linkwitzRiley : butterworth;
                    }
                }
        };

        auto edge = [&] (int dir, double& cornerHz, int& slope, int& type, double& dropHz)
        {
            cornerHz = 0.0;
            dropHz = 0.0;
            const float drop = passDb - edgeDropDb;
            for (int j = start; j + dir >= 0 && j + dir < n; j += dir)
            {
                if (! (level[(size_t) j] >= drop && level[(size_t) (j + dir)] < drop))
                    continue;
                bool stays = true;
                for (int k = j + dir; k >= 0 && k < n && std::abs (k - j) <= 2 * gridPerOct; k += dir)
                    stays = stays && level[(size_t) k] < drop + edgeReturnDb;
                const float octave = at (j + dir * gridPerOct), twoOctaves = at (j + dir * 2 * gridPerOct);
                const bool room = j + dir * gridPerOct >= 0 && j + dir * gridPerOct < n;
                const bool falls = ! room || octave <= passDb - edgeFallDb;
                const bool goesOn = ! room || octave <= passDb - floorDb || twoOctaves <= octave - keptFallDb
                                    || j + dir * 2 * gridPerOct < 0 || j + dir * 2 * gridPerOct >= n;
                if (stays && falls && goesOn)
                {
                    dropHz = grid[(size_t) j];
                    fitCorner (j, dir, cornerHz, slope, type);
                    return;
                }
            }
        };

        for (int round = 0; round < 2; ++round)
        {
            edge (-1, read.lowHz, read.lowSlope, read.lowType, read.lowDropHz);
            edge (+1, read.highHz, read.highSlope, read.highType, read.highDropHz);
            std::vector<float> inside;
            for (int k = 0; k < n; ++k)
                if ((read.lowHz <= 0.0 || grid[(size_t) k] >= read.lowHz) && (read.highHz <= 0.0 || grid[(size_t) k] <= read.highHz))
                    inside.push_back (level[(size_t) k]);
            if (! inside.empty())
                passDb = medianOf (inside);
        }
        read.levelDb = passDb;
        read.fromHz = grid.front();
        read.toHz = grid.back();
        read.valid = true;
        return read;
    }

    float smoothedLevel (const std::vector<float>& spectrumDb, double sampleRate, float hz)
    {
        if (spectrumDb.size() < 2 || ! (sampleRate > 0.0))
            return 0.0f;
        return bandAverage (spectrumDb, sampleRate * 0.5 / (double) (spectrumDb.size() - 1), hz, smoothingOct);
    }

    bool detectBand (const std::vector<float>& spectrumDb, double sampleRate, Band& out)
    {
        out = Band {};
        if (spectrumDb.size() < 16 || ! (sampleRate > 0.0))
            return false;

        const double binHz = sampleRate * 0.5 / (double) std::max<size_t> (spectrumDb.size() - 1, 1);

        // Sixth-octave power averages on a log grid from 20 Hz to 20 kHz.
        const auto grid = bandCentresFor (detectPoints);
        std::vector<float> level ((size_t) detectPoints);
        for (int i = 0; i < detectPoints; ++i)
            level[(size_t) i] = bandAverage (spectrumDb, binHz, grid[(size_t) i], 1.0f / 6.0f);

        // Slopes in dB per octave over about a third of an octave around each point.
        const double step = std::log2 (1000.0) / (detectPoints - 1);
        const int h = std::max (1, (int) std::lround (0.333 / step * 0.5));
        auto slopeAt = [&] (int j)
        {
            const int lo = std::max (0, j - h);
            const int hi = std::min (detectPoints - 1, j + h);
            if (lo >= hi)
                return 0.0;
            return ((double) level[(size_t) hi] - (double) level[(size_t) lo]) / ((hi - lo) * step);
        };

        const int peak = (int) (std::max_element (level.begin(), level.end()) - level.begin());
        // A band edge is where the response falls at a filter's slope from the level of the
        // pass band and keeps falling, not the skirt of a peak: that falls as steeply at
        // first, but from above the pass band, and flattens within a fraction of an octave
        // (then levels out or rises again). The pass band's level is the median of the
        // points within floorBelowPeakDb of the loudest, which a peak is too narrow to move.
        const int halfOctave = std::max (1, (int) std::lround (0.5 / step));
        const int thirdOctave = std::max (1, (int) std::lround (1.0 / 3.0 / step));
        const float floorDb = level[(size_t) peak] - floorBelowPeakDb;
        std::vector<float> passing;
        for (const float l : level)
            if (l >= floorDb)
                passing.push_back (l);
        std::nth_element (passing.begin(), passing.begin() + (std::ptrdiff_t) (passing.size() / 2), passing.end());
        const float passDb = passing[passing.size() / 2];
        auto keepsFalling = [&] (int j, int outward)
        {
            const int mid = juce::jlimit (0, detectPoints - 1, j + outward * halfOctave);
            const int far = juce::jlimit (0, detectPoints - 1, j + 2 * outward * halfOctave);
            const double first = std::abs (mid - j) * step, second = std::abs (far - mid) * step;
            if (first + second < minEdgeRoomOct)
                return true;

            float beyond = level[(size_t) mid];
            for (int k = std::min (mid, far); k <= std::max (mid, far); ++k)
                beyond = std::max (beyond, level[(size_t) k]);
            if (level[(size_t) mid] <= floorDb && beyond <= floorDb + floorRiseDb)
                return true;

            // A filter's roll-off steepens outward from its corner; the end of a peak's
            // skirt flattens, even where another fall follows.
            for (int k = 1; k <= thirdOctave; ++k)
            {
                const int at = j + outward * k;
                if (at < 0 || at > detectPoints - 1)
                    break;
                if (slopeAt (at) * -outward < steepOnDbPerOct)
                    return false;
            }

            const double fallFirst = (double) level[(size_t) j] - (double) level[(size_t) mid];
            const double fallSecond = (double) level[(size_t) mid] - (double) level[(size_t) far];
            return fallFirst >= keptFallDbPerOct * first && fallSecond >= keptFallDbPerOct * second;
        };
        auto isEdge = [&] (int j, int outward)
        {
            return slopeAt (j) * -outward >= edgeSlopeDbPerOct && level[(size_t) j] <= passDb + abovePassDb
                   && keepsFalling (j, outward);
        };

        for (int j = peak; j >= 1; --j)
        {
            if (isEdge (j, -1))
            {
                out.hpHz = grid[(size_t) j];
                break;
            }
        }

        for (int j = peak; j <= detectPoints - 2; ++j)
        {
            if (isEdge (j, +1))
            {
                out.lpHz = grid[(size_t) j];
                break;
            }
        }

        if (out.hpHz < 22.0f) out.hpHz = 0.0f;
        if (out.lpHz > 19000.0f) out.lpHz = 0.0f;

        if (out.hpHz > 0.0f && out.lpHz > 0.0f && out.lpHz < 2.0f * out.hpHz)
            return false;

        return true;
    }

    double crossoverResponseDb (double freqHz, double sampleRate, float cornerHz, int slopeDbPerOct,
                                int type, bool highPass)
    {
        if (cornerHz <= 0.0f)
            return 0.0;

        const auto design = designCrossover (type, slopeDbPerOct, cornerHz, sampleRate, highPass);
        return crossoverMagnitudeDb (design, freqHz, sampleRate);
    }

    void targetCurveFor (const std::vector<float>& targetFreqs, const std::vector<float>& targetDb,
                         const Band& band, const TiltLevel& tiltLevel, double sampleRate,
                         std::vector<float>& outFreqs, std::vector<float>& outDb)
    {
        outFreqs = bandCentresFor (targetPoints);
        outDb.resize ((size_t) targetPoints);

        const bool useTarget = ! targetDb.empty() && targetFreqs.size() == targetDb.size();
        const double fs = sampleRate > 0.0 ? sampleRate : 48000.0;

        // The filters are designed once; every point only evaluates them.
        const auto hp = band.hpHz > 0.0f ? designCrossover (band.hpType, band.hpSlope, band.hpHz, fs, true)
                                         : CrossoverDesign {};
        const auto lp = band.lpHz > 0.0f ? designCrossover (band.lpType, band.lpSlope, band.lpHz, fs, false)
                                         : CrossoverDesign {};

        for (int i = 0; i < targetPoints; ++i)
        {
            const float f = outFreqs[(size_t) i];

            const double base = useTarget ? interpolateCurve (targetFreqs, targetDb, f) : TargetCurve::defaultInCarDb (f);
            const double filters = crossoverMagnitudeDb (hp, f, fs) + crossoverMagnitudeDb (lp, f, fs);

            outDb[(size_t) i] = (float) (tiltLevel.tilt * std::log2 (f / 1000.0) + (base + filters) + tiltLevel.level);
        }
    }

    void combinedTargetCurve (const std::vector<float>& targetFreqs, const std::vector<float>& targetDb,
                              const std::vector<Band>& bands, const TiltLevel& tiltLevel, double sampleRate,
                              std::vector<float>& outFreqs, std::vector<float>& outDb)
    {
        if (bands.empty())
        {
            outFreqs.clear();
            outDb.clear();
            return;
        }

        if (bands.size() == 1)
        {
            targetCurveFor (targetFreqs, targetDb, bands.front(), tiltLevel, sampleRate, outFreqs, outDb);
            return;
        }

        std::vector<double> powerSum;
        std::vector<float> freqs, db;
        for (size_t b = 0; b < bands.size(); ++b)
        {
            targetCurveFor (targetFreqs, targetDb, bands[b], tiltLevel, sampleRate, freqs, db);
            if (b == 0)
                powerSum.assign (db.size(), 0.0);

            if (db.size() == powerSum.size())
                for (size_t i = 0; i < db.size(); ++i)
                    powerSum[i] += std::pow (10.0, db[i] / 10.0);
        }

        outFreqs = freqs;
        outDb.resize (powerSum.size());
        for (size_t i = 0; i < powerSum.size(); ++i)
            outDb[i] = (float) (10.0 * std::log10 (powerSum[i] + 1e-30));
    }

    Evaluation evaluate (const std::vector<float>& spectrumDb, double sampleRate,
                         const std::vector<float>& targetFreqs, const std::vector<float>& targetDb,
                         const Band& band)
    {
        Evaluation result;
        if (spectrumDb.empty() || targetDb.empty() || targetFreqs.size() != targetDb.size()
            || ! (sampleRate >= minSampleRate && sampleRate <= maxSampleRate))
            return result;

        // A score of a spectrum or target that holds a value that is not a number means
        // nothing (minus infinity, a bin without power, is a value).
        auto finite = [] (float x) { return std::isfinite (x); };
        if (std::any_of (spectrumDb.begin(), spectrumDb.end(), [] (float x) { return std::isnan (x) || (x > 0.0f && std::isinf (x)); })
            || ! std::all_of (targetFreqs.begin(), targetFreqs.end(), finite)
            || ! std::all_of (targetDb.begin(), targetDb.end(), finite))
            return result;

        // Judge only where the crossover leaves the driver fully working: a third of an
        // octave inside each corner.
        const float lowHz = band.hpHz > 0.0f ? band.hpHz * thirdOctaveStep : 20.0f;
        const float highHz = band.lpHz > 0.0f ? band.lpHz / thirdOctaveStep : 20000.0f;
        result.lowHz = juce::jlimit (20.0f, 20000.0f, lowHz);
        result.highHz = juce::jlimit (20.0f, 20000.0f, highHz);
        if (result.highHz < 2.0f * result.lowHz)
            return result;

        const double binHz = sampleRate * 0.5 / (double) std::max<size_t> (spectrumDb.size() - 1, 1);

        double sum = 0.0;
        const double ratio = (double) result.highHz / (double) result.lowHz;
        for (int i = 0; i < evaluatePoints; ++i)
        {
            const auto f = (float) (result.lowHz * std::pow (ratio, (double) i / (evaluatePoints - 1)));
            const double measured = bandAverage (spectrumDb, binHz, f, 1.0f / 6.0f);
            const double target = interpolateCurve (targetFreqs, targetDb, f);
            sum += (measured - target) * (measured - target);
        }

        const double rms = std::sqrt (sum / evaluatePoints);
        if (! std::isfinite (rms))
            return result;

        result.rmsDeviationDb = (float) rms;
        result.score = (float) juce::jlimit (0.0, 100.0, 100.0 - 8.333333 * rms);

        for (const float centre : thirdOctaveCentres())
        {
            if (centre < result.lowHz || centre > result.highHz)
                continue;

            const float deviation = bandAverage (spectrumDb, binHz, centre, 1.0f / 3.0f)
                                    - interpolateCurve (targetFreqs, targetDb, centre);

            // A deviation that is not a number (a damaged spectrum) suggests no gain.
            if (! std::isfinite (deviation) || std::abs (deviation) < 1.0f)
                continue;

            Correction c;
            c.frequencyHz = centre;
            c.gainDb = std::round (-2.0f * deviation) * 0.5f;
            c.deviationDb = deviation;
            result.corrections.push_back (c);
        }

        allowCorrections (result.corrections, spectrumDb, sampleRate, targetFreqs, targetDb, result.lowHz, result.highHz);
        std::stable_sort (result.corrections.begin(), result.corrections.end(),
                          [] (const Correction& a, const Correction& b)
                          { return std::abs (a.deviationDb) > std::abs (b.deviationDb); });
        if (result.corrections.size() > maxCorrections)
            result.corrections.resize (maxCorrections);
        holdCorrectionBoosts (result.corrections, sampleRate);

        result.valid = true;
        return result;
    }

    void allowCorrections (std::vector<Correction>& corrections, const std::vector<float>& spectrumDb,
                           double sampleRate, const std::vector<float>& targetFreqs,
                           const std::vector<float>& targetDb, float lowHz, float highHz)
    {
        const bool anyBoost = std::any_of (corrections.begin(), corrections.end(),
                                           [] (const Correction& c) { return c.gainDb > 0.0f; });
        if (! anyBoost)
            return;

        // The deviation on a fine grid over the judged range.
        constexpr double gridStepOct = 1.0 / 48.0;
        std::vector<float> freqs, deviation;
        if (spectrumDb.size() >= 2 && sampleRate > 0.0 && highHz > lowHz && lowHz > 0.0f)
        {
            const double binHz = sampleRate * 0.5 / (double) (spectrumDb.size() - 1);
            for (double f = lowHz; f <= highHz * 1.0001; f *= std::exp2 (gridStepOct))
            {
                const float d = bandAverage (spectrumDb, binHz, (float) f, nullResolutionOct)
                                - interpolateCurve (targetFreqs, targetDb, (float) f);
                freqs.push_back ((float) f);
                deviation.push_back (std::isfinite (d) ? d : -1000.0f);
            }
        }

        // Whether the deficit of the third-octave band around centreHz lies in a null.
        auto inNull = [&] (float centreHz)
        {
            if (freqs.size() < 3)
                return false;
            const int n = (int) freqs.size();
            int bottom = -1;
            for (int j = 0; j < n; ++j)
                if (std::abs (std::log2 (freqs[(size_t) j] / centreHz)) <= 1.0f / 6.0f
                    && (bottom < 0 || deviation[(size_t) j] < deviation[(size_t) bottom]))
                    bottom = j;
            if (bottom < 0)
                return false;
            // Downhill to the dip's own bottom.
            for (bool moved = true; moved;)
            {
                moved = false;
                for (const int step : { -1, +1 })
                {
                    const int k = bottom + step;
                    if (k >= 0 && k < n && deviation[(size_t) k] < deviation[(size_t) bottom])
                    {
                        bottom = k;
                        moved = true;
                    }
                }
            }
            const float depth = -deviation[(size_t) bottom];
            if (! (depth > 0.0f))
                return false;

            // Its width at half its depth, the crossings interpolated; a dip that runs to
            // an end of the range is a shelf.
            const float half = -0.5f * depth;
            double edges[2] {};
            for (const int step : { -1, +1 })
            {
                int j = bottom;
                while (j + step >= 0 && j + step < n && deviation[(size_t) (j + step)] <= half)
                    j += step;
                const int k = j + step;
                if (k < 0 || k >= n)
                    return false;
                const double a = deviation[(size_t) j], b = deviation[(size_t) k];
                const double t = b != a ? juce::jlimit (0.0, 1.0, ((double) half - a) / (b - a)) : 0.0;
                edges[step > 0 ? 1 : 0] = std::log2 ((double) freqs[(size_t) j]) + t * step * gridStepOct;
            }
            return BoostRule::isNull (edges[1] - edges[0], depth);
        };

        // The pass band of the curve itself: nothing outside it is boosted, nor what lies
        // further under its level than a boost within the limit could fill.
        const auto passBand = readPassBand (spectrumDb, sampleRate);
        auto inPassBand = [&] (float hz)
        {
            if (! passBand.valid)
                return true;
            if (passBand.lowHz > 0.0 && hz < passBand.lowHz * std::exp2 (boostInsideEdgeOct))
                return false;
            if (passBand.highHz > 0.0 && hz > passBand.highHz / std::exp2 (boostInsideEdgeOct))
                return false;
            return smoothedLevel (spectrumDb, sampleRate, hz) >= passBand.levelDb - unfillableDeficitDb;
        };

        std::vector<Correction> kept;
        for (auto c : corrections)
        {
            if (c.gainDb > 0.0f)
            {
                if (c.deviationDb < -unfillableDeficitDb || ! inPassBand (c.frequencyHz) || inNull (c.frequencyHz))
                    continue;
                c.gainDb = std::min (c.gainDb, BoostRule::maxBoostDb);
            }
            kept.push_back (c);
        }
        corrections = std::move (kept);
    }

    void holdCorrectionBoosts (std::vector<Correction>& corrections, double sampleRate)
    {
        std::vector<std::pair<float, float>> bands;
        for (const auto& c : corrections)
            bands.emplace_back (c.frequencyHz, c.gainDb);
        const double fs = sampleRate > 0.0 ? sampleRate : 48000.0;
        if (BoostSum::peakDb (bands, LiveEQAnalysis::equaliserBandQ, fs) <= BoostRule::maxBoostDb + 0.01f)
            return;
        BoostSum::holdWithin (bands, BoostRule::maxBoostDb, LiveEQAnalysis::equaliserBandQ, fs);

        std::vector<Correction> kept;
        for (size_t i = 0; i < corrections.size(); ++i)
        {
            auto c = corrections[i];
            if (c.gainDb > 0.0f)
            {
                c.gainDb = std::floor (bands[i].second * 2.0f) * 0.5f;
                if (! (c.gainDb > 0.0f))
                    continue;
            }
            kept.push_back (c);
        }
        corrections = std::move (kept);
    }
}
