/*
 * Shapes a target curve by a channel's crossover, scores a measured spectrum against it and turns
 * the deviations into equaliser gains. Small converters move between crossover corners and the
 * edges PassBand works with. The scoring runs in a fixed order: check the input, inset the range,
 * take the RMS deviation, propose a correction per third-octave centre, drop forbidden boosts,
 * keep the largest and solve the gains together. Live scoring proposes its own corrections and
 * calls the last steps directly, so those cannot count on evaluate having run. A deviation is
 * measured minus target throughout, so a negative one asks for a boost.
 */
#include "engine/tuning/ChannelTarget.h"

#include "engine/audio/SpeakerChannels.h"

#include "engine/filters/CrossoverDesign.h"
#include "engine/tuning/BoostRule.h"
#include "engine/tuning/LiveEQFit.h"
#include "engine/tuning/LiveEQAnalysis.h"
#include "engine/tuning/PassBand.h"
#include "engine/dsp/DspHelpers.h"
#include "engine/tuning/TargetCurve.h"

#include <algorithm>
#include <cmath>

namespace ChannelTarget
{
    namespace
    {
        constexpr int targetPoints = 240;
        constexpr int evaluatePoints = 49;
        // judgeLiveCorrections cuts its own list at 5 as well, so the two numbers belong together.
        constexpr size_t maxCorrections = 5;
        // ChannelTargetScoring.cpp holds the same constant for the range over which it matches the
        // level. If they differed, the curve would be levelled over one range and scored over
        // another.
        constexpr float thirdOctaveStep = 1.259921f; // 2^(1/3)

        // Slopes and families stay at the defaults of Band, 24 dB per octave and Linkwitz-Riley.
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

    PassBand::Known usualKnown (const juce::String& channelId)
    {
        const auto usual = defaultBand (channelId);
        PassBand::Known known;
        known.usualLow = { (double) usual.hpHz, usual.hpSlope, usual.hpType };
        known.usualHigh = { (double) usual.lpHz, usual.lpSlope, usual.lpType };
        return known;
    }

    PassBand::Known designedKnown (const Band& designed)
    {
        PassBand::Known known;
        known.designedLow = { (double) designed.hpHz, designed.hpSlope, designed.hpType };
        known.designedHigh = { (double) designed.lpHz, designed.lpSlope, designed.lpType };
        return known;
    }

    Band bandOf (const PassBand::Band& passBand)
    {
        Band b;
        auto end = [] (const PassBand::Edge& edge, float& hz, int32_t& slope, int32_t& type)
        {
            // The bound is copied even when the edge does not exist as a filter, so a drop that
            // was only noticed still ends the band. Slope and family are taken only from an edge
            // that exists.
            hz = (float) edge.boundHz();
            slope = edge.exists() ? edge.slope : 24;
            type = edge.exists() ? edge.type : (int32_t) linkwitzRiley;
        };
        end (passBand.low, b.hpHz, b.hpSlope, b.hpType);
        end (passBand.high, b.lpHz, b.lpSlope, b.lpType);
        return b;
    }

    double crossoverResponseDb (double freqHz, double sampleRate, float cornerHz, int slopeDbPerOct,
                                int type, bool highPass)
    {
        if (cornerHz <= 0.0f)
            return 0.0;

        // The filter is designed anew on each call. For a whole curve, design once and evaluate
        // per point, as targetCurveFor does.
        const auto design = designCrossover (type, slopeDbPerOct, cornerHz, sampleRate, highPass);
        return crossoverMagnitudeDb (design, freqHz, sampleRate);
    }

    void targetCurveFor (const std::vector<float>& targetFreqs, const std::vector<float>& targetDb,
                         const Band& band, const TiltLevel& tiltLevel, double sampleRate,
                         std::vector<float>& outFreqs, std::vector<float>& outDb)
    {
        // The output is written before the target is read, so outFreqs and outDb must not be the
        // same vectors as targetFreqs and targetDb.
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

            // The tilt turns about 1 kHz, where the logarithm is 0: a tilt of -1 gives -2 dB at 4
            // kHz and +2 dB at 250 Hz.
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

        // One band needs no trip through power and back, so its curve is exactly the one
        // targetCurveFor gives.
        if (bands.size() == 1)
        {
            targetCurveFor (targetFreqs, targetDb, bands.front(), tiltLevel, sampleRate, outFreqs, outDb);
            return;
        }

        // Levels are added as powers, as for sources without a fixed phase relation: two targets
        // both at 0 dB give about 3 dB, not 6. The frequency grid does not depend on the band, so
        // the curves can be added index by index.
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
        // The small addend keeps the logarithm finite where every power has underflowed to 0; such
        // a point reads -300 dB.
        for (size_t i = 0; i < powerSum.size(); ++i)
            outDb[i] = (float) (10.0 * std::log10 (powerSum[i] + 1e-30));
    }

    // The target must already carry the band's filters, since band only sets the range here, and
    // the caller must have matched the levels: a constant offset between spectrum and target
    // counts fully as deviation. Every early return leaves valid false.
    Evaluation evaluate (const std::vector<float>& spectrumDb, double sampleRate,
                         const std::vector<float>& targetFreqs, const std::vector<float>& targetDb,
                         const Band& band, const PassBand::Band* passBand)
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
        // Less than an octave is too little to score. Corners of 80 and 200 Hz give about 100.8 to
        // 158.7 Hz and stop here, with lowHz and highHz already filled in.
        if (result.highHz < 2.0f * result.lowHz)
            return result;

        // The last bin lies at half the sample rate, so there is one step fewer than there are
        // values; the maximum avoids dividing by 0 for a single value.
        const double binHz = sampleRate * 0.5 / (double) std::max<size_t> (spectrumDb.size() - 1, 1);

        double sum = 0.0;
        const double ratio = (double) result.highHz / (double) result.lowHz;
        for (int i = 0; i < evaluatePoints; ++i)
        {
            // The points are evenly spaced in octaves, so each octave weighs the same in the
            // score; the first falls on lowHz and the last on highHz.
            const auto f = (float) (result.lowHz * std::pow (ratio, (double) i / (evaluatePoints - 1)));
            const double measured = bandAverage (spectrumDb, binHz, f, 1.0f / 6.0f);
            const double target = interpolateCurve (targetFreqs, targetDb, f);
            sum += (measured - target) * (measured - target);
        }

        const double rms = std::sqrt (sum / evaluatePoints);
        // One point with an infinite deviation is enough to end here, before any score is written.
        if (! std::isfinite (rms))
            return result;

        result.rmsDeviationDb = (float) rms;
        // An RMS deviation of 3 dB scores about 75, one of 6 dB about 50, and from 12 dB on
        // practically nothing is left.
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
            // Rounds the opposite of the deviation to half a dB: -3.3 becomes 6.6, then 7, then a
            // boost of 3.5 dB. This is a first proposal whose sign tells boost from cut;
            // fitCorrectionGains works out the final gain from the deviation.
            c.gainDb = std::round (-2.0f * deviation) * 0.5f;
            c.deviationDb = deviation;
            result.corrections.push_back (c);
        }

        result.passBand = passBand != nullptr ? *passBand : passBandScored (spectrumDb, sampleRate, band);
        // Forbidden boosts go before the list is cut to length, or they would take places from
        // corrections that can be used.
        allowCorrections (result.corrections, spectrumDb, sampleRate, targetFreqs, targetDb, result.lowHz, result.highHz,
                          result.passBand);
        // The stable sort leaves equal deviations in the order of the centres, so the cut below
        // picks the same ones each time.
        std::stable_sort (result.corrections.begin(), result.corrections.end(),
                          [] (const Correction& a, const Correction& b)
                          { return std::abs (a.deviationDb) > std::abs (b.deviationDb); });
        if (result.corrections.size() > maxCorrections)
            result.corrections.resize (maxCorrections);
        // Solved only after the cut, because each gain depends on which other bands are present.
        // Corrections that come to nothing are dropped here, so fewer than five may remain even
        // when more were proposed.
        fitCorrectionGains (result.corrections, sampleRate);

        result.valid = true;
        return result;
    }

    PassBand::Band passBandScored (const std::vector<float>& spectrumDb, double sampleRate, const Band& band)
    {
        // A bin width of 0 stands for a spectrum too short, or without a rate, to be placed in
        // frequency.
        const double binHz = spectrumDb.size() >= 2 && sampleRate > 0.0 ? sampleRate * 0.5 / (double) (spectrumDb.size() - 1) : 0.0;
        return PassBand::make (spectrumDb, binHz, designedKnown (band));
    }

    void allowCorrections (std::vector<Correction>& corrections, const std::vector<float>& spectrumDb,
                           double sampleRate, const std::vector<float>& targetFreqs,
                           const std::vector<float>& targetDb, float lowHz, float highHz,
                           const PassBand::Band& passBand)
    {
        const bool anyBoost = std::any_of (corrections.begin(), corrections.end(),
                                           [] (const Correction& c) { return c.gainDb > 0.0f; });
        // Cuts are always allowed, so a list without boosts is left as it is and the grid need not
        // be built.
        if (! anyBoost)
            return;

        // Dips are judged on the one resolution every adviser judges them on, over a third
        // of an octave beyond the range judged: a correction's band at the range's end
        // reaches past it, and a null just outside would otherwise run to the grid's end
        // and pass for a shelf.
        BoostRule::DeviationGrid grid;
        // Where the range came from corners inset by the same step, this widening leads back to
        // them: about 100.8 to 2381 Hz becomes 80 to 3000 Hz again.
        if (spectrumDb.size() >= 2 && sampleRate > 0.0)
            grid = BoostRule::deviationGrid (spectrumDb, sampleRate * 0.5 / (double) (spectrumDb.size() - 1),
                                             [&] (float f) { return interpolateCurve (targetFreqs, targetDb, f); },
                                             std::max (20.0, lowHz / (double) thirdOctaveStep),
                                             std::min (20000.0, highHz * (double) thirdOctaveStep));
        auto inNull = [&] (float centreHz) { return BoostRule::inNull (grid, centreHz); };

        // The band scored: nothing outside it is boosted, nor what lies further under its
        // level than a boost within the limit could fill.
        const double binHz = spectrumDb.size() >= 2 && sampleRate > 0.0 ? sampleRate * 0.5 / (double) (spectrumDb.size() - 1) : 0.0;
        auto inPassBand = [&] (float hz) { return PassBand::mayBoost (passBand, spectrumDb, binHz, hz); };

        std::vector<Correction> kept;
        for (auto c : corrections)
        {
            if (c.gainDb > 0.0f)
            {
                // A boost that fails any of these tests is dropped whole rather than lowered; only
                // those that pass are capped below.
                if (c.deviationDb < -PassBand::unfillableDeficitDb || ! inPassBand (c.frequencyHz) || inNull (c.frequencyHz))
                    continue;
                c.gainDb = std::min (c.gainDb, BoostRule::maxBoostDb);
            }
            kept.push_back (c);
        }
        corrections = std::move (kept);
    }

    void fitCorrectionGains (std::vector<Correction>& corrections, double sampleRate, const std::vector<Correction>* held)
    {
        // Each correction asks for the opposite of its deviation at its centre (a boost no
        // higher than the limit). The live equaliser's bands at these centres overlap, so
        // each band's gain is not its own correction: they are solved together, as the
        // equaliser's sections sound summed, with the boosts summed held within the limit.
        // A band whose share comes to nothing is dropped and the rest solved again.
        const double fs = sampleRate > 0.0 ? sampleRate : 48000.0;
        // Compared for exact equality, so a correction counts as held only when it is an unchanged
        // copy of the one shown before, as judgeLiveCorrections passes it. A deviation measured
        // afresh would not match.
        const auto isHeld = [&] (const Correction& c)
        {
            return held != nullptr
                   && std::any_of (held->begin(), held->end(), [&] (const Correction& k)
                                   { return k.frequencyHz == c.frequencyHz && k.deviationDb == c.deviationDb && k.gainDb == c.gainDb; });
        };
        // Dropping a band changes what its neighbours add up to, so the rest is solved again, at
        // most three solves in all. A round that drops nothing ends the loop.
        for (int round = 0; round < 3; ++round)
        {
            std::vector<std::pair<float, float>> wanted, kept;
            for (const auto& c : corrections)
            {
                // The wish is taken from the deviation and not from gainDb, which after the first
                // round already holds a solved gain. Solving from that again would drift away from
                // the target. gainDb serves only when the deviation is 0 or not finite.
                const float w = std::isfinite (c.deviationDb) && c.deviationDb != 0.0f ? -c.deviationDb : c.gainDb;
                wanted.emplace_back (c.frequencyHz, c.gainDb > 0.0f ? std::min (w, BoostRule::maxBoostDb) : w);
                // A held correction goes into both lists: its wish as for the others, and its
                // present gain as one to be kept.
                if (isHeld (c))
                    kept.emplace_back (c.frequencyHz, c.gainDb);
            }
            const auto fit = LiveEQFit::fitAtCentres (wanted, fs, kept);

            std::vector<Correction> solved;
            for (auto c : corrections)
            {
                const int band = LiveEQFit::bandAt (c.frequencyHz);
                // A centre at which the equaliser has no band cannot be sent, and leaving it out
                // counts as a drop that calls for another round.
                if (band < 0)
                    continue;
                if (! isHeld (c))
                {
                    // Rounded towards 0 to the tenth the box shows, so that no boost grows past the limit.
                    const float g = fit.gains[(size_t) band];
                    // A solved 3.47 dB becomes 3.4 and -2.38 dB becomes -2.3, while 0.07 dB
                    // becomes 0 and is dropped below.
                    c.gainDb = (g >= 0.0f ? std::floor (g * 10.0f) : std::ceil (g * 10.0f)) / 10.0f;
                }
                if (c.gainDb == 0.0f)
                    continue;
                solved.push_back (c);
            }
            // Must be read before the move, which empties solved into corrections.
            const bool dropped = solved.size() < corrections.size();
            corrections = std::move (solved);
            if (! dropped)
                break;
        }
    }
}
