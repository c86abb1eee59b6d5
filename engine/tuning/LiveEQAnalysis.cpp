#include "engine/tuning/LiveEQAnalysis.h"

#include "engine/tuning/LiveEQFit.h"
#include "engine/filters/Biquad.h"
#include "engine/dsp/DspHelpers.h"

#include <algorithm>
#include <cmath>

namespace LiveEQAnalysis
{
    namespace
    {
        // Bin window of a band centre: k = the centre's bin (1..n-1), +-8 % of k, at least 1.
        struct BinWindow
        {
            int lo = 0, hi = 0;
        };

        BinWindow bandWindow (float centreHz, double binHz, int n)
        {
            const double exact = (double) centreHz / binHz;
            int k = exact >= (double) n ? n - 1 : (int) exact;
            k = std::clamp (k, 1, std::max (n - 1, 1));
            const int h = std::max ((int) ((float) k * 0.08f), 1);
            return { std::max (k - h, 0), std::min (k + h, n - 1) };
        }

        // Where an edge's filter still lies more than PassBand::skirtDb under its pass band:
        // from its corner outwards (PassBand::skirtEndHz). A boost there fills the crossover's
        // skirt and moves the crossover. An edge without a corner (not read, or none) has no
        // skirt here.

        bool inSkirt (const PassBand::Band& band, double hz)
        {
            const double low = PassBand::skirtEndHz (band.low, true), high = PassBand::skirtEndHz (band.high, false);
            return (low > 0.0 && hz < low) || (high > 0.0 && hz > high);
        }

        float correctionFor (float deviation)
        {
            return std::clamp (-0.7f * deviation, -maxStepDb, maxStepDb);
        }

        // The 31 band levels of a spectrum over the bands' bin windows (n >= 1, binHz > 0).
        std::array<float, numBands> bandLevels (const std::vector<float>& db, double binHz, BandLevel mean)
        {
            std::array<float, numBands> level {};
            const int n = (int) db.size();
            const auto& centres = thirdOctaveCentres();
            for (int i = 0; i < numBands; ++i)
            {
                const auto w = bandWindow (centres[(size_t) i], binHz, n);
                level[(size_t) i] = bandLevelDb (db, w.lo, w.hi, mean);
            }
            return level;
        }

        // A correction within what the band allows; 0 when it allows none.
        float allowedStep (float step, Correction allowed, bool boostable)
        {
            if (allowed == Correction::none || (step > 0.0f && (allowed == Correction::cutOnly || ! boostable)))
                return 0.0f;
            return step;
        }
    }

    const std::vector<float>& displayCentres()
    {
        static const std::vector<float> centres = bandCentresFor (numDisplayBands);
        return centres;
    }

    std::vector<float> toDisplayBands (const std::vector<float>& db, double sampleRate)
    {
        std::vector<float> out ((size_t) numDisplayBands, -200.0f);
        if (db.empty())
            return out;

        const int last = (int) db.size() - 1;
        const double binHz = sampleRate * 0.5 / (double) std::max (last, 1);
        const auto& c = displayCentres();
        const auto ln = [&c] (int i) { return std::log (c[(size_t) i]); };

        for (int i = 0; i < numDisplayBands; ++i)
        {
            const float lower = i >= 1 ? std::exp ((ln (i - 1) + ln (i)) / 2.0f) : std::exp (ln (0) - (ln (1) - ln (0)));
            const float upper = i < numDisplayBands - 1 ? std::exp ((ln (i) + ln (i + 1)) / 2.0f)
                                                        : std::exp (ln (numDisplayBands - 1) + (ln (numDisplayBands - 1) - ln (numDisplayBands - 2)));
            const int a = (int) std::clamp ((double) lower / binHz, 0.0, (double) last);
            const int b = (int) std::clamp ((double) upper / binHz, 0.0, (double) last);
            out[(size_t) i] = bandLevelDb (db, a, b, BandLevel::powerMean);
        }
        return out;
    }

    std::vector<float> computeBandDeviations (const std::vector<float>& db, double binHz, const TargetFunction& target,
                                              const Corrections* over, const Gains* equaliserDb,
                                              const PassBand::Band* passBand)
    {
        std::vector<float> dev ((size_t) numBands, 0.0f);
        if (db.size() < 4 || ! (binHz > 0.0))
            return dev;

        const auto& centres = thirdOctaveCentres();
        const auto level = bandLevels (db, binHz, BandLevel::dbMean);

        // The level the deviations are taken against: the mean of level - target over the
        // bands that count (every band that took part; a single band would move with its
        // own correction and make every other band look off), without the equaliser; of
        // those, the ones inside the driver's pass band when any is (a band read but not
        // valid still bounds them: beyond it lie the filters' slopes, which would pull the
        // level down and turn the driver's own band into an excess).
        const auto counts = [&] (int i)
        { return over == nullptr || (*over)[(size_t) i] == Correction::any; };
        const auto inBand = [&] (int i)
        { return passBand != nullptr && PassBand::insideEdges (*passBand, centres[(size_t) i]); };
        std::array<float, numBands> own {};
        for (int i = 0; i < numBands; ++i)
        {
            const float t = target ? target (centres[(size_t) i]) : 0.0f;
            dev[(size_t) i] = level[(size_t) i] - t;
            own[(size_t) i] = dev[(size_t) i] - (equaliserDb != nullptr ? (*equaliserDb)[(size_t) i] : 0.0f);
        }
        bool anyInBand = false;
        for (int i = 0; i < numBands; ++i)
            anyInBand = anyInBand || (counts (i) && inBand (i) && std::isfinite (own[(size_t) i]));
        double sum = 0.0;
        int count = 0;
        for (int i = 0; i < numBands; ++i)
            if (counts (i) && (! anyInBand || inBand (i)) && std::isfinite (own[(size_t) i]))
            {
                sum += (double) own[(size_t) i];
                ++count;
            }
        if (count == 0)
            return std::vector<float> ((size_t) numBands, 0.0f);

        const float mean = (float) (sum / count);
        for (auto& d : dev)
            d = std::isfinite (d) ? d - mean : 0.0f;
        return dev;
    }

    std::array<bool, numBands> boostsAllowed (const std::vector<float>& deviation, const Gains& equaliserDb,
                                              const Corrections& allowed, const std::vector<float>& carDb, double binHz,
                                              const PassBand::Band& passBand, const TargetFunction& target)
    {
        std::array<bool, numBands> ok {};
        if (deviation.size() != (size_t) numBands || carDb.size() < 4 || ! (binHz > 0.0))
            return ok;

        // The car's own deviation: the deviations are referred to the car's mean, so only
        // the equaliser's response comes out.
        const auto& centres = thirdOctaveCentres();
        std::array<float, numBands> car {};
        for (size_t i = 0; i < (size_t) numBands; ++i)
            car[i] = deviation[i] - equaliserDb[i];

        // The car's mean level the deviations are referred to, from its own band levels.
        const auto level = bandLevels (carDb, binHz, BandLevel::dbMean);
        double sum = 0.0;
        int count = 0;
        for (size_t i = 0; i < (size_t) numBands; ++i)
        {
            const float t = target ? target (centres[i]) : 0.0f;
            const float m = level[i] - t - car[i];
            if (allowed[i] == Correction::any && std::isfinite (m))
            {
                sum += (double) m;
                ++count;
            }
        }
        if (count == 0)
            return ok;
        const float meanDb = (float) (sum / count);

        const double top = std::min ((double) centres.back(), binHz * (double) (carDb.size() - 1));
        const auto grid = BoostRule::deviationGrid (carDb, binHz,
                                                    [&] (float hz) { return (target ? target (hz) : 0.0f) + meanDb; },
                                                    (double) centres.front(), top);

        for (size_t i = 0; i < (size_t) numBands; ++i)
        {
            const double hz = (double) centres[i];
            if (allowed[i] != Correction::any || ! PassBand::mayBoost (passBand, carDb, binHz, hz) || inSkirt (passBand, hz))
                continue;
            // A band is judged by the deficit within its reach: a band above the target
            // beside a null would fill the null when raised against its neighbours' cuts.
            ok[i] = ! BoostRule::inNull (grid, hz);
        }
        return ok;
    }

    float targetDbAt (float hz, const std::vector<float>& targetFreqs, const std::vector<float>& targetDb)
    {
        if (! targetDb.empty() && targetFreqs.size() == targetDb.size())
            return interpolateCurve (targetFreqs, targetDb, hz);
        if (hz <= 0.0f)
            return 0.0f;
        return -3.0f * std::log2 (std::max (hz, 2000.0f) / 2000.0f);
    }

    Gains equaliserResponseAtBands (const Gains& gains, double sampleRate)
    {
        const auto& centres = thirdOctaveCentres();
        std::array<Biquad, numBands> sections;
        for (size_t j = 0; j < (size_t) numBands; ++j)
            sections[j].setPeaking (centres[j], gains[j], equaliserBandQ, sampleRate);

        Gains response {};
        for (size_t i = 0; i < (size_t) numBands; ++i)
        {
            double sum = 0.0;
            for (const auto& section : sections)
                sum += section.magnitudeDb (centres[i], sampleRate);
            response[i] = (float) sum;
        }
        return response;
    }

    std::vector<float> carResponse (const std::vector<float>& measuredDb, const Gains& gains, double sampleRate)
    {
        auto car = measuredDb;
        const int n = (int) measuredDb.size();
        if (n < 2 || ! (sampleRate > 0.0) || std::all_of (gains.begin(), gains.end(), [] (float g) { return g == 0.0f; }))
            return car;

        const auto& centres = thirdOctaveCentres();
        std::array<Biquad, numBands> sections;
        for (size_t j = 0; j < (size_t) numBands; ++j)
            sections[j].setPeaking (centres[j], gains[j], equaliserBandQ, sampleRate);
        const auto summedDb = [&] (double hz)
        {
            double db = 0.0;
            for (const auto& section : sections)
                db += section.magnitudeDb (hz, sampleRate);
            return db;
        };

        // The sections' sum on a grid of 1/48 octave from the first bin to the last.
        constexpr int perOct = 48;
        const double binHz = sampleRate * 0.5 / (double) (n - 1);
        const int points = (int) std::ceil (std::log2 ((double) (n - 1)) * perOct) + 2;
        const double lowest = binHz;
        std::vector<double> grid ((size_t) points);
        for (int p = 0; p < points; ++p)
            grid[(size_t) p] = summedDb (lowest * std::exp2 ((double) p / perOct));

        car[0] -= (float) grid.front();
        for (int k = 1; k < n; ++k)
        {
            const double x = std::log2 ((double) k) * perOct;
            const int p = std::min ((int) x, points - 2);
            const double t = std::clamp (x - (double) p, 0.0, 1.0);
            car[(size_t) k] -= (float) (grid[(size_t) p] + t * (grid[(size_t) p + 1] - grid[(size_t) p]));
        }
        return car;
    }

    Corrections allowedCorrections (const std::vector<float>& referenceDb, double referenceBinHz,
                                    const std::vector<float>& measuredDb, double measuredBinHz,
                                    const Gains& equaliserDb)
    {
        Corrections allowed;
        allowed.fill (Correction::none);
        if (referenceDb.size() < 4 || measuredDb.size() < 4 || ! (referenceBinHz > 0.0) || ! (measuredBinHz > 0.0))
            return allowed;

        const auto reference = bandLevels (referenceDb, referenceBinHz, BandLevel::powerMean);
        const auto measured = bandLevels (measuredDb, measuredBinHz, BandLevel::dbMean);
        const float loudest = *std::max_element (reference.begin(), reference.end());

        // The car (the measured band less the equaliser) at its mean over the excited bands.
        double sum = 0.0;
        int count = 0;
        for (size_t i = 0; i < (size_t) numBands; ++i)
            if (reference[i] >= loudest - unexcitedBelowDb && std::isfinite (measured[i] - equaliserDb[i]))
            {
                sum += (double) (measured[i] - equaliserDb[i]);
                ++count;
            }
        if (count == 0)
            return allowed;
        const float carMean = (float) (sum / count);

        for (size_t i = 0; i < (size_t) numBands; ++i)
        {
            if (reference[i] < loudest - unexcitedBelowDb)
                continue;
            const float car = measured[i] - equaliserDb[i];
            allowed[i] = car < carMean - cutOnlyBelowDb ? Correction::cutOnly : Correction::any;
        }
        return allowed;
    }

    PassBand::Range excitedRange (const std::vector<float>& referenceDb, double referenceBinHz)
    {
        PassBand::Range range;
        if (referenceDb.size() < 4 || ! (referenceBinHz > 0.0))
            return range;
        const auto reference = bandLevels (referenceDb, referenceBinHz, BandLevel::powerMean);
        const float loudest = *std::max_element (reference.begin(), reference.end());
        const auto& centres = thirdOctaveCentres();
        int first = -1, last = -1;
        for (int i = 0; i < numBands; ++i)
            if (std::isfinite (reference[(size_t) i]) && reference[(size_t) i] >= loudest - unexcitedBelowDb)
            {
                if (first < 0)
                    first = i;
                last = i;
            }
        if (first < 0 || ! std::isfinite (loudest))
            return range;
        range.lowHz = std::max (20.0, (double) centres[(size_t) first] / std::exp2 (1.0 / 6.0));
        range.highHz = std::min (20000.0, (double) centres[(size_t) last] * std::exp2 (1.0 / 6.0));
        return range;
    }

    namespace
    {
        // What one measurement lets the automatic EQ do, judged on the car's own response.
        struct Judgement
        {
            Corrections allowed;
            std::vector<float> deviation;
            std::array<bool, numBands> boostable {};
        };

        // What judge reads the car's pass band off (and keepTransferReading and
        // keepAverageReading keep the reading of): the car's own response, the measurement
        // less the equaliser in effect, over the range the reference excites.
        struct CarToRead
        {
            Gains inEffect {};
            std::vector<float> carDb;
            PassBand::Range range;
        };

        CarToRead carToRead (const Gains& gains, bool equaliserOn, const std::vector<float>& measuredDb,
                             const std::vector<float>& referenceDb, double referenceBinHz, double sampleRate)
        {
            CarToRead c;
            c.inEffect = equaliserOn ? gains : Gains {};
            c.carDb = carResponse (measuredDb, c.inEffect, sampleRate);
            c.range = excitedRange (referenceDb, referenceBinHz);
            return c;
        }

        Judgement judge (const Gains& gains, bool equaliserOn, const std::vector<float>& measuredDb, double binHz,
                         const std::vector<float>& referenceDb, double referenceBinHz, double sampleRate,
                         const TargetFunction& target)
        {
            const auto toRead = carToRead (gains, equaliserOn, measuredDb, referenceDb, referenceBinHz, sampleRate);
            const auto equaliser = equaliserResponseAtBands (toRead.inEffect, sampleRate);
            const auto passBand = PassBand::read (toRead.carDb, binHz, toRead.range);
            Judgement j;
            j.allowed = allowedCorrections (referenceDb, referenceBinHz, measuredDb, binHz, equaliser);
            j.deviation = computeBandDeviations (measuredDb, binHz, target, &j.allowed, &equaliser, &passBand);
            j.boostable = boostsAllowed (j.deviation, equaliser, j.allowed, toRead.carDb, binHz, passBand, target);
            return j;
        }

        // A transfer-function result's bin spacings: its response's and its reference's.
        struct TransferBins
        {
            double binHz = 0.0, referenceBinHz = 0.0;
        };

        TransferBins transferBins (const std::vector<float>& magnitudeDb, const std::vector<float>& referenceDb,
                                   double sampleRate)
        {
            return { sampleRate * 0.5 / (double) std::max ((int) magnitudeDb.size() - 1, 1),
                     sampleRate * 0.5 / (double) std::max ((int) referenceDb.size() - 1, 1) };
        }

        // The rate of the FFT an average's spectra came from.
        double averageRate (const AnalyserAverage& average)
        {
            return average.binHz * 2.0 * (double) std::max ((int) average.measuredDb.size() - 1, 1);
        }

        // How much a band's move costs in a step's fit (against a miss of its centre's
        // step, dB squared): the step moves the bands no more than it needs to.
        constexpr float moveCost = 0.005f;

        // Applies the steps: the gains are solved together (LiveEQFit) so that the
        // equaliser's summed response at each band's centre moves by that band's step (the
        // bands beside them are free too, at a far higher cost: they move where a limit
        // needs them to), with the allowance as limits:
        // where a band may not boost, the summed response rises no higher than it stands
        // (nor above 0 dB where it stands below); the boosts summed reach at most
        // maxBoostDb (or what they reached before the step, when gains set by hand already
        // went past it: those are not lowered), exactly, on the equaliser's own sections.
        // Bands the measurement does not excite keep their gains. Solved together, bands
        // do not fight: each centre hears its neighbours' bells. True when a gain moved.
        bool applySteps (Gains& gains, const Gains& steps, const std::array<bool, numBands>& moving,
                         const std::vector<float>& deviation, const std::array<bool, numBands>& boostable,
                         const Corrections& allowed, double sampleRate)
        {
            if (std::none_of (moving.begin(), moving.end(), [] (bool m) { return m; }))
                return false;

            const auto before = gains;
            const auto& centres = thirdOctaveCentres();
            const auto sections = GraphicEqualiser::design (before, sampleRate);
            LiveEQFit::Problem problem;
            problem.start = before;
            problem.maxCutDb = gainLimitDb;
            // Gains set by hand past the limit are not lowered by a step; a sum at the limit
            // is held at it exactly (not at what the last step reached, which would creep).
            const float reached = LiveEQFit::boostPeakDb (before, sampleRate);
            problem.maxBoostDb = reached > maxBoostDb + 0.05f ? reached : maxBoostDb;
            // (The fit weighs the misses as their mean: the cost per moving band likewise.)
            problem.moveCost = moveCost / (float) std::count (moving.begin(), moving.end(), true);
            for (size_t i = 0; i < (size_t) numBands; ++i)
            {
                // The bands with a step and their neighbours move: a step stays where it is asked.
                const bool nearStep = moving[i] || (i > 0 && moving[i - 1]) || (i + 1 < (size_t) numBands && moving[i + 1]);
                problem.free[i] = allowed[i] != Correction::none && nearStep;
                problem.highestDb[i] = boostable[i] ? maxBoostDb : std::clamp (before[i], 0.0f, maxBoostDb);
                if (allowed[i] == Correction::none || (double) centres[i] >= 0.45 * sampleRate)
                    continue;
                const auto now = (float) GraphicEqualiser::responseDb (sections, (double) centres[i], sampleRate);
                LiveEQFit::Point pt;
                pt.hz = (double) centres[i];
                pt.wantedDb = now + steps[i];
                pt.weight = moving[i] ? 1.0f : 0.0f;
                const float dev = i < deviation.size() && std::isfinite (deviation[i]) ? deviation[i] : 0.0f;

                (void) dev;
                // A band without a step of its own moves only where the limits need it to.
                problem.moveScale[i] = moving[i] ? 1.0f : 50.0f;
                // A band with a step of its own moves only the way it asks: solved exactly,
                // a plateau of steps would otherwise ring (a band cut between boosted
                // neighbours that make up for it).
                if (moving[i] && steps[i] > 0.0f)
                    problem.lowDb[i] = before[i];
                else if (moving[i] && steps[i] < 0.0f)
                    problem.highDb[i] = before[i];
                if (! boostable[i])
                    pt.ceilingDb = std::min (pt.ceilingDb, std::max (now, 0.0f));
                problem.points.push_back (pt);
            }
            // A step runs on the message thread: a few milliseconds as a rule, bounded by its
            // evaluations, so that a step is the same on every machine and under any load.
            // An evaluation with n free bands costs about n^2 / 400 + n / 100 ms (the fit's
            // quadratic programme grows with their square): each of the fit's four rounds
            // gets what 10 ms allow, at least three. The bound of processor time is only for
            // a machine many times slower.
            const double bands = (double) std::count (problem.free.begin(), problem.free.end(), true);
            const double evaluationMs = bands * bands / 400.0 + bands / 100.0;
            problem.maxEvaluations = 4 * std::clamp ((int) (10.0 / std::max (evaluationMs, 0.01)), 3, 100);
            problem.maxSeconds = 0.5;
            const auto fit = LiveEQFit::solve (problem, sampleRate);
            for (size_t i = 0; i < (size_t) numBands; ++i)
            {
                // Changes too small to hear are not made (they would only keep the loop busy;
                // the engine runs a band under 0.05 dB as none)...
                if (std::abs (fit.gains[i] - before[i]) >= 0.05f)
                    gains[i] = std::clamp (fit.gains[i], -gainLimitDb, gainLimitDb);
            }
            // ... unless the limit holds only with them.
            if (LiveEQFit::boostPeakDb (gains, sampleRate) > problem.maxBoostDb)
                gains = fit.gains;
            return gains != before;
        }
    }

    bool autoEqTransferStep (Gains& gains, const std::vector<float>& magnitudeDb, const std::vector<float>& coherence,
                             const std::vector<float>& referenceDb, double sampleRate, const TargetFunction& target,
                             bool equaliserOn)
    {
        const int n = (int) magnitudeDb.size();
        if (n < 4)
            return false;

        const auto [binHz, referenceBinHz] = transferBins (magnitudeDb, referenceDb, sampleRate);
        const auto judged = judge (gains, equaliserOn, magnitudeDb, binHz, referenceDb, referenceBinHz, sampleRate, target);
        const auto& allowed = judged.allowed;
        const auto& dev = judged.deviation;
        const auto& boostable = judged.boostable;
        const auto& centres = thirdOctaveCentres();

        Gains steps {};
        std::array<bool, numBands> moving {};
        for (int i = 0; i < numBands; ++i)
        {
            if (std::abs (dev[(size_t) i]) < deadBandDb)
                continue;

            const auto w = bandWindow (centres[(size_t) i], binHz, n);
            double sum = 0.0;
            int count = 0;
            for (int k = w.lo; k <= w.hi && k < (int) coherence.size(); ++k, ++count)
                sum += (double) coherence[(size_t) k];
            const float coh = count > 0 ? (float) (sum / count) : 0.0f;

            const float weight = std::clamp ((coh - 0.3f) / 0.4f, 0.0f, 1.0f);
            steps[(size_t) i] = allowedStep (correctionFor (dev[(size_t) i]), allowed[(size_t) i], boostable[(size_t) i]) * weight;
            moving[(size_t) i] = steps[(size_t) i] != 0.0f;
        }

        return applySteps (gains, steps, moving, dev, boostable, allowed, sampleRate);
    }

    bool autoEqAnalyserStep (Gains& gains, std::deque<std::vector<float>>& micFrames,
                             std::deque<std::vector<float>>& originFrames, const std::vector<float>& mic,
                             const std::vector<float>& origin, double binHz, const TargetFunction& target,
                             bool equaliserOn)
    {
        AnalyserAverage average;
        if (! averageAnalyserFrames (micFrames, originFrames, mic, origin, binHz, average))
            return false;
        return autoEqAverageStep (gains, average, target, equaliserOn);
    }

    bool averageAnalyserFrames (std::deque<std::vector<float>>& micFrames, std::deque<std::vector<float>>& originFrames,
                                const std::vector<float>& mic, const std::vector<float>& origin, double binHz,
                                AnalyserAverage& average)
    {
        micFrames.push_back (mic);
        originFrames.push_back (origin);
        while (micFrames.size() > (size_t) framesPerStep)
            micFrames.pop_front();
        while (originFrames.size() > (size_t) framesPerStep)
            originFrames.pop_front();

        if (micFrames.size() < (size_t) framesPerStep)
            return false;

        const size_t n = mic.size();
        std::vector<double> avgMic (n, 0.0), avgOrigin (n, 0.0);
        for (const auto& f : micFrames)
            for (size_t k = 0; k < std::min (f.size(), n); ++k)
                avgMic[k] += (double) f[k];
        for (const auto& f : originFrames)
            for (size_t k = 0; k < std::min (f.size(), n); ++k)
                avgOrigin[k] += (double) f[k];

        double highest = -1.0e30;
        for (size_t k = 0; k < n; ++k)
        {
            avgMic[k] /= (double) framesPerStep;
            avgOrigin[k] /= (double) framesPerStep;
            highest = std::max (highest, avgOrigin[k]);
        }

        average.measuredDb.resize (n);
        average.referenceDb.resize (n);
        for (size_t k = 0; k < n; ++k)
        {
            average.measuredDb[k] = (float) (avgMic[k] - avgOrigin[k]);
            average.referenceDb[k] = (float) avgOrigin[k];
        }
        average.binHz = binHz;
        average.excited = n > 0 && highest > -80.0;

        micFrames.clear();
        originFrames.clear();
        return true;
    }

    bool autoEqAverageStep (Gains& gains, const AnalyserAverage& average, const TargetFunction& target, bool equaliserOn)
    {
        if (! average.excited)
            return false;

        const double sampleRate = averageRate (average);
        const auto judged = judge (gains, equaliserOn, average.measuredDb, average.binHz, average.referenceDb, average.binHz,
                                   sampleRate, target);
        Gains steps {};
        std::array<bool, numBands> moving {};
        for (size_t i = 0; i < (size_t) numBands; ++i)
            if (std::abs (judged.deviation[i]) >= deadBandDb)
            {
                steps[i] = allowedStep (correctionFor (judged.deviation[i]), judged.allowed[i], judged.boostable[i]);
                moving[i] = steps[i] != 0.0f;
            }
        return applySteps (gains, steps, moving, judged.deviation, judged.boostable, judged.allowed, sampleRate);
    }

    void keepTransferReading (const Gains& gains, const std::vector<float>& magnitudeDb,
                              const std::vector<float>& referenceDb, double sampleRate, bool equaliserOn)
    {
        if (magnitudeDb.size() < 4)
            return;
        const auto bins = transferBins (magnitudeDb, referenceDb, sampleRate);
        const auto toRead = carToRead (gains, equaliserOn, magnitudeDb, referenceDb, bins.referenceBinHz, sampleRate);
        PassBand::keepPassing (toRead.carDb, bins.binHz, toRead.range);
    }

    void keepAverageReading (const Gains& gains, const AnalyserAverage& average, bool equaliserOn)
    {
        if (! average.excited)
            return;
        const auto toRead = carToRead (gains, equaliserOn, average.measuredDb, average.referenceDb, average.binHz,
                                       averageRate (average));
        PassBand::keepPassing (toRead.carDb, average.binHz, toRead.range);
    }

    float transferMatchedLevelDb (const Gains& gains, const std::vector<float>& magnitudeDb,
                                  const std::vector<float>& referenceDb, double sampleRate, const TargetFunction& target,
                                  bool equaliserOn)
    {
        const int n = (int) magnitudeDb.size();
        if (n < 4 || ! (sampleRate > 0.0))
            return std::nanf ("");

        const auto [binHz, referenceBinHz] = transferBins (magnitudeDb, referenceDb, sampleRate);
        const auto judged = judge (gains, equaliserOn, magnitudeDb, binHz, referenceDb, referenceBinHz, sampleRate, target);

        // Each band's deviation is its level less the target less the matched level: the
        // level read back from the bands the step may correct.
        const auto level = bandLevels (magnitudeDb, binHz, BandLevel::dbMean);
        const auto& centres = thirdOctaveCentres();
        double sum = 0.0;
        int count = 0;
        for (size_t i = 0; i < (size_t) numBands; ++i)
        {
            const float matched = level[i] - (target ? target (centres[i]) : 0.0f) - judged.deviation[i];
            if (judged.allowed[i] == Correction::any && std::isfinite (matched))
            {
                sum += (double) matched;
                ++count;
            }
        }
        return count > 0 ? (float) (sum / count) : std::nanf ("");
    }
}
