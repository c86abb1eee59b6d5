#include "engine/analysis/RoomAcoustics.h"

#include "engine/analysis/WindowLagCompensation.h"

#include "engine/filters/DoubleBiquad.h"
#include "engine/dsp/DspHelpers.h"
#include "engine/dsp/RealFft.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>

namespace
{
    constexpr double pi = juce::MathConstants<double>::pi;
    constexpr double sqrt2 = 1.41421356237309504880;

    // Largest transform the speech index will make (2^30 points, about 6 hours at 48 kHz).
    constexpr int maxFftOrder = 30;

    const char* ratingFor (float sti)
    {
        if (sti >= 0.75f) return "Excellent";
        if (sti >= 0.6f)  return "Good";
        if (sti >= 0.45f) return "Fair";
        if (sti >= 0.3f)  return "Poor";
        return "Bad";
    }
}

namespace
{
    // The noise's relative energy at each sample (1 throughout for noise that is the same all
    // along the response).
    struct NoiseShape
    {
        const float* weights = nullptr;

        double at (int i) const noexcept { return weights != nullptr ? std::max ((double) weights[i], 1e-12) : 1.0; }
    };

    // Mean energy per sample of ir[begin .. end), each sample's energy divided by the noise's
    // relative energy there (so that noise of any shape has the same mean as at weight 1);
    // 0 for an empty range.
    double meanEnergy (const float* ir, int begin, int end, NoiseShape shape = {})
    {
        if (end <= begin)
            return 0.0;

        double sum = 0.0;
        for (int i = begin; i < end; ++i)
            sum += (double) ir[i] * (double) ir[i] / shape.at (i);
        return sum / (end - begin);
    }

    double energyToDb (double e)
    {
        return 10.0 * std::log10 (std::max (e, 1e-300));
    }

    // Short-time energy: the mean energy of each block of `block` samples (the last block
    // may be shorter), in dB, at the block's centre time in samples, with the noise's
    // relative level over the block (shapeDb, 0 for noise of one level throughout).
    struct EnergyEnvelope
    {
        std::vector<double> time, db, shapeDb;

        int size() const noexcept { return (int) db.size(); }

        // The block that stands highest above the noise (with noise of one level, the
        // loudest): where noise grows along the response, its late blocks can be louder
        // than the decay's start and still be noise.
        int loudest() const noexcept
        {
            int best = 0;
            for (int j = 1; j < size(); ++j)
                if (db[(size_t) j] - shapeDb[(size_t) j] > db[(size_t) best] - shapeDb[(size_t) best])
                    best = j;
            return best;
        }

        // The noise's level in block j for noise of noiseDb at relative weight 1.
        double noiseAt (int j, double noiseDb) const noexcept { return noiseDb + shapeDb[(size_t) j]; }

        // The first block at or after `from` whose level lies below the noise plus
        // `marginDb`; size() if none.
        int firstBelow (int from, double noiseDb, double marginDb) const noexcept
        {
            for (int j = from; j < size(); ++j)
                if (db[(size_t) j] < noiseAt (j, noiseDb) + marginDb)
                    return j;
            return size();
        }

        // The first block at or after `from` whose level lies at or below the noise plus
        // `marginDb` or at or below `cap`; size() if none.
        int firstAtOrBelow (int from, double noiseDb, double marginDb, double cap) const noexcept
        {
            for (int j = from; j < size(); ++j)
                if (db[(size_t) j] <= std::min (noiseAt (j, noiseDb) + marginDb, cap))
                    return j;
            return size();
        }
    };

    EnergyEnvelope energyEnvelope (const float* ir, int count, int block, NoiseShape shape)
    {
        EnergyEnvelope envelope;
        for (int begin = 0; begin < count; begin += block)
        {
            const int end = std::min (begin + block, count);
            envelope.time.push_back (0.5 * (begin + end - 1));
            envelope.db.push_back (energyToDb (meanEnergy (ir, begin, end)));
            double weight = 0.0;
            for (int i = begin; i < end; ++i)
                weight += shape.at (i);
            envelope.shapeDb.push_back (energyToDb (weight / (end - begin)));
        }
        return envelope;
    }

    // A straight decay in dB over time in samples: level = a + b t.
    struct DecayLine
    {
        double a = 0.0, b = 0.0;

        double at (double t) const noexcept { return a + b * t; }

        // Where the line reaches `level`.
        double timeOf (double level) const noexcept { return (level - a) / b; }
    };

    // Where a falling line meets noise of noiseDb (at relative weight 1) of the given shape
    // over `count` samples (shapeDb: its level at each sample, empty for one level): the
    // first sample at which the line lies at or below the noise; past the end, where it
    // would meet the noise at its last level.
    double crossingOf (const DecayLine& line, double noiseDb, const std::vector<double>& shapeDb, int count)
    {
        if (shapeDb.empty() || count <= 0)
            return line.timeOf (noiseDb);

        for (int i = 0; i < count; ++i)
            if (line.at (i) <= noiseDb + shapeDb[(size_t) i])
                return i;
        return std::max ((double) count, line.timeOf (noiseDb + shapeDb.back()));
    }

    // Least-squares line through blocks first .. last, each block's level less the energy of
    // noise of noiseDb (at relative weight 1; none for -inf); false for fewer than 3 blocks, a
    // block no louder than that noise or a line that does not fall.
    bool fitLine (const EnergyEnvelope& envelope, int first, int last, DecayLine& line,
                  double noiseDb = -std::numeric_limits<double>::infinity())
    {
        const int m = last - first + 1;
        if (first < 0 || last >= envelope.size() || m < 3)
            return false;

        double sumX = 0.0, sumY = 0.0, sumXX = 0.0, sumXY = 0.0;
        for (int j = first; j <= last; ++j)
        {
            double y = envelope.db[(size_t) j];
            if (std::isfinite (noiseDb))
            {
                const double above = std::pow (10.0, y / 10.0) - std::pow (10.0, envelope.noiseAt (j, noiseDb) / 10.0);
                if (! (above > 0.0))
                    return false;
                y = 10.0 * std::log10 (above);
            }
            const double x = envelope.time[(size_t) j];
            sumX += x;
            sumY += y;
            sumXX += x * x;
            sumXY += x * y;
        }

        const double denominator = m * sumXX - sumX * sumX;
        if (! (std::abs (denominator) > 0.0))
            return false;

        const double b = (m * sumXY - sumX * sumY) / denominator;
        if (! (b < 0.0) || ! std::isfinite (b))
            return false;

        line = { (sumY - b * sumX) / m, b };
        return true;
    }

    constexpr double ln10Over10 = 2.302585092994046 / 10.0;

    // Energy of the line's decay (per-sample energy 10^(level / 10)) from sample `from` on.
    double energyAfter (const DecayLine& line, double from)
    {
        return std::pow (10.0, line.at (from) / 10.0) / -std::expm1 (line.b * ln10Over10);
    }
}

namespace
{
    // Whether ir[begin .. end) falls by stillFallingDb or more from its first half to its
    // second (each sample's energy relative to the noise's shape there) over a stretch long
    // enough to tell: stillFallingMinimumMs, over which broadband noise varies far less
    // between the halves (a narrow band's noise does not: 10 ms of an octave at 63 Hz hold
    // less than one of its cycles of energy).
    constexpr double stillFallingDb = 3.0;
    constexpr double stillFallingMinimumMs = 20.0;

    bool samplesStillFall (const float* ir, int begin, int end, double sampleRate, NoiseShape shape)
    {
        begin = std::max (begin, 0);
        if ((end - begin) * 1000.0 < stillFallingMinimumMs * sampleRate)
            return false;
        const int middle = begin + (end - begin) / 2;
        const double early = meanEnergy (ir, begin, middle, shape), late = meanEnergy (ir, middle, end, shape);
        return early > 0.0 && energyToDb (early) - energyToDb (late) >= stillFallingDb;
    }
}

DecayTruncation findDecayTruncation (const float* ir, int count, double sampleRate, const float* noiseShape,
                                     bool checkStillFalling)
{
    DecayTruncation result;
    result.limit = std::max (count, 0);

    // Too few samples to follow a decay: they end before it shows any range.
    result.floor = DecayFloor::capture;
    if (ir == nullptr || count < AnalysedStretch::minCount || ! (sampleRate > 0.0))
        return result;

    const NoiseShape shape { noiseShape };
    std::vector<double> shapeDb;
    if (noiseShape != nullptr)
    {
        shapeDb.resize ((size_t) count);
        for (int i = 0; i < count; ++i)
            shapeDb[(size_t) i] = energyToDb (shape.at (i));
    }

    // The noise is first taken from the last tenth of the samples.
    const int lastTenth = count - std::max (1, count / 10);
    const int largestBlock = std::max (1, count / 10);
    double noise = meanEnergy (ir, lastTenth, count, shape);

    // Short-time energy over 10 ms, finer when the decay is too quick for three blocks
    // between the loudest one and 10 dB above the noise.
    int block = std::clamp ((int) std::lround (0.01 * sampleRate), 1, largestBlock);
    EnergyEnvelope envelope;
    int loudest = 0, last = 0;
    for (;; block /= 2)
    {
        envelope = energyEnvelope (ir, count, block, shape);
        loudest = envelope.loudest();
        last = envelope.firstBelow (loudest + 1, energyToDb (noise), 10.0) - 1;
        if (last - loudest >= 2 || block == 1)
            break;
    }

    const double loudestDb = envelope.db[(size_t) loudest];
    const double loudestNoiseDb = envelope.noiseAt (loudest, energyToDb (noise));
    const double loudestShapeDb = envelope.shapeDb[(size_t) loudest];
    double loudestTenMsOverNoiseDb = 0.0;
    {
        const auto tenMs = energyEnvelope (ir, count, std::clamp ((int) std::lround (0.01 * sampleRate), 1, count), shape);
        const int j = tenMs.loudest();
        loudestTenMsOverNoiseDb = tenMs.db[(size_t) j] - tenMs.noiseAt (j, energyToDb (noise));
    }

    // Silence after the decay: nothing to cut.
    result.floor = DecayFloor::none;
    if (noise < 1e-30 * std::pow (10.0, loudestDb / 10.0) || noise < 1e-300)
        return result;

    result.noiseFloorFound = true;
    result.floor = DecayFloor::noise;
    result.floorEnergy = noise;
    result.noiseFloorDb = (float) (loudestNoiseDb - loudestDb);

    DecayLine line;
    if (loudestDb - loudestNoiseDb < 10.0 || ! fitLine (envelope, loudest, last, line))
    {
        // No decay above the level found at the end: every fit too short. Its range is how
        // far the decay after the direct sound stands above that level (under the 10 dB a
        // line needs), as for a decay whose line is found: a direct sound far above a decay
        // that falls 9 dB within a short capture left no line and read 0 dB, while the
        // octave bands, whose filters spread the direct sound before their decay, read
        // 6-11 dB of the same capture.
        const int skip = std::min ((int) std::ceil ((double) decayFitMinimumMs * sampleRate / 1000.0), count - 1);
        const auto tenMs = energyEnvelope (ir + skip, count - skip, std::clamp ((int) std::lround (0.01 * sampleRate), 1, count - skip),
                                           NoiseShape { noiseShape != nullptr ? noiseShape + skip : nullptr });
        const int j = tenMs.loudest();
        result.decayRangeDb = (float) std::clamp (tenMs.db[(size_t) j] - tenMs.noiseAt (j, energyToDb (noise)), 0.0, 9.99);
        // Where the samples after the loudest block still fall from their first half to
        // their second, that level is the decay itself, which the end of the samples cut
        // off before it fell 10 dB (a 0.8 s decay in a window of 125 ms), not noise.
        if (checkStillFalling
            && samplesStillFall (ir, (int) std::lround (envelope.time[(size_t) loudest] + 0.5 * block), count, sampleRate, shape))
            result.floor = DecayFloor::capture;
        return result;
    }

    result.decayLine = true;

    // Move the crossing point of decay and noise until it settles (Lundeby et al.): the
    // noise from 10 dB of decay after the crossing point to the end (at least the last
    // tenth); blocks of a fifth of 10 dB of decay; the late decay from 30 dB down to 10 dB
    // above the noise.
    double crossing = crossingOf (line, energyToDb (noise), shapeDb, count);
    int noiseStart = lastTenth;
    const DecayLine firstLine = line;
    const double firstNoise = noise, firstCrossing = crossing;
    bool settled = false;
    for (int iteration = 0; iteration < 12; ++iteration)
    {
        const double dbPerSample = -line.b;
        block = std::clamp ((int) std::lround (10.0 / dbPerSample / 5.0), 1, largestBlock);
        noiseStart = (int) std::clamp (crossing + 10.0 / dbPerSample, 0.0, (double) lastTenth);

        const double nextNoise = meanEnergy (ir, noiseStart, count, shape);
        if (! (nextNoise > 1e-300))
            break;

        envelope = energyEnvelope (ir, count, block, shape);
        const int top = envelope.loudest();
        const double noiseDb = energyToDb (nextNoise);
        const int first = envelope.firstAtOrBelow (top, noiseDb, 30.0, envelope.db[(size_t) top]);
        const int end = envelope.firstBelow (first + 1, noiseDb, 10.0) - 1;

        DecayLine next;
        if (! fitLine (envelope, first, end, next))
            break;

        noise = nextNoise;
        line = next;
        const double nextCrossing = crossingOf (line, noiseDb, shapeDb, count);
        settled = std::abs (nextCrossing - crossing) <= 0.5 * block;
        crossing = nextCrossing;
        if (settled)
            break;
    }

    // Has the decay met the noise? Where it has, the samples the noise was taken from lie
    // well above the line's own decay there; where the samples run out first, they are
    // the decay, and the line fitted above them predicts them.
    const auto predictedAfter = [&] (const DecayLine& l, int from)
    {
        double sum = 0.0;
        for (int i = from; i < count; ++i)
            sum += std::pow (10.0, l.at (i) / 10.0) / shape.at (i);
        return sum / std::max (1, count - from);
    };
    double predicted = predictedAfter (line, noiseStart);

    // How far the line lies above the samples there (dB; below them when negative).
    const auto lineAboveSamplesDb = [&] { return energyToDb (predicted) - energyToDb (noise); };

    // A line that puts more energy there than the samples hold is no estimate of the decay:
    // a late decay of few blocks in a narrow band swings from one fit to the next (an
    // octave at 63 Hz swells and fades over tens of milliseconds), and one of them can come
    // out far too flat. The first line, fitted over the whole decay above the noise,
    // stands instead.
    if (! settled && predicted > 0.0 && lineAboveSamplesDb() > 1.0)
    {
        line = firstLine;
        noise = firstNoise;
        crossing = firstCrossing;
        noiseStart = lastTenth;
        predicted = predictedAfter (line, noiseStart);
    }

    // The samples are more of the decay only where the line predicts them within 1 dB.
    // Samples that lie below even the first line are no more of its decay either: the
    // decay fell faster and has met the noise.
    bool metNoise = ! (predicted > 0.0) || std::abs (lineAboveSamplesDb()) > 1.0;

    // A floor stays level (noise of the shape given, or the measurement's own floor): where
    // the samples the noise was taken from still fall from their first half to their second,
    // they are the decay itself, cut off by the end of the samples (a capture of 200 ms of a
    // 0.6 s decay read as noise 31 dB below the direct sound). The decay is still cut where
    // it meets that level, as for noise (its tail past there is no more certain), but what
    // ended it is the end of the samples.
    const bool stillFalls = metNoise && checkStillFalling
        && samplesStillFall (ir, std::min (noiseStart, count - (int) std::ceil (stillFallingMinimumMs * sampleRate / 1000.0)),
                             count, sampleRate, shape);

    // Where the decay has met noise, its late part is fitted again over Lundeby's own range,
    // from 20 dB down to 5 dB above the noise, the noise taken off each block, and the
    // crossing point moved until it settles. The range down to 10 dB above the noise from
    // 30 dB above it, which told the decay from the noise above, reaches back into the early
    // part of a decay that bends (0.2 s turning into 0.6 s at -20 dB, 75 dB over the noise):
    // the crossing came too early, the tail added too steep, and T30 read 18 % short. Where
    // this range holds too few blocks, or its line does not settle, the line above stands;
    // and where the decay stands less than 30 dB above the noise, the range above starts at
    // its top and reaches back into nothing earlier, while the noise taken off near 5 dB
    // above it shifts the line with every error of the noise's estimate.
    if (metNoise && loudestDb - loudestNoiseDb >= 30.0)
    {
        DecayLine lateLine = line;
        double lateNoise = noise, lateCrossing = crossing;
        int lateNoiseStart = noiseStart;
        for (int iteration = 0; iteration < 12; ++iteration)
        {
            const double dbPerSample = -lateLine.b;
            const int lateBlock = std::clamp ((int) std::lround (10.0 / dbPerSample / 5.0), 1, largestBlock);
            const int start = (int) std::clamp (lateCrossing + 10.0 / dbPerSample, 0.0, (double) lastTenth);
            const double nextNoise = meanEnergy (ir, start, count, shape);
            if (! (nextNoise > 1e-300))
                break;

            const auto blocks = energyEnvelope (ir, count, lateBlock, shape);
            const int top = blocks.loudest();
            const double noiseDb = energyToDb (nextNoise);
            const int first = blocks.firstAtOrBelow (top, noiseDb, 20.0, blocks.db[(size_t) top]);
            const int end = blocks.firstBelow (first + 1, noiseDb, 5.0) - 1;

            DecayLine next;
            if (! fitLine (blocks, first, end, next, noiseDb))
                break;

            const double nextCrossing = crossingOf (next, noiseDb, shapeDb, count);
            const bool lateSettled = std::abs (nextCrossing - lateCrossing) <= 0.5 * lateBlock;
            lateLine = next;
            lateNoise = nextNoise;
            lateCrossing = nextCrossing;
            lateNoiseStart = start;
            if (lateSettled)
            {
                line = lateLine;
                noise = lateNoise;
                crossing = lateCrossing;
                noiseStart = lateNoiseStart;
                break;
            }
        }
    }

    // Without noise the decay runs to the end of the samples and goes on after them.
    result.noiseFloorFound = metNoise;
    result.floor = metNoise ? DecayFloor::noise : DecayFloor::capture;
    result.noiseFloorDb = metNoise ? (float) (energyToDb (noise) + loudestShapeDb - loudestDb) : -300.0f;
    result.limit = metNoise ? (int) std::clamp (std::ceil (crossing), 1.0, (double) count) : count;
    result.tailEnergy = energyAfter (line, result.limit);
    result.tailRate = -line.b * ln10Over10;
    result.noiseEnergy = metNoise ? noise : 0.0;
    result.floorEnergy = result.noiseEnergy;

    double integrated = 0.0;
    for (int i = 0; i < result.limit; ++i)
        integrated += (double) ir[i] * (double) ir[i] - result.noiseEnergy * shape.at (i);
    integrated = std::max (integrated, 0.0);

    const double total = integrated + result.tailEnergy;
    result.decayRangeDb = total > 0.0 && result.tailEnergy > 0.0
                        ? (float) std::max (0.0, -energyToDb (result.tailEnergy / total))
                        : 300.0f;

    // No more range than the samples show: a line fitted to a sharp direct sound falls so
    // fast that its extrapolated tail is nothing, whatever decay lies in the noise after it.
    if (metNoise)
        result.decayRangeDb = std::min (result.decayRangeDb, (float) std::max (0.0, loudestTenMsOverNoiseDb));
    if (metNoise && stillFalls)
        result.floor = DecayFloor::capture;
    return result;
}

std::vector<float> schroederDecayDb (const float* ir, int count, double /*sampleRate*/)
{
    if (ir == nullptr || count <= 0)
        return {};

    DecayTruncation whole;
    whole.limit = count;
    auto curve = schroederDecayDb (ir, whole);
    return curve;
}

std::vector<float> schroederDecayDb (const float* ir, const DecayTruncation& truncation, const float* noiseShape)
{
    const NoiseShape shape { noiseShape };
    const int count = truncation.limit;
    if (ir == nullptr || count <= 0)
        return {};

    // The remaining sums backwards; the total is the first of them, summed the same way,
    // so that the first value is exactly 0 dB (a total summed forwards differs from it in
    // the last bits and can put the first point just above 0 dB).
    // The noise's mean energy is taken off every sample; no remaining sum is taken as
    // less than the tail that follows it.
    std::vector<double> remaining ((size_t) count);
    const double tail = std::max (0.0, truncation.tailEnergy);
    const double noise = std::max (0.0, truncation.noiseEnergy);
    double sum = tail;
    for (int i = count - 1; i >= 0; --i)
    {
        sum += (double) ir[i] * (double) ir[i] - noise * shape.at (i);
        remaining[(size_t) i] = std::max (sum, tail);
    }

    std::vector<float> curve ((size_t) count, 0.0f);
    const double total = remaining[0];
    if (total < 1e-30)
        return curve;

    for (int i = 0; i < count; ++i)
        curve[(size_t) i] = (float) (10.0 * std::log10 (remaining[(size_t) i] / total + 1e-30));

    return curve;
}

DecayFit fitDecay (const std::vector<float>& decayDb, double sampleRate, float startDb, float endDb,
                   int maxSamples)
{
    if (maxSamples < 0 || ! (sampleRate > 0.0))
        return {};

    const int n = (int) std::min<size_t> (decayDb.size(), (size_t) maxSamples);
    if (n < 8)
        return {};

    int start = -1;
    for (int i = 0; i < n; ++i)
    {
        if (decayDb[(size_t) i] <= startDb)
        {
            start = i;
            break;
        }
    }

    if (start < 0)
        return {};

    int end = -1;
    for (int i = start; i < n; ++i)
    {
        if (decayDb[(size_t) i] <= endDb)
        {
            end = i;
            break;
        }
    }

    if (end < 0 || end - start < 4)
        return {};

    const double m = (double) (end - start + 1);
    double sumX = 0.0, sumY = 0.0, sumXX = 0.0, sumXY = 0.0, sumYY = 0.0;

    for (int k = start; k <= end; ++k)
    {
        const double x = k * 1000.0 / sampleRate;
        const double y = decayDb[(size_t) k];
        sumX += x;
        sumY += y;
        sumXX += x * x;
        sumXY += x * y;
        sumYY += y * y;
    }

    const double denominator = m * sumXX - sumX * sumX;
    if (std::abs (denominator) < 1e-9)
        return {};

    const double slope = (m * sumXY - sumX * sumY) / denominator; // dB per ms
    if (! (slope < -1e-6))
        return {};

    const double intercept = (sumY - slope * sumX) / m;

    double sse = 0.0;
    for (int k = start; k <= end; ++k)
    {
        const double x = k * 1000.0 / sampleRate;
        const double r = decayDb[(size_t) k] - (slope * x + intercept);
        sse += r * r;
    }

    double deviation = 0.0;
    for (int k = start; k <= end; ++k)
        deviation = std::max (deviation, std::abs (decayDb[(size_t) k] - (slope * (k * 1000.0 / sampleRate) + intercept)));

    const double sst = sumYY - sumY * sumY / m;

    DecayFit fit;
    fit.decayTimeMs = (float) (-60.0 / slope);
    fit.rSquared = sst > 1e-9 ? (float) std::clamp (1.0 - sse / sst, 0.0, 1.0) : 0.0f;
    fit.stretchMs = (float) ((end - start) * 1000.0 / sampleRate);
    fit.maxDeviationDb = (float) deviation;
    fit.valid = true;
    return fit;
}

bool fitLastsLongEnough (const DecayFit& fit) noexcept
{
    return fit.stretchMs >= decayFitMinimumMs;
}

bool fitFollowsCurve (const DecayFit& fit) noexcept
{
    return fit.maxDeviationDb <= decayFitFollowDb;
}

EnergyRatios energyRatios (const float* ir, int count, double sampleRate)
{
    if (ir == nullptr || count <= 0 || ! (sampleRate > 0.0))
        return {};

    const auto boundary = [count] (double samples)
    {
        return (int) std::clamp (std::trunc (samples), 0.0, (double) count);
    };

    const int k50 = boundary (sampleRate * 0.05);
    const int k80 = boundary (sampleRate * 0.08);

    double early50 = 0.0, late50 = 0.0, early80 = 0.0, late80 = 0.0, total = 0.0, moment = 0.0;

    for (int i = 0; i < count; ++i)
    {
        const double e = (double) ir[i] * (double) ir[i];
        (i < k50 ? early50 : late50) += e;
        (i < k80 ? early80 : late80) += e;
        total += e;
        moment += (i * 1000.0 / sampleRate) * e;
    }

    EnergyRatios r;
    r.c50Db = (float) (10.0 * std::log10 ((early50 + 1e-30) / (late50 + 1e-30)));
    r.c80Db = (float) (10.0 * std::log10 ((early80 + 1e-30) / (late80 + 1e-30)));
    r.d50Pct = (float) (early50 * 100.0 / (total + 1e-30));
    r.tsMs = (float) (moment / (total + 1e-30));
    return r;
}

EnergyRatios energyRatios (const float* ir, double sampleRate, const DecayTruncation& truncation, const float* noiseShape)
{
    const NoiseShape shape { noiseShape };
    const int count = truncation.limit;
    if (ir == nullptr || count <= 0 || ! (sampleRate > 0.0))
        return {};

    const auto boundary = [] (double samples) { return (int) std::max (0.0, std::trunc (samples)); };
    const int k50 = boundary (sampleRate * 0.05);
    const int k80 = boundary (sampleRate * 0.08);

    double early50 = 0.0, late50 = 0.0, early80 = 0.0, late80 = 0.0, total = 0.0, moment = 0.0;

    const double noise = std::max (0.0, truncation.noiseEnergy);
    for (int i = 0; i < count; ++i)
    {
        const double e = (double) ir[i] * (double) ir[i] - noise * shape.at (i);
        (i < k50 ? early50 : late50) += e;
        (i < k80 ? early80 : late80) += e;
        total += e;
        moment += i * e;
    }
    early50 = std::max (early50, 0.0);
    late50 = std::max (late50, 0.0);
    early80 = std::max (early80, 0.0);
    late80 = std::max (late80, 0.0);
    total = std::max (total, 0.0);
    moment = std::max (moment, 0.0);

    // The tail: per-sample energy T (1 - q) q^(i - limit) from the limit on, q = exp (-rate).
    const double tail = std::max (0.0, truncation.tailEnergy);
    if (tail > 0.0 && truncation.tailRate > 0.0)
    {
        const double rate = truncation.tailRate;
        const auto share = [&] (int boundary, double& early, double& late)
        {
            // Part of the tail before the boundary.
            const double before = boundary > count ? -std::expm1 (-rate * (boundary - count)) : 0.0;
            early += tail * before;
            late += tail * (1.0 - before);
        };
        share (k50, early50, late50);
        share (k80, early80, late80);
        total += tail;
        moment += tail * (count + 1.0 / std::expm1 (rate)); // q / (1 - q) = 1 / (e^rate - 1)
    }

    EnergyRatios r;
    r.c50Db = (float) (10.0 * std::log10 ((early50 + 1e-30) / (late50 + 1e-30)));
    r.c80Db = (float) (10.0 * std::log10 ((early80 + 1e-30) / (late80 + 1e-30)));
    r.d50Pct = (float) (early50 * 100.0 / (total + 1e-30));
    r.tsMs = (float) (moment * 1000.0 / sampleRate / (total + 1e-30));
    return r;
}

namespace
{
    // A fit of the truncated curve, dropped when the noise cuts its decay range short (the
    // range rule; nothing is fitted then), when the curve does not fall through its range
    // over more than a few samples or when a fit that starts below 0 dB (T20, T30: not the
    // EDT, whose range holds the direct sound's own fall) strays from its line, and why, in
    // the order the status line names the causes.
    DecayFit fitWithin (const std::vector<float>& curve, double sampleRate, float startDb, float endDb,
                        const DecayTruncation& truncation, int maxSamples, BandRefusal& why)
    {
        why = BandRefusal::none;
        if (! truncation.supportsFitTo (endDb))
        {
            why = BandRefusal::range;
            return {};
        }
        auto fit = fitDecay (curve, sampleRate, startDb, endDb, std::min (maxSamples, truncation.limit));
        if (! fit.valid || ! fitLastsLongEnough (fit))
            why = BandRefusal::noFit;
        else if (startDb < 0.0f && ! fitFollowsCurve (fit))
            why = BandRefusal::crooked;
        fit.valid = why == BandRefusal::none;
        return fit;
    }

    DecayFit fitWithin (const std::vector<float>& curve, double sampleRate, float startDb, float endDb,
                        const DecayTruncation& truncation, int maxSamples)
    {
        BandRefusal why;
        return fitWithin (curve, sampleRate, startDb, endDb, truncation, maxSamples, why);
    }
}

float bandFilterMinimumDecayMs (float centreHz) noexcept
{
    return centreHz > 0.0f ? (float) (1000.0 * bandFilterMinimumBT / ((double) centreHz / sqrt2)) : 0.0f;
}

bool bandFilterAllows (float centreHz, float decayTimeMs) noexcept
{
    return decayTimeMs >= bandFilterMinimumDecayMs (centreHz);
}

namespace
{
    constexpr double bandFilterQ = 1.4142;

    // How long a band's filter rings before the direct sound when the band is filtered
    // backwards in time: two sections of pole radius exp (-s), s = pi fc / (q fs) per sample,
    // ring as u exp (-u), u = s t, which lies 80 dB under its top from u = 14 on.
    int bandFilterRingingSamples (double centreHz, double sampleRate) noexcept
    {
        return (int) std::ceil (14.0 * bandFilterQ * sampleRate / (pi * centreHz));
    }

    // The band's own start (after ISO 3382-1): the first sample whose energy lies no more
    // than 20 dB under the band's loudest, searched up to `end`.
    int bandStart (const std::vector<float>& band, int end) noexcept
    {
        double loudest = 0.0;
        for (int i = 0; i < end; ++i)
            loudest = std::max (loudest, (double) band[(size_t) i] * (double) band[(size_t) i]);
        for (int i = 0; i < end; ++i)
            if ((double) band[(size_t) i] * (double) band[(size_t) i] >= 0.01 * loudest)
                return i;
        return 0;
    }
}

std::vector<BandDecay> octaveBandDecay (const float* ir, int count, double sampleRate, int maxSamples, const float* noiseShape,
                                        const MeasurementFrames* frames, const DecayFloor* fullBandFloor, int leadIn)
{
    std::vector<BandDecay> bands;

    if (ir == nullptr || count < 32 || ! (sampleRate > 0.0))
        return bands;

    leadIn = std::max (leadIn, 0);
    const NoiseShape givenShape { noiseShape };
    std::vector<float> filtered, shape;

    for (const float centre : octaveBandCentres)
    {
        if (centre > 0.45 * sampleRate)
            break;

        // Filtered backwards in time: the filter's own ringing after the direct sound then
        // lies before it, outside the decay, instead of in the fitted range. That ringing
        // carries the direct sound's energy in the band, which belongs to the band's
        // response as much as its decay does: it is kept, in the samples before the direct
        // sound (the response's own lead-in, then silence for as long as the filter rings).
        // Cut off at the direct sound, a decay that bends read its -5..-25 dB in the late
        // tail (0.2 s turning at -20 dB into 0.6 s read 0.28-0.34 s in every band).
        const int room = bandFilterRingingSamples (centre, sampleRate);
        const int peak = room + leadIn;   // the direct sound's index in the band's samples
        const int total = peak + count;
        filtered.assign ((size_t) total, 0.0f);
        DoubleBiquad first, second;
        first.setBandPass (centre, sampleRate, bandFilterQ);
        second.setBandPass (centre, sampleRate, bandFilterQ);
        for (int i = total; --i >= 0;)
            filtered[(size_t) i] = (float) second.process (first.process (i >= room ? (double) ir[i - peak] : 0.0));

        // The noise's shape over the same samples, where given (its first value before the
        // response's own lead-in).
        const float* bandShape = nullptr;
        if (noiseShape != nullptr)
        {
            shape.resize ((size_t) total);
            for (int i = 0; i < total; ++i)
                shape[(size_t) i] = (float) givenShape.at (std::max (i, room) - peak);
            bandShape = shape.data();
        }

        // The band's decay is judged, integrated and fitted from the direct sound on, as the
        // full band's is; what the filter spread before it, from the band's own start on (its
        // first sample no more than 20 dB under its loudest, after ISO 3382-1), is the band's
        // direct sound, whose energy the decay curve's 0 dB holds (the full band's curve falls
        // at once by its direct sound's share).
        const float* y = filtered.data() + peak;
        const float* yShape = bandShape != nullptr ? bandShape + peak : nullptr;
        const int ownStart = std::min (bandStart (filtered, peak + std::clamp (maxSamples, 0, count)), peak);

        auto truncation = findDecayTruncation (y, count, sampleRate, yShape, false);
        // Noise in a band is part of the full band's noise. Where the full band's decay still
        // falls when its samples end, no noise floor shows within them, and a band's "floor"
        // found in its last milliseconds is its own decay still ringing: a band's stretch is
        // often too short to tell its noise from its decay by itself.
        if (truncation.floor == DecayFloor::noise && fullBandFloor != nullptr && floorIsEndOfSamples (*fullBandFloor))
            truncation.floor = DecayFloor::capture;
        if (frames != nullptr)
            judgeOwnFloor (y, truncation, yShape, *frames, sampleRate, count);
        // Likewise, where the full band's floor is the measurement's own, a band's is too: a
        // band's own-floor estimate is less certain than the full band's (its energy outside
        // the frames is a narrow band's), and a noiseless car's bands read "above the noise".
        if (truncation.floor == DecayFloor::noise && fullBandFloor != nullptr && *fullBandFloor == DecayFloor::transform)
            truncation.floor = DecayFloor::transform;

        const NoiseShape shapeOf { bandShape };
        double head = 0.0;
        for (int i = ownStart; i < peak; ++i)
            head += std::max (0.0, (double) filtered[(size_t) i] * (double) filtered[(size_t) i]
                                       - truncation.noiseEnergy * shapeOf.at (i));
        auto curve = schroederDecayDb (y, truncation, yShape);
        if (head > 0.0 && ! curve.empty())
        {
            double decaying = 0.0;
            for (int i = 0; i < truncation.limit; ++i)
                decaying += (double) y[i] * (double) y[i] - truncation.noiseEnergy * shapeOf.at (peak + i);
            decaying = std::max (decaying, 0.0) + std::max (0.0, truncation.tailEnergy);
            const double shiftDb = 10.0 * std::log10 (std::max (decaying, 1e-300) / (decaying + head));
            if (decaying >= 1e-30)
                for (auto& v : curve)
                    v = (float) (v + shiftDb);
            // Where the decay still falls when the samples end, its line says how far the
            // curve falls before them, and it now falls that much further. Against a level
            // found in the samples (noise, or the measurement's own floor), the range stays
            // how far the decay after the direct sound stands above it, as the full band's
            // does where no line can be fitted: a direct sound's energy smeared over the
            // filter's length would let a tail in noise pass for a decay, and a 63 Hz band of
            // a capture of 94 ms read 23 dB where the full band fell 9.
            if (truncation.decayLine && ! truncation.noiseFloorFound && truncation.floor != DecayFloor::none)
                truncation.decayRangeDb = (float) (truncation.decayRangeDb - shiftDb);
        }

        BandDecay band;
        band.centreHz = centre;
        band.decayRangeDb = truncation.floor != DecayFloor::none ? truncation.decayRangeDb : 300.0f;
        band.floor = truncation.floor;
        band.largestFrames = truncation.largestFrames;
        band.t20RequiredRangeDb = truncation.requiredRangeDb (t20EndDb);
        const auto judge = [&] (float endDb, float& timeMs, bool& valid, BandRefusal& refusal)
        {
            const auto fit = fitWithin (curve, sampleRate, -5.0f, endDb, truncation, maxSamples, refusal);
            if (fit.valid && ! bandFilterAllows (centre, fit.decayTimeMs))
                refusal = BandRefusal::filter;
            valid = refusal == BandRefusal::none;
            timeMs = valid ? fit.decayTimeMs : 0.0f;
        };
        judge (t20EndDb, band.t20Ms, band.t20Valid, band.t20Refusal);
        judge (t30EndDb, band.t30Ms, band.t30Valid, band.t30Refusal);
        bands.push_back (band);
    }

    return bands;
}

double goertzelMagnitude (const std::vector<double>& x, int count, double freqHz, double sampleRate)
{
    count = (int) std::min<size_t> ((size_t) std::max (count, 0), x.size());

    if (count <= 0 || ! (sampleRate > 0.0))
        return 0.0;

    const double w = 2.0 * pi * freqHz / sampleRate;
    const double cosW = std::cos (w);
    const double c = 2.0 * cosW;

    double s1 = 0.0, s2 = 0.0; // s(k-1), s(k-2)
    for (int k = 0; k < count; ++k)
    {
        const double s = x[(size_t) k] + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }

    const double re = s1 - cosW * s2;
    const double im = std::sin (w) * s2;
    return std::sqrt (re * re + im * im);
}

SpeechRating speechTransmissionIndex (const float* ir, int count, double sampleRate)
{
    if (ir == nullptr || count < 64 || ! (sampleRate > 0.0))
        return {};

    // Each band is cut out with a brick-wall mask in the frequency domain; the mask's
    // impulse response reaches back before time zero. Padding to at least twice the
    // length keeps that part from wrapping round onto the end of the response.
    const int order = std::max (1, fftOrderAtLeast (2 * (long long) count));

    if (order > maxFftOrder)
        return {};

    const int size = 1 << order;
    const int half = size / 2;
    const double binHz = sampleRate / size;

    // The transforms are made once per size and shared (making an FFTW plan costs more
    // than running it); they may run on several threads at once.
    const auto transform = RealFft::shared (order);
    const RealFft& fft = *transform;

    auto samples = RealFft::allocate ((size_t) size);
    auto spectrum = RealFft::allocate ((size_t) size + 2);
    std::copy (ir, ir + count, samples.get());
    fft.forward (samples.get(), spectrum.get());

    auto band = RealFft::allocate ((size_t) size + 2);
    std::vector<double> envelope ((size_t) count);

    double total = 0.0;
    int bandsCounted = 0;

    for (const double centre : stiBandCentres)
    {
        if (centre * sqrt2 > sampleRate / 2.0)
            continue;

        const int lo = (int) std::clamp (std::floor (centre / sqrt2 / binHz), 0.0, (double) half);
        const int hi = (int) std::clamp (std::ceil (centre * sqrt2 / binHz), 0.0, (double) half);

        std::fill (band.get(), band.get() + size + 2, 0.0f);
        std::copy (spectrum.get() + 2 * lo, spectrum.get() + 2 * (hi + 1), band.get() + 2 * lo);
        fft.inverse (band.get(), samples.get());

        double power = 0.0;
        for (int k = 0; k < count; ++k)
        {
            const double y = samples[(size_t) k];
            envelope[(size_t) k] = y * y;
            power += y * y;
        }

        if (power < 1e-20)
            continue;

        double snrSum = 0.0;
        for (const double fm : stiModulationFrequencies)
        {
            const double m = std::clamp (goertzelMagnitude (envelope, count, fm, sampleRate) / power, 1e-6, 1.0);
            snrSum += std::clamp (10.0 * std::log10 (m / (1.0 - m + 1e-9)), -15.0, 15.0);
        }

        const double index = std::clamp ((snrSum / (double) stiModulationFrequencies.size() + 15.0) / 30.0, 0.0, 1.0);
        total += index;
        ++bandsCounted;
    }

    if (bandsCounted == 0)
        return {};

    SpeechRating result;
    result.sti = (float) (total / bandsCounted);
    result.rating = ratingFor (result.sti);
    return result;
}

//==============================================================================
namespace
{
    // ownFloorEnergy of x[0 ..), whose first sample lies `lag` samples after the direct sound.
    double ownFloorEnergyAt (const float* x, int lag, const DecayTruncation& t, const float* noiseShape, MeasurementFrames frames);
}

double ownFloorEnergy (const float* x, const DecayTruncation& t, const float* noiseShape, MeasurementFrames frames)
{
    return ownFloorEnergyAt (x, 0, t, noiseShape, frames);
}

namespace
{
double ownFloorEnergyAt (const float* x, int lag, const DecayTruncation& t, const float* noiseShape, MeasurementFrames frames)
{
    const int n = frames.samples;
    if (x == nullptr || n < 4 || t.limit <= 0)
        return 0.0;

    const NoiseShape shape { noiseShape };
    double total = 0.0, leaked = 0.0;
    for (int i = 0; i < t.limit; ++i)
    {
        const double e = std::max (0.0, (double) x[i] * (double) x[i] - t.noiseEnergy * shape.at (i));
        total += e;
        leaked += e * (1.0 - hannLagWeight (lag + i, n));
    }

    // The extrapolated decay: per-sample energy T (1 - q) q^(i - limit), q = exp (-rate).
    const double tail = std::max (0.0, t.tailEnergy);
    if (tail > 0.0 && t.tailRate > 0.0)
    {
        const double q = std::exp (-t.tailRate);
        double weight = tail * (1.0 - q);
        int i = t.limit;
        for (; lag + i < n && weight > 1e-12 * tail; ++i, weight *= q)
            leaked += weight * (1.0 - hannLagWeight (lag + i, n));
        leaked += weight / (1.0 - q); // from the frame's length on nothing is held
        total += tail;
    }

    const double a = std::clamp ((double) frames.averaging, 0.0, 0.999);
    const double framesHeld = (1.0 + a) / (1.0 - a);
    return total > 0.0 ? leaked / (framesHeld * n) : 0.0;
}
}

double wrappedDecayFloor (double rate, int frameSamples) noexcept
{
    if (frameSamples < 1 || ! (rate > 0.0) || ! std::isfinite (rate))
        return 0.0;
    // q / (N (1 - e^-rate)), with e^-rate N taken in logs so that a far longer frame gives 0.
    return std::exp (-rate * frameSamples) / (frameSamples * -std::expm1 (-rate));
}

namespace
{
    // How many standard errors a line's fall must reach to stand for a decay.
    constexpr double decayLineSignificance = 3.0;
}

double decayLeakageFloorEnergy (const float* x, int count, const DecayTruncation& truncation, MeasurementFrames frames,
                                double sampleRate)
{
    const int n = frames.samples;
    if (x == nullptr || n < 4 || ! (sampleRate > 0.0))
        return 0.0;

    // The stretch the frames hold well: from decayFitMinimumMs after the direct sound to where
    // they hold half of the decay, or where the floor begins.
    const int begin = (int) std::ceil ((double) decayFitMinimumMs * sampleRate / 1000.0);
    int end = std::min (count, truncation.limit > 0 ? truncation.limit : count);
    {
        // hannLagWeight falls monotonically over the frame: bisect for its half.
        int lo = 0, hi = n;
        while (hi - lo > 1)
        {
            const int mid = lo + (hi - lo) / 2;
            (hannLagWeight (mid, n) >= 0.5 ? lo : hi) = mid;
        }
        end = std::min (end, hi);
    }

    // A line through the energy of blocks of 2 ms, in dB.
    const int block = std::max (1, (int) std::lround (0.002 * sampleRate));
    double sumX = 0.0, sumY = 0.0, sumXX = 0.0, sumXY = 0.0;
    int blocks = 0;
    for (int b = begin; b + block <= end; b += block)
    {
        const double e = meanEnergy (x, b, b + block);
        if (! (e > 0.0))
            continue;
        const double t = b + 0.5 * (block - 1), y = energyToDb (e);
        sumX += t;
        sumY += y;
        sumXX += t * t;
        sumXY += t * y;
        ++blocks;
    }
    const double denominator = blocks * sumXX - sumX * sumX;
    if (blocks < 3 || ! (denominator > 0.0))
        return 0.0;
    const double slope = (blocks * sumXY - sumX * sumY) / denominator;
    const double rate = -slope * ln10Over10;
    if (! (rate > 0.0) || ! std::isfinite (rate))
        return 0.0;
    const double e0 = std::pow (10.0, (sumY - slope * sumX) / blocks / 10.0); // the line at lag 0

    // The line stands for a decay only where it falls by three times its standard error or
    // more: blocks of noise lie level (rising, where the response's weighting was undone), and
    // a line through them falls by chance, slowly, and leaks without end. (Frames of 4096
    // points, a window of 27 ms: a noiseless car's 0.4 and 0.8 s tails fell by 5-11 times
    // their error, the same tails in noise from -30 to -10 dBFS by under 2 times, and read as
    // decays of 1.2-5.6 s whose leakage lay above the noise.)
    double residuals = 0.0;
    for (int b = begin; b + block <= end; b += block)
    {
        const double e = meanEnergy (x, b, b + block);
        if (e > 0.0)
            residuals += std::pow (energyToDb (e) - energyToDb (e0) - slope * (b + 0.5 * (block - 1)), 2.0);
    }
    const double slopeError = std::sqrt (residuals / std::max (1, blocks - 2) / (denominator / blocks));
    if (! (-slope >= decayLineSignificance * slopeError))
        return 0.0;

    // Within the frame each lag leaks its share 1 - R(L); beyond it, all of it.
    double leaked = 0.0, e = e0;
    const double step = std::exp (-rate);
    for (int lag = 0; lag < n && e > 1e-15 * e0; ++lag, e *= step)
        leaked += e * (1.0 - hannLagWeight (lag, n));
    leaked += e0 * n * wrappedDecayFloor (rate, n);

    const double a = std::clamp ((double) frames.averaging, 0.0, 0.999);
    return leaked / ((1.0 + a) / (1.0 - a) * n);
}

double longestCaptureMs (int frameSamples, double sampleRate) noexcept
{
    return std::max ((double) frameSamples * 1000.0 / std::max (sampleRate, 1.0) * 0.85 - 20.0, 20.0);
}

void judgeOwnFloor (const float* x, DecayTruncation& truncation, const float* noiseShape, MeasurementFrames frames,
                    double sampleRate, int count)
{
    truncation.largestFrames = frames.samples >= largestMeasurementFrame;
    // Half a sample's time of slack for the settings' rounding.
    if (truncation.floor == DecayFloor::capture && frames.samples > 0 && sampleRate > 0.0
        && (double) frames.postMs >= longestCaptureMs (frames.samples, sampleRate) - 500.0 / sampleRate)
        truncation.floor = DecayFloor::frame;
    // The level found is judged whether or not the decay stood 10 dB above it: a decay far
    // longer than its frames (0.8 s in frames of 4096 points, a window of 39 ms) falls only
    // a few dB in the window before the level its own leakage leaves, and that level is no
    // more noise than the one a longer window shows.
    if (truncation.floor != DecayFloor::noise || ! (truncation.floorEnergy > 0.0))
        return;
    double own = ownFloorEnergy (x, truncation, noiseShape, frames);

    // A direct sound that stands far above the decay after it draws the late line (fitted
    // from the loudest block) down with its own fall: the decay extrapolated from there holds
    // far less energy outside the frames than the decay itself. A noiseless car whose 0.4 s
    // tail, 3 dB over the direct sound, outlasts frames of 8192 points read its floor 23-27 dB
    // above that estimate and was blamed on noise; the decay after the direct sound, judged
    // by itself, leaves a floor as high as the one found. The larger of the two estimates
    // stands.
    const int skip = (int) std::ceil ((double) decayFitMinimumMs * sampleRate / 1000.0);
    if (count - skip >= AnalysedStretch::minCount && sampleRate > 0.0)
    {
        const auto after = findDecayTruncation (x + skip, count - skip, sampleRate,
                                                noiseShape != nullptr ? noiseShape + skip : nullptr, false);
        if (after.floor == DecayFloor::noise)
            own = std::max (own, ownFloorEnergyAt (x + skip, skip, after, noiseShape != nullptr ? noiseShape + skip : nullptr, frames));
    }
    // The floor the decay's own slope leaves, read where the frames hold it well: near the
    // floor the frames leave too little of a long decay to read its slope (a 0.4 s tail in
    // frames of 8192 points read 0.25-0.3 s there, and its floor came out 17-20 dB under the
    // one found, the margin 18 dB).
    const double leakage = count > 0 ? decayLeakageFloorEnergy (x, count, truncation, frames, sampleRate) : 0.0;
    const double found = truncation.floorEnergy;
    if ((own > 0.0 && found <= own * std::pow (10.0, ownFloorMarginDb / 10.0))
        || (leakage > 0.0 && found <= leakage * std::pow (10.0, leakageFloorMarginDb / 10.0)))
        truncation.floor = DecayFloor::transform;
}

//==============================================================================
AnalysedStretch selectAnalysedStretch (int impulseSize, int peakIndex, float postMs, double sampleRate)
{
    AnalysedStretch stretch;
    if (impulseSize <= 0)
        return stretch;

    stretch.peak = std::clamp (peakIndex, 0, impulseSize - 1);
    stretch.count = impulseSize - stretch.peak;

    const double post = std::isfinite (postMs) && sampleRate > 0.0 ? std::trunc ((double) postMs * sampleRate / 1000.0) : 0.0;
    const int postSamples = (int) std::clamp (post, 0.0, (double) std::numeric_limits<int>::max());
    stretch.fitLimit = std::clamp (stretch.count - std::min (impulseSize / 4, postSamples / 4), 0, stretch.count);
    return stretch;
}

RoomDecay roomDecay (const float* x, int count, double sampleRate, int fitLimit, const float* noiseShape)
{
    RoomDecay decay;
    decay.truncation.floor = DecayFloor::capture; // no samples: nothing of the decay shows
    if (x == nullptr || count <= 0)
        return decay;

    decay.truncation = findDecayTruncation (x, count, sampleRate, noiseShape);
    decay.decayDb = schroederDecayDb (x, decay.truncation, noiseShape);
    decay.edt = fitWithin (decay.decayDb, sampleRate, 0.0f, edtEndDb, decay.truncation, fitLimit);
    decay.t20 = fitWithin (decay.decayDb, sampleRate, -5.0f, t20EndDb, decay.truncation, fitLimit);
    decay.t30 = fitWithin (decay.decayDb, sampleRate, -5.0f, t30EndDb, decay.truncation, fitLimit);

    if (! decay.edt.valid && decay.truncation.supportsFitTo (edtEndDb) && sampleRate > 0.0)
    {
        const int n = std::min ((int) decay.decayDb.size(), fitLimit);
        const auto end = std::find_if (decay.decayDb.begin(), decay.decayDb.begin() + std::max (n, 0),
                                       [] (float db) { return db <= edtEndDb; });
        const auto index = end - decay.decayDb.begin();
        decay.edtWithinDirectSound = index < n && index * 1000.0 / sampleRate < (double) decayFitMinimumMs;
    }

    // Whether the direct sound alone falls the EDT's 10 dB can hang on the noise taken off
    // the response's start, the least certain part of the noise's estimate: where the noise
    // is known to grow along the response (noiseShape), the start carries more of it than
    // that shape says (the averaged response's own errors do not follow the window's
    // weighting), and a direct sound that falls 10.4 dB read 9.1 dB in noise 32 dB below the
    // decay's start, with an EDT of the tail's slope. The EDT stands only where it also
    // stands with the noise taken off all along at the largest level it has anywhere in
    // the response (where the noise was measured).
    if (decay.edt.valid && decay.truncation.noiseFloorFound && noiseShape != nullptr && decay.truncation.noiseEnergy > 0.0)
    {
        const NoiseShape shape { noiseShape };
        double largest = 1.0;
        for (int i = 0; i < count; ++i)
            largest = std::max (largest, shape.at (i));
        auto upper = decay.truncation;
        upper.noiseEnergy *= largest;
        const auto curve = schroederDecayDb (x, upper, nullptr);
        if (! fitWithin (curve, sampleRate, 0.0f, edtEndDb, upper, fitLimit).valid)
        {
            decay.edt = DecayFit();
            decay.edtUndecided = true;
        }
    }
    return decay;
}

RoomFigures analyseRoomResponse (const std::vector<float>& impulse, int peakIndex, double sampleRate,
                                 float postMs, bool withSpeechAndBands, const std::vector<float>& noiseShape,
                                 MeasurementFrames frames)
{
    RoomFigures figures;
    figures.stretch = selectAnalysedStretch ((int) std::min<size_t> (impulse.size(), (size_t) std::numeric_limits<int>::max()),
                                             peakIndex, postMs, sampleRate);
    if (! figures.stretch.usable())
        return figures;

    const float* x = impulse.data() + figures.stretch.peak;
    const int n = figures.stretch.count;
    const float* shape = noiseShape.size() == impulse.size() ? noiseShape.data() + figures.stretch.peak : nullptr;

    // The decay figures leave out the worker's fade-out: its faded samples are no part of
    // the room's decay (the decay after them is extrapolated instead).
    const int decaying = figures.stretch.fitLimit;

    figures.analysed = true;
    figures.analysedMs = sampleRate > 0.0 ? (float) (decaying * 1000.0 / sampleRate) : 0.0f;
    figures.decay = roomDecay (x, decaying, sampleRate, decaying, shape);
    frames.postMs = postMs;
    judgeOwnFloor (x, figures.decay.truncation, shape, frames, sampleRate, decaying);
    figures.ratios = energyRatios (x, sampleRate, figures.decay.truncation, shape);

    double energy = 0.0;
    for (int i = 0; i < n; ++i)
        energy += (double) x[i] * (double) x[i];
    figures.signal = std::isfinite (energy) && energy > 1e-30;
    if (! figures.signal)
    {
        // Nothing to decay: no figure stands, and no curve (a silent response's curve
        // would be a flat 0 dB line).
        figures.decay.edt = figures.decay.t20 = figures.decay.t30 = DecayFit();
        figures.decay.edtWithinDirectSound = figures.decay.edtUndecided = false;
        figures.decay.decayDb.clear();
        return figures;
    }
    figures.ratiosSupported = figures.decay.truncation.supportsFitTo (t20EndDb) && figures.lastsForRatios();

    if (withSpeechAndBands)
    {
        figures.speechAndBands = true;
        figures.speech = speechTransmissionIndex (x, n, sampleRate);
        // The bands keep what lies before the direct sound: their filters spread its energy there.
        figures.bands = octaveBandDecay (x, decaying, sampleRate, decaying, shape, &frames, &figures.decay.truncation.floor,
                                         figures.stretch.peak);
    }

    return figures;
}

float decayCurvaturePct (const RoomDecay& decay) noexcept
{
    if (! decay.t20.valid || ! decay.t30.valid || ! (decay.t20.decayTimeMs > 0.0f))
        return 0.0f;
    return 100.0f * (decay.t30.decayTimeMs / decay.t20.decayTimeMs - 1.0f);
}

std::string decayCurvatureNote (const RoomDecay& decay)
{
    const float c = decayCurvaturePct (decay);
    if (! (std::abs (c) > decayCurvatureNoticePct))
        return {};
    char text[160];
    std::snprintf (text, sizeof (text), "Curved decay: C = %.0f %% (T30 against T20) -- T20 and T30 are the regression over a bending decay",
                   (double) c);
    return text;
}

std::string earlyDecayNote (const RoomDecay& decay)
{
    if (decay.edtUndecided)
        return "EDT --: the direct sound alone falls about 10 dB, closer than the noise lets the response tell -- no early decay to time";
    if (! decay.edtWithinDirectSound)
        return {};
    return "EDT --: the direct sound alone falls 10 dB (it carries over 90 % of the energy) -- no early decay to time";
}

const char* floorRangeWords (DecayFloor floor) noexcept
{
    switch (floor)
    {
        case DecayFloor::capture:
        case DecayFloor::frame:     return "within the capture";
        case DecayFloor::transform: return "above the measurement's own floor";
        case DecayFloor::noise:
        case DecayFloor::none:      break;
    }
    return "above the noise";
}

const char* floorRemedy (DecayFloor floor, bool largestFrames) noexcept
{
    switch (floor)
    {
        case DecayFloor::capture:   return "choose a longer capture";
        case DecayFloor::transform:
        case DecayFloor::frame:     return largestFrames ? "this decay needs more than one frame of the largest FFT size holds"
                                                         : "choose a larger FFT size";
        case DecayFloor::noise:
        case DecayFloor::none:      break;
    }
    return "raise the level or quieten the car";
}

namespace
{
    // "stands 30 dB above the noise", "falls 30 dB within the capture", "stands 30 dB above
    // the measurement's own floor".
    std::string reachText (DecayFloor floor, float rangeDb, bool only)
    {
        char text[96];
        std::snprintf (text, sizeof (text), "%s %s%.0f dB %s", floorIsEndOfSamples (floor) ? "falls" : "stands",
                       only ? "only " : "", (double) shownRangeDb (rangeDb), floorRangeWords (floor));
        return text;
    }
}

std::string roomFiguresProblem (const RoomFigures& f)
{
    if (! f.analysed || ! f.signal)
        return "No signal -- nothing reaches the microphone: check its input and the output";

    char text[320];
    const auto& truncation = f.decay.truncation;
    if (! f.lastsForRatios())
    {
        std::snprintf (text, sizeof (text),
                       "Response too short: it lasts %.0f ms after the direct sound before the window's fade-out "
                       "(C50, C80, D50, Ts and STI need %.0f ms) -- choose a longer capture or a larger FFT size",
                       std::floor ((double) f.analysedMs), (double) ratiosMinimumMs);
        return text;
    }
    if (! f.ratiosSupported)
    {
        static constexpr const char* headings[] = { "Noise floor too high", "Noise floor too high", "Capture too short",
                                                    "FFT size too small", "FFT size too small" };
        std::snprintf (text, sizeof (text), "%s: the decay %s (needs %.0f dB) -- %s",
                       headings[(int) truncation.floor], reachText (truncation.floor, truncation.decayRangeDb, true).c_str(),
                       (double) truncation.requiredRangeDb (t20EndDb), floorRemedy (truncation.floor, truncation.largestFrames));
        return text;
    }
    if (! truncation.supportsFitTo (t30EndDb))
    {
        const bool capture = floorIsEndOfSamples (truncation.floor);
        std::snprintf (text, sizeof (text), "T30 needs %.0f dB %s: the decay %s %.0f dB %s -- %s",
                       (double) truncation.requiredRangeDb (t30EndDb), floorRangeWords (truncation.floor),
                       capture ? "falls" : "stands", (double) shownRangeDb (truncation.decayRangeDb),
                       capture ? "within it" : "above it", floorRemedy (truncation.floor, truncation.largestFrames));
        return text;
    }
    std::string missing, crooked;
    for (const auto& [name, fit] : { std::pair { "EDT", &f.decay.edt }, std::pair { "T20", &f.decay.t20 },
                                     std::pair { "T30", &f.decay.t30 } })
        if (! fit->valid && ! (fit == &f.decay.edt && (f.decay.edtWithinDirectSound || f.decay.edtUndecided)))
        {
            const bool straightness = fit != &f.decay.edt && fitLastsLongEnough (*fit);
            auto& list = straightness && ! fitFollowsCurve (*fit) ? crooked : missing;
            list += (list.empty() ? "" : ", ") + std::string (name);
        }
    std::string problem;
    if (! missing.empty())
    {
        std::snprintf (text, sizeof (text), ": the curve does not fall through its range over %.0f ms or more -- the figure is left out",
                       (double) decayFitMinimumMs);
        problem = missing + text;
    }
    if (! crooked.empty())
    {
        std::snprintf (text, sizeof (text), ": no straight decay -- the curve strays more than %.0f dB from its line over its range",
                       (double) decayFitFollowDb);
        problem += (problem.empty() ? "" : "; ") + crooked + text;
    }
    return problem;
}

std::string bandLabel (float centreHz)
{
    char text[32];
    if (centreHz >= 1000.0f)
        std::snprintf (text, sizeof (text), "%gk", std::round ((double) centreHz / 100.0) / 10.0);
    else
        std::snprintf (text, sizeof (text), "%.0f", (double) centreHz);
    return text;
}

std::string bandDecayProblem (const std::vector<BandDecay>& bands)
{
    // Three groups, each one list of bands: "63, 125 Hz too short for their filters (need
    // 0.36, 0.18 s)", "4k, 8k Hz 30-34 dB above the noise (need 35 dB)", "250 Hz no
    // straight decay".
    std::string filterBands, filterNeeds, shortBands, crookedBands;
    constexpr int floors = 5;
    std::string rangeBands[floors];
    float lowestRange[floors], highestRange[floors], needs[floors] {};
    std::fill (std::begin (lowestRange), std::end (lowestRange), 1e9f);
    std::fill (std::begin (highestRange), std::end (highestRange), -1e9f);
    int filterCount = 0;
    bool largestFrames = false;
    char text[64];
    const auto append = [] (std::string& list, const std::string& item) { list += (list.empty() ? "" : ", ") + item; };
    for (const auto& b : bands)
    {
        largestFrames = largestFrames || b.largestFrames;
        switch (b.t20Refusal)
        {
            case BandRefusal::filter:
                append (filterBands, bandLabel (b.centreHz));
                std::snprintf (text, sizeof (text), "%.2f", (double) bandFilterMinimumDecayMs (b.centreHz) / 1000.0);
                append (filterNeeds, text);
                ++filterCount;
                break;
            case BandRefusal::range:
            {
                const int k = (int) b.floor;
                append (rangeBands[k], bandLabel (b.centreHz));
                lowestRange[k] = std::min (lowestRange[k], shownRangeDb (b.decayRangeDb));
                highestRange[k] = std::max (highestRange[k], shownRangeDb (b.decayRangeDb));
                needs[k] = std::max (needs[k], b.t20RequiredRangeDb);
                break;
            }
            case BandRefusal::noFit:
                append (shortBands, bandLabel (b.centreHz));
                break;
            case BandRefusal::crooked:
                append (crookedBands, bandLabel (b.centreHz));
                break;
            case BandRefusal::none:
                break;
        }
    }

    std::string problem;
    const auto add = [&problem] (const std::string& part) { problem += (problem.empty() ? "Band T20 --: " : "; ") + part; };
    if (filterCount > 0)
        add (filterBands + " Hz too short for " + (filterCount > 1 ? "their filters (need " : "its filter (needs ") + filterNeeds + " s)");
    for (int k = 0; k < floors; ++k)
    {
        if (rangeBands[k].empty())
            continue;
        const auto floor = (DecayFloor) k;
        if (lowestRange[k] < highestRange[k])
            std::snprintf (text, sizeof (text), " Hz %.0f-%.0f dB", (double) lowestRange[k], (double) highestRange[k]);
        else
            std::snprintf (text, sizeof (text), " Hz %.0f dB", (double) lowestRange[k]);
        // A floor of the measurement's own says what helps (not what helps against noise).
        const bool own = floor != DecayFloor::noise && floor != DecayFloor::none;
        add (rangeBands[k] + text + " " + floorRangeWords (floor) + " (needs " + std::to_string ((int) needs[k])
             + " dB" + (own ? std::string (": ") + floorRemedy (floor, largestFrames) : std::string()) + ")");
    }
    if (! shortBands.empty())
    {
        std::snprintf (text, sizeof (text), " Hz no fall through its range over %.0f ms or more", (double) decayFitMinimumMs);
        add (shortBands + text);
    }
    if (! crookedBands.empty())
    {
        std::snprintf (text, sizeof (text), " Hz no straight decay (strays more than %.0f dB from its line)",
                       (double) decayFitFollowDb);
        add (crookedBands + text);
    }
    return problem;
}
