#include "engine/stores/MicCalibration.h"
#include "engine/analysis/TimeAlignment.h"
#include "tests/engine/SettingsSandbox.h"

#include <gtest/gtest.h>

#include <array>
#include <complex>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <utility>

namespace
{
    constexpr double fs = 48000.0;
    constexpr double pi = 3.14159265358979323846;

    // The played sweep as a continuous function of time in samples, evaluated between
    // samples: a band-limited fractional delay of the sweep itself (the sweep is below
    // 20 kHz everywhere, so sampling it late by a fraction is an exact delay).
    double sweepAt (const LogSweep& s, double x)
    {
        const int n = (int) s.sweep.size();
        if (x < 0.0 || x > n - 1)
            return 0.0;
        const double L = s.durationSec / std::log (s.endHz / s.startHz);
        const int fade = std::min ((int) (0.005 * s.sampleRate), n / 8);
        const double k = x - (n - fade);
        const double gain = k < 0.0 ? 1.0 : 0.5 * (1.0 + std::cos (pi * (k + 1.0) / fade));
        return std::sin (2.0 * pi * s.startHz * L * (std::exp (x / (s.sampleRate * L)) - 1.0)) * gain;
    }

    // A recording of `length` samples: the sweep arriving `delay` samples (fractional
    // allowed) after the recording starts, scaled by gain, plus white noise `snrDb` below
    // the sweep's RMS (no noise for snrDb <= 0).
    std::vector<float> recordingOf (const LogSweep& s, double delay, std::size_t length, double gain = 1.0,
                                    double snrDb = 0.0, unsigned seed = 1)
    {
        std::vector<float> r (length, 0.0f);
        for (std::size_t i = 0; i < length; ++i)
            r[i] = (float) (gain * sweepAt (s, (double) i - delay));

        if (snrDb > 0.0)
        {
            std::mt19937 rng (seed);
            std::normal_distribution<double> normal (0.0, std::abs (gain) * std::sqrt (0.5) * std::pow (10.0, -snrDb / 20.0));
            for (auto& v : r)
                v += (float) normal (rng);
        }
        return r;
    }

    // Transposed direct form II biquad, double precision.
    struct Section
    {
        double b0, b1, b2, a1, a2, s1 = 0, s2 = 0;
        double process (double x)
        {
            const double y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };

    // RBJ cookbook low-pass.
    Section lowPass (double f, double q)
    {
        const double w = 2.0 * pi * f / fs, alpha = std::sin (w) / (2.0 * q), c = std::cos (w), a0 = 1.0 + alpha;
        return { (1.0 - c) / 2.0 / a0, (1.0 - c) / a0, (1.0 - c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0 };
    }

    void ensureNoMicCalibration()
    {
        (void) testsupport::sandboxSettingsFile();
        if (MicCalibration::getInstance().isLoaded())
            MicCalibration::getInstance().clear();
    }

    std::size_t binOf (double hz, const TimeAlignment& a)
    {
        return (std::size_t) std::lround (hz / (a.sampleRate / 2.0 / (double) (a.rawMagDb.size() - 1)));
    }
}

TEST (TimeAlignment, DefaultRunGivesTheDocumentedSizes)
{
    ensureNoMicCalibration();
    const auto sweep = makeBandSweep (fs, 1000, 20.0, 20000.0);
    const auto a = analyseTimeAlignment (recordingOf (sweep, 300.0, 72000), sweep, 0.0);

    ASSERT_TRUE (a.valid);
    EXPECT_EQ (a.ir.size(), 12240u); // 240 before the peak, 12000 after
    EXPECT_EQ (a.rawMagDb.size(), 65537u); // N = 131072
    EXPECT_EQ (a.rawPhaseDeg.size(), 65537u);
    EXPECT_DOUBLE_EQ (a.sampleRate, fs);
    EXPECT_NEAR (a.peakOffsetMs, 5.0f, 0.01f);
    EXPECT_FLOAT_EQ (*std::max_element (a.ir.begin(), a.ir.end()), 1.0f);
    EXPECT_FLOAT_EQ (a.ir[240], 1.0f);
    EXPECT_TRUE (a.polarityPositive);
    // A pure delay: the excess phase is a straight line through 0 degrees.
    EXPECT_GT (a.polarityConfidence, 0.99f);
    EXPECT_GT (a.snrDb, 60.0f); // noise-free: only the faint tail of the band limits
}

struct ArrivalCase
{
    const char* name;
    double delaySamples;
    double gain;
    double latencyMs;
    double snrDb;
    int durationMs;
};

TEST (TimeAlignment, ArrivalDelayAndPolarityOfKnownRecordings)
{
    ensureNoMicCalibration();
    // The parabolic interpolation is biased by up to about 0.12 sample between samples;
    // 0.15 sample allowed, with noise 30 dB below the sweep.
    const ArrivalCase cases[] = {
        { "fractional delay, noisy", 100.37, 1.0, 0.0, 30.0, 1000 },
        { "latency subtracted", 100.37, 1.0, 1.5, 30.0, 1000 },
        { "inverted", 250.5, -0.3, 0.0, 30.0, 1000 },
        { "half-second sweep", 480.25, 0.5, 0.0, 30.0, 500 },
        { "four-second sweep, late", 190000.8, 1.0, 5.0, 30.0, 4000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto sweep = makeLogSweep (fs, c.durationMs, 20.0, 20000.0);
        const auto length = (std::size_t) (sweep.sweep.size() + 24000 + (std::size_t) c.delaySamples);
        const auto a = analyseTimeAlignment (recordingOf (sweep, c.delaySamples, length, c.gain, c.snrDb), sweep, c.latencyMs);

        ASSERT_TRUE (a.valid);
        const double arrivalMs = c.delaySamples * 1000.0 / fs;
        EXPECT_NEAR (a.arrivalMs, arrivalMs, 0.15 * 1000.0 / fs);
        EXPECT_NEAR (a.delayMs, arrivalMs - c.latencyMs, 0.15 * 1000.0 / fs);
        EXPECT_EQ (a.polarityPositive, c.gain > 0.0);
        EXPECT_GT (a.polarityConfidence, 0.5f);
        // The noise spreads over the ir: its level sits well above 30 dB below the peak.
        EXPECT_GT (a.snrDb, 30.0f);
    }
}

namespace
{
    // Filters designed with scipy.signal (butter, output='sos'; a Linkwitz-Riley filter
    // is a second-order Butterworth section twice): b0 b1 b2 a1 a2 per section.
    struct DesignedFilter
    {
        const char* name;
        int sampleRate;
        std::vector<std::array<double, 5>> sections;
    };

    const std::vector<DesignedFilter>& designedFilters()
    {
        static const std::vector<DesignedFilter> filters {
        { "LR24 high-pass 2.5 kHz", 48000, { { 0.79318128399518995, -1.5863625679903799, 0.79318128399518995, -1.5431211312373858, 0.62960400474337397 }, { 0.79318128399518995, -1.5863625679903799, 0.79318128399518995, -1.5431211312373858, 0.62960400474337397 } } },
        { "LR24 high-pass 3.5 kHz", 48000, { { 0.72248314092424892, -1.4449662818484978, 0.72248314092424892, -1.3664078166641995, 0.52352474703279639 }, { 0.72248314092424892, -1.4449662818484978, 0.72248314092424892, -1.3664078166641995, 0.52352474703279639 } } },
        { "Butterworth 4 high-pass 3 kHz", 48000, { { 0.59630236535230119, -1.1926047307046024, 0.59630236535230119, -1.3651172372392975, 0.47759225007251715 }, { 1, -2, 1, -1.6117270964574348, 0.74452083820543435 } } },
        { "LR24 band-pass 60-400 Hz", 48000, { { 0.99446178895819481, -1.9889235779163896, 0.99446178895819481, -1.9888929058996532, 0.98895424993312664 }, { 0.99446178895819481, -1.9889235779163896, 0.99446178895819481, -1.9888929058996532, 0.98895424993312664 }, { 0.00066077909823037718, 0.0013215581964607544, 0.00066077909823037718, -1.9259839697318861, 0.92862708612480771 }, { 0.00066077909823037718, 0.0013215581964607544, 0.00066077909823037718, -1.9259839697318861, 0.92862708612480771 } } },
        { "Butterworth 2 band-pass 300 Hz-3 kHz", 48000, { { 0.97261389849984381, -1.9452277969996876, 0.97261389849984381, -1.9444776577670935, 0.94597793623228132 }, { 0.029954582208092471, 0.059909164416184942, 0.029954582208092471, -1.454243586251585, 0.57406191508395488 } } },
        { "LR24 low-pass 80 Hz", 48000, { { 2.7213807988318876e-05, 5.4427615976637751e-05, 2.7213807988318876e-05, -1.9851906578962617, 0.98529951312821495 }, { 2.7213807988318876e-05, 5.4427615976637751e-05, 2.7213807988318876e-05, -1.9851906578962617, 0.98529951312821495 } } },
        { "Butterworth 4 low-pass 80 Hz", 48000, { { 7.4142664153918575e-10, 1.4828532830783715e-09, 7.4142664153918575e-10, -1.9807274601092266, 0.98083607060779454 }, { 1, 2, 1, -1.991908009819602, 0.99201723338841941 } } },
        { "LR24 high-pass 2.5 kHz", 44100, { { 0.77702378520401205, -1.5540475704080241, 0.77702378520401205, -1.5036953412992213, 0.6043997995168271 }, { 0.77702378520401205, -1.5540475704080241, 0.77702378520401205, -1.5036953412992213, 0.6043997995168271 } } },
        { "LR24 high-pass 3.5 kHz", 44100, { { 0.70178387863027325, -1.4035677572605465, 0.70178387863027325, -1.3125645041987875, 0.49457101032230577 }, { 0.70178387863027325, -1.4035677572605465, 0.70178387863027325, -1.3125645041987875, 0.49457101032230577 } } },
        { "Butterworth 4 high-pass 3 kHz", 44100, { { 0.56919548279513843, -1.1383909655902769, 0.56919548279513843, -1.3160525401131664, 0.44615578450534249 }, { 1, -2, 1, -1.5708756060309208, 0.72617032767142187 } } },
        { "LR24 band-pass 60-400 Hz", 44100, { { 0.99397349382071476, -1.9879469876414295, 0.99397349382071476, -1.9879106685349313, 0.98798330674792789 }, { 0.99397349382071476, -1.9879469876414295, 0.99397349382071476, -1.9879106685349313, 0.98798330674792789 }, { 0.00078032628226052682, 0.0015606525645210536, 0.00078032628226052682, -1.9194445715217703, 0.92256587665081236 }, { 0.00078032628226052682, 0.0015606525645210536, 0.00078032628226052682, -1.9194445715217703, 0.92256587665081236 } } },
        { "Butterworth 2 band-pass 300 Hz-3 kHz", 44100, { { 0.97022837669832973, -1.9404567533966595, 0.97022837669832973, -1.9395702073516705, 0.94134329944164863 }, { 0.034786037441738291, 0.069572074883476581, 0.034786037441738291, -1.4075053439151428, 0.54664949368209603 } } },
        { "LR24 low-pass 80 Hz", 44100, { { 3.2218972169554699e-05, 6.4437944339109399e-05, 3.2218972169554699e-05, -1.9838810416608388, 0.98400991754951705 }, { 3.2218972169554699e-05, 6.4437944339109399e-05, 3.2218972169554699e-05, -1.9838810416608388, 0.98400991754951705 } } },
        { "Butterworth 4 low-pass 80 Hz", 44100, { { 1.0393365638487759e-09, 2.0786731276975518e-09, 1.0393365638487759e-09, -1.9790304705477784, 0.97915903133608018 }, { 1, 2, 1, -1.9911850191222824, 0.99131436948829388 } } },
        };
        return filters;
    }

    std::vector<float> filtered (const std::vector<float>& x, const DesignedFilter& filter, double gain)
    {
        std::vector<Section> sections;
        for (const auto& c : filter.sections)
            sections.push_back ({ c[0], c[1], c[2], c[3], c[4] });
        std::vector<float> y (x.size());
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            double v = x[i];
            for (auto& s : sections)
                v = s.process (v);
            y[i] = (float) (gain * v);
        }
        return y;
    }
}

TEST (TimeAlignment, PolarityRuleReadsTheWiringOfExactCrossoverResponses)
{
    // The rule itself, on the exact frequency responses of the filters (no sweep, no
    // window): tweeters behind steep high-passes, mids and woofers behind band-passes,
    // subwoofers behind low-passes, each wired both ways, at integer and fractional
    // delays. The line through the excess phase starts at 0 or 180 degrees within half a
    // degree, as the filters' own minimum phase says it must.
    constexpr std::size_t bins = 65537;
    for (const auto& filter : designedFilters())
    {
        // Fractional delays at 48 kHz, integer ones at 44.1 kHz.
        for (double delay : { filter.sampleRate == 48000 ? 517.37 : 300.0 })
        {
            for (double gain : { 1.0, -1.0 })
            {
                SCOPED_TRACE (std::string (filter.name) + " at " + std::to_string (filter.sampleRate) + " Hz, delay "
                              + std::to_string (delay) + (gain > 0 ? ", positive" : ", inverted"));
                std::vector<float> magnitudeDb (bins), phaseDeg (bins);
                for (std::size_t k = 0; k < bins; ++k)
                {
                    const double w = pi * (double) k / (double) (bins - 1);
                    const std::complex<double> z1 = std::polar (1.0, -w), z2 = z1 * z1;
                    std::complex<double> h = gain * std::polar (1.0, -w * delay);
                    for (const auto& c : filter.sections)
                        h *= (c[0] + c[1] * z1 + c[2] * z2) / (1.0 + c[3] * z1 + c[4] * z2);
                    magnitudeDb[k] = (float) (20.0 * std::log10 (std::abs (h) + 1e-30));
                    phaseDeg[k] = (float) (std::arg (h) * 180.0 / pi);
                }

                const auto j = judgePolarity (magnitudeDb, phaseDeg, filter.sampleRate, 20.0, 18000.0);
                EXPECT_TRUE (j.judged);
                EXPECT_EQ (j.positive, gain > 0.0);
                EXPECT_GT (j.fit, 0.99f);
                EXPECT_NEAR (std::abs (j.interceptDeg), gain > 0.0 ? 0.0 : 180.0, 0.5);
            }
        }
    }
}

TEST (TimeAlignment, PolarityOfDriversBehindMinimumPhaseCrossoversComesFromTheExcessPhase)
{
    ensureNoMicCalibration();
    // The same drivers measured with the time-alignment screen's sweep (1 s, faded in from
    // 10 Hz). The largest impulse sample of several of these is negative for a correctly
    // wired driver.
    //
    // The line's value at 0 Hz lies within half a degree of 0 or 180 behind every high-
    // and band-pass. A subwoofer's pass band reaches down to the sweep's own band edge
    // at 20 Hz, whose ringing the analysis window cannot hold whole: a few degrees there.
    const auto withinOf = [] (const std::string& name)
    {
        return name.find ("low-pass") != std::string::npos ? 6.0 : 0.5;
    };

    for (const auto& filter : designedFilters())
    {
        const auto sweep = makeBandSweep (filter.sampleRate, 1000, 20.0, 20000.0);
        // Integer delays at 48 kHz, fractional ones at 44.1 kHz.
        const double delay = filter.sampleRate == 48000 ? 300.0 : 517.37;
        const auto direct = recordingOf (sweep, delay, sweep.sweep.size() + 24000);
        for (double gain : { 1.0, -1.0 })
        {
            SCOPED_TRACE (std::string (filter.name) + " at " + std::to_string (filter.sampleRate) + " Hz, delay "
                          + std::to_string (delay) + (gain > 0 ? ", positive" : ", inverted"));
            const auto a = analyseTimeAlignment (filtered (direct, filter, gain), sweep, 0.0);
            ASSERT_TRUE (a.valid);
            EXPECT_NEAR (a.arrivalMs, delay * 1000.0 / filter.sampleRate, 15.0); // the filter's own lag
            EXPECT_EQ (a.polarityPositive, gain > 0.0);
            EXPECT_GT (a.polarityConfidence, 0.99f);

            // The line through the excess phase at 0 Hz: 0 or 180 degrees.
            const auto j = judgePolarity (a.rawMagDb, a.rawPhaseDeg, a.sampleRate, 20.0, 18000.0);
            EXPECT_TRUE (j.judged);
            EXPECT_NEAR (std::abs (j.interceptDeg), gain > 0.0 ? 0.0 : 180.0, withinOf (filter.name));
        }
    }
}

TEST (TimeAlignment, MagnitudeAndPhaseOfAPureDelayAreFlatDownToTheBandEdge)
{
    ensureNoMicCalibration();
    // The sweep's bottom edge rings for tens of milliseconds on both sides of the peak; an
    // analysis window that starts a few milliseconds before the peak cut that ringing off
    // and bent 20-60 Hz by up to 2.3 dB and 6 degrees for a straight wire.
    struct Case { int ms; double fromHz; double withinDb; double withinDeg; };
    const Case cases[] = { { 1000, 22.0, 0.7, 5.0 }, { 1000, 40.0, 0.15, 1.0 }, { 4000, 20.0, 0.25, 2.0 }, { 4000, 40.0, 0.05, 0.5 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.ms) + " ms sweep from " + std::to_string (c.fromHz) + " Hz");
        const auto sweep = makeBandSweep (fs, c.ms, 20.0, 20000.0);
        const auto a = analyseTimeAlignment (recordingOf (sweep, 300.0, sweep.sweep.size() + 24000), sweep, 0.0);
        ASSERT_TRUE (a.valid);
        const double binHz = fs / 2.0 / (double) (a.rawMagDb.size() - 1);
        for (auto k = (std::size_t) std::ceil (c.fromHz / binHz); (double) k * binHz <= 18000.0; ++k)
        {
            ASSERT_NEAR (a.rawMagDb[k], 0.0, c.withinDb) << (double) k * binHz << " Hz";
            ASSERT_NEAR (a.rawPhaseDeg[k], 0.0, c.withinDeg) << (double) k * binHz << " Hz";
        }
    }
}

namespace
{
    // What a straight wire records of the sweep as played: its own samples (fades
    // included), `delay` samples late, with `tail` samples after it.
    std::vector<float> wireRecording (const LogSweep& s, std::size_t delay, std::size_t tail, float gain = 1.0f)
    {
        std::vector<float> r (delay + s.sweep.size() + tail, 0.0f);
        for (std::size_t i = 0; i < s.sweep.size(); ++i)
            r[delay + i] = gain * s.sweep[i];
        return r;
    }

    // The largest deviation from 0 dB of a over lowHz..highHz (bin by bin, no smoothing),
    // and where.
    std::pair<double, double> worstDeviation (const TimeAlignment& a, double lowHz, double highHz)
    {
        const double binHz = a.sampleRate / 2.0 / (double) (a.rawMagDb.size() - 1);
        std::pair<double, double> worst { 0.0, 0.0 };
        for (auto k = (std::size_t) std::ceil (lowHz / binHz); (double) k * binHz <= highHz; ++k)
            if (std::abs (a.rawMagDb[k]) > std::abs (worst.first))
                worst = { a.rawMagDb[k], (double) k * binHz };
        return worst;
    }
}

TEST (TimeAlignment, TheScreensSweepReadsAStraightWireFlatFrom20HzTo20kHz)
{
    ensureNoMicCalibration();
    // The sweep as the time-alignment screen plays it, recorded by a straight wire:
    // unsmoothed, every bin from 20 Hz to 20 kHz within 0.3 dB, the phase within a few
    // degrees. The band sweep read -3.9 dB at 20 Hz and +0.56 dB at 46 Hz with 0.5 s,
    // -1.6 dB at 20 Hz and +0.45 dB at 28 Hz with 1 s, +0.50 dB at 24 Hz with 2 s, and
    // -5 to -64 dB at 19.5-20 kHz: its fade-in ends at 20 Hz, its fade-out at 20 kHz, and
    // its zero-phase low edge rang through the start of the analysis window.
    // At 44.1 kHz the sweep ends at 0.47 of the rate, 20.7 kHz.
    struct Case { int ms; double rate; double withinDb; double withinDeg; };
    const Case cases[] = { { 500, fs, 0.3, 2.0 }, { 1000, fs, 0.3, 2.0 }, { 2000, fs, 0.3, 2.0 }, { 4000, fs, 0.3, 2.0 },
                           { 1000, 44100.0, 0.3, 2.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.ms) + " ms sweep at " + std::to_string (c.rate) + " Hz");
        const auto sweep = makeResponseSweep (c.rate, c.ms, 20.0, 20000.0);
        EXPECT_DOUBLE_EQ (sweep.fadeInEndHz, 20.0);
        EXPECT_GT (sweep.endHz, 20000.0);

        for (const float gain : { 1.0f, 0.05f })
        {
            const auto a = analyseTimeAlignment (wireRecording (sweep, 300, 24000, gain), sweep, 0.0);
            ASSERT_TRUE (a.valid);
            EXPECT_NEAR (a.arrivalMs, 300.0 * 1000.0 / c.rate, 0.001);
            EXPECT_TRUE (a.polarityPositive);
            EXPECT_GT (a.polarityConfidence, 0.99f);
            // The level as recorded: the sweep at full scale reads 0 dB.
            EXPECT_NEAR (a.levelDb, 20.0 * std::log10 (gain), 0.05);

            const auto low = worstDeviation (a, 20.0, 60.0);
            const auto all = worstDeviation (a, 20.0, 20000.0);
            std::printf ("[%d ms at %.0f Hz, gain %.2f] 20-60 Hz worst %+.3f dB at %.1f Hz; 20 Hz-20 kHz worst %+.3f dB at %.1f Hz\n",
                         c.ms, c.rate, gain, low.first, low.second, all.first, all.second);
            EXPECT_LE (std::abs (all.first), c.withinDb) << all.second << " Hz";

            const double binHz = c.rate / 2.0 / (double) (a.rawPhaseDeg.size() - 1);
            for (auto k = (std::size_t) std::ceil (20.0 / binHz); (double) k * binHz <= 20000.0; ++k)
                ASSERT_NEAR (a.rawPhaseDeg[k], 0.0, c.withinDeg) << (double) k * binHz << " Hz";
        }
    }
}

TEST (TimeAlignment, TheScreensSweepReadsDriversBehindFiltersAtTheirExactResponse)
{
    ensureNoMicCalibration();
    // The sweep as the screen plays it, through the scipy-designed filters: the level as
    // recorded (rawMagDb + levelDb) follows the filter's own response, evaluated from its
    // coefficients, within 0.3 dB wherever that stands within 30 dB of its maximum, from
    // 20 Hz up. The band sweep read a subwoofer behind an 80 Hz low-pass 1.6 dB low at
    // 20 Hz with 1 s.
    for (const auto& filter : designedFilters())
    {
        const double rate = filter.sampleRate;
        const auto sweep = makeResponseSweep (rate, 1000, 20.0, 20000.0);
        SCOPED_TRACE (std::string (filter.name) + " at " + std::to_string (filter.sampleRate) + " Hz");
        const auto a = analyseTimeAlignment (filtered (wireRecording (sweep, 300, 24000), filter, 0.5), sweep, 0.0);
        ASSERT_TRUE (a.valid);

        const auto exactDb = [&] (double hz)
        {
            const std::complex<double> z = std::polar (1.0, 2.0 * pi * hz / rate), zi = 1.0 / z;
            std::complex<double> h = 0.5;
            for (const auto& c : filter.sections)
                h *= (c[0] + c[1] * zi + c[2] * zi * zi) / (1.0 + c[3] * zi + c[4] * zi * zi);
            return 20.0 * std::log10 (std::abs (h));
        };
        const double binHz = rate / 2.0 / (double) (a.rawMagDb.size() - 1);
        double top = -1000.0;
        for (auto k = (std::size_t) std::ceil (20.0 / binHz); (double) k * binHz <= 20000.0; k += 8)
            top = std::max (top, exactDb ((double) k * binHz));
        double worst = 0.0, worstHz = 0.0;
        for (auto k = (std::size_t) std::ceil (20.0 / binHz); (double) k * binHz <= 20000.0; ++k)
        {
            const double hz = (double) k * binHz;
            const double expected = exactDb (hz);
            if (expected < top - 30.0)
                continue;
            const double off = (double) a.rawMagDb[k] + (double) a.levelDb - expected;
            if (std::abs (off) > std::abs (worst))
            {
                worst = off;
                worstHz = hz;
            }
        }
        std::printf ("[%s at %d Hz] worst %+.3f dB at %.1f Hz\n", filter.name, filter.sampleRate, worst, worstHz);
        EXPECT_LE (std::abs (worst), 0.3) << worstHz << " Hz";
    }
}

TEST (TimeAlignment, PolarityIsNotJudgedWhereTheExcessPhaseIsNoStraightLine)
{
    ensureNoMicCalibration();
    const auto sweep = makeLogSweep (fs, 1000, 20.0, 20000.0);
    const auto length = sweep.sweep.size() + 24000;

    // A weak opposite reflection 0.5 ms after the direct sound leaves the response
    // minimum-phase: the direct sound's polarity is still read.
    {
        auto r = recordingOf (sweep, 1000.0, length);
        const auto reflection = recordingOf (sweep, 1024.0, length, -0.8);
        for (std::size_t i = 0; i < r.size(); ++i)
            r[i] += reflection[i];
        const auto a = analyseTimeAlignment (r, sweep, 0.0);
        ASSERT_TRUE (a.valid);
        EXPECT_TRUE (a.polarityPositive);
        EXPECT_GT (a.polarityConfidence, polarityJudgedAbove);
    }

    struct Case { const char* name; double reflectionGain; double reflectionDelay; double snrDb; double q; };
    const Case cases[] = {
        // A reflection louder than the direct sound (a driver aimed away from the seat).
        { "reflection louder than the direct sound", -1.6, 96.0, 0.0, 0.0 },
        // A band narrower than half an octave.
        { "narrow band", 0.0, 0.0, 0.0, 8.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto r = recordingOf (sweep, 1000.0, length, 1.0, c.snrDb);
        if (c.reflectionGain != 0.0)
        {
            const auto reflection = recordingOf (sweep, 1000.0 + c.reflectionDelay, length, c.reflectionGain);
            for (std::size_t i = 0; i < r.size(); ++i)
                r[i] += reflection[i];
        }
        if (c.q > 0.0)
        {
            // RBJ band-pass (constant 0 dB peak) at 1 kHz.
            const double w = 2.0 * pi * 1000.0 / fs, alpha = std::sin (w) / (2.0 * c.q), a0 = 1.0 + alpha;
            Section bp { alpha / a0, 0.0, -alpha / a0, -2.0 * std::cos (w) / a0, (1.0 - alpha) / a0 };
            for (auto& v : r)
                v = (float) bp.process (v);
        }
        const auto a = analyseTimeAlignment (r, sweep, 0.0);
        ASSERT_TRUE (a.valid);
        EXPECT_EQ (a.polarityConfidence, 0.0f);
        EXPECT_LE (a.polarityConfidence, polarityJudgedAbove);
    }

    // Curves of the wrong size, or nothing to fit.
    EXPECT_FALSE (judgePolarity ({}, {}, fs, 20.0, 20000.0).judged);
    EXPECT_FALSE (judgePolarity (std::vector<float> (100, 0.0f), std::vector<float> (99, 0.0f), fs, 20.0, 20000.0).judged);
    EXPECT_FALSE (judgePolarity (std::vector<float> (100, 0.0f), std::vector<float> (100, 0.0f), fs, 500.0, 400.0).judged);
}

TEST (TimeAlignment, NoSignalOrTooShortRecordingIsNotValid)
{
    ensureNoMicCalibration();
    const auto sweep = makeLogSweep (fs, 500, 20.0, 20000.0);

    EXPECT_FALSE (analyseTimeAlignment (std::vector<float> (48000, 0.0f), sweep, 0.0).valid);
    EXPECT_FALSE (analyseTimeAlignment (std::vector<float> (sweep.sweep.size() - 1, 0.5f), sweep, 0.0).valid);
    EXPECT_FALSE (analyseTimeAlignment ({}, sweep, 0.0).valid);

    // One sample that is not a finite number, at the start or at the very end.
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity() })
    {
        for (const std::size_t at : { (std::size_t) 100, (std::size_t) 47999 })
        {
            auto damaged = recordingOf (sweep, 10.0, 48000);
            ASSERT_EQ (damaged.size(), 48000u);
            damaged[at] = bad;
            EXPECT_FALSE (analyseTimeAlignment (damaged, sweep, 0.0).valid) << bad << " at " << at;
        }
    }

    EXPECT_FALSE (analyseTimeAlignment (recordingOf (sweep, 10.0, 48000), LogSweep {}, 0.0).valid);
}

TEST (TimeAlignment, FullRangeChannelIsReferencedTo1kHzAndASubwooferToItsPassBand)
{
    ensureNoMicCalibration();
    const auto sweep = makeBandSweep (fs, 1000, 20.0, 20000.0);
    const auto direct = recordingOf (sweep, 200.0, 72000);

    const auto full = analyseTimeAlignment (direct, sweep, 0.0);
    ASSERT_TRUE (full.valid);
    const auto k1 = (std::size_t) (1000.0 / (fs / 2.0 / 65536.0)); // the bin 1 kHz falls in
    EXPECT_EQ (full.rawMagDb[k1], 0.0f);
    for (double hz : { 150.0, 400.0, 5000.0, 15000.0 })
        EXPECT_NEAR (full.rawMagDb[binOf (hz, full)], 0.0f, 0.5f) << hz << " Hz";

    // Fourth-order Butterworth low-pass at 80 Hz: 88 dB down at 1 kHz. Referenced to
    // 1 kHz its pass band would sit at about +88 dB.
    auto lp1 = lowPass (80.0, 0.54119610), lp2 = lowPass (80.0, 1.30656296);
    std::vector<float> sub (direct.size());
    for (std::size_t i = 0; i < direct.size(); ++i)
        sub[i] = (float) lp2.process (lp1.process (direct[i]));

    const auto a = analyseTimeAlignment (sub, sweep, 0.0);
    ASSERT_TRUE (a.valid);
    // Referenced to the mean of its pass band (the bins within 10 dB of its maximum,
    // 20 to 105 Hz, whose linear-frequency mean of a fourth-order Butterworth is -2.1 dB).
    for (double hz : { 25.0, 40.0, 60.0 })
        EXPECT_NEAR (a.rawMagDb[binOf (hz, a)], 2.1f, 1.0f) << hz << " Hz";
    // The stop band stays where it is: about 88 dB down at 1 kHz.
    EXPECT_LT (a.rawMagDb[binOf (1000.0, a)], -70.0f);
}
