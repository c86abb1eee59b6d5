#include "engine/dsp/DspHelpers.h"

#include "engine/dsp/FastMath.h"
#include "engine/dsp/WorkBuffer.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>

namespace
{
    constexpr double pi = juce::MathConstants<double>::pi;

    // Integer part of a bin position, clamped to 0..last (NaN counts as 0).
    int clampedBin (double position, int last)
    {
        if (! (position > 0.0))
            return 0;
        if (position >= (double) last)
            return last;
        return (int) position;
    }
}

const std::vector<float>& thirdOctaveCentres()
{
    static const std::vector<float> centres {
        20.0f, 25.0f, 31.5f, 40.0f, 50.0f, 63.0f, 80.0f, 100.0f, 125.0f, 160.0f,
        200.0f, 250.0f, 315.0f, 400.0f, 500.0f, 630.0f, 800.0f, 1000.0f, 1250.0f, 1600.0f,
        2000.0f, 2500.0f, 3150.0f, 4000.0f, 5000.0f, 6300.0f, 8000.0f, 10000.0f, 12500.0f, 16000.0f,
        20000.0f
    };
    return centres;
}

std::vector<float> bandCentresFor (int n)
{
    if (n == 31)
        return thirdOctaveCentres();

    if (n <= 0)
        return {};

    if (n == 1)
        return { 20.0f };

    std::vector<float> centres ((size_t) n);
    for (int i = 0; i < n; ++i)
        centres[(size_t) i] = 20.0f * std::pow (1000.0f, (float) i / (float) (n - 1));

    return centres;
}

float interpolateCurve (const std::vector<float>& xs, const std::vector<float>& ys, float x)
{
    if (xs.empty() || xs.size() != ys.size())
        return 0.0f;

    if (x <= xs.front())
        return ys.front();

    if (x >= xs.back())
        return ys.back();

    // First index whose x is at or above the requested one.
    auto k = (size_t) (std::lower_bound (xs.begin(), xs.end(), x) - xs.begin());
    k = std::clamp (k, (size_t) 1, xs.size() - 1);

    const float x0 = xs[k - 1], x1 = xs[k];
    const float t = x1 > x0 ? (x - x0) / (x1 - x0) : 0.0f;
    return ys[k - 1] + t * (ys[k] - ys[k - 1]);
}

float bandAverage (const std::vector<float>& spectrumDb, double binHz, float centreHz, float widthOct)
{
    if (spectrumDb.empty() || ! (binHz > 0.0) || ! std::isfinite (binHz))
        return 0.0f;

    const int last = (int) spectrumDb.size() - 1;
    int lo = clampedBin (std::pow (2.0, -(double) widthOct / 2.0) * (double) centreHz / binHz, last);
    int hi = clampedBin (std::pow (2.0, (double) widthOct / 2.0) * (double) centreHz / binHz, last);
    return bandLevelDb (spectrumDb, lo, hi, BandLevel::powerMean);
}

void addDelayToPhase (std::vector<float>& phaseDeg, double sampleRate, double delayMs)
{
    if (phaseDeg.size() < 2 || ! (sampleRate > 0.0))
        return;

    const double df = sampleRate * 0.5 / (double) (phaseDeg.size() - 1);
    const double t = delayMs / 1000.0;
    const double degreesPerBin = df * 360.0 * t;

    // Wrapped by subtracting whole turns (a floor instead of a division remainder per bin);
    // the two guards catch a value that rounding puts on the wrong side of 0 or 360.
    for (size_t i = 0; i < phaseDeg.size(); ++i)
    {
        const double x = (double) i * degreesPerBin + (double) phaseDeg[i] + 180.0;
        double r = x - 360.0 * fastmath::floorOf (x * (1.0 / 360.0));
        if (r < 0.0)
            r += 360.0;
        else if (r >= 360.0)
            r -= 360.0;
        phaseDeg[i] = (float) (r - 180.0);
    }
}

namespace
{
    // The prefix sums of the smoothing and its per-bin values, kept per thread between calls.
    thread_local std::vector<double> smoothingPrefix;
    thread_local std::vector<float> smoothingValues;

    // Whether a curve can be smoothed (see smoothMagnitudeDb), and whether its powers fit a
    // float (every value at most 300 dB). One pass of flags without branches (SIMD code).
    struct SmoothingCheck
    {
        bool usable = false;
        bool inFloatRange = false;
    };

    SmoothingCheck checkForSmoothing (const std::vector<float>& db, float octaveFraction)
    {
        SmoothingCheck check;
        if (! (octaveFraction > 0.0f) || db.size() < 4)
            return check;

        // Powers are summed: a value that is not a number, or one whose power does not fit a
        // double, would spoil every bin whose window holds it.
        const float* const in = db.data();
        const auto n = db.size();
        int refused = 0, beyondFloat = 0;
        for (std::size_t k = 0; k < n; ++k)
        {
            refused |= ! (in[k] <= maxSmoothedDb) ? 1 : 0;
            beyondFloat |= ! (in[k] <= 300.0f) ? 1 : 0;
        }
        check.usable = refused == 0;
        check.inFloatRange = beyondFloat == 0;
        return check;
    }

    // The window of bin i: floor (i lo) .. floor (i hi), held to 1 .. last.
    struct OctaveWindows
    {
        double lo, hi;
        int last;

        OctaveWindows (float octaveFraction, int n)
            : lo (std::pow (2.0, -(double) octaveFraction / 2.0)),
              hi (std::pow (2.0, (double) octaveFraction / 2.0)),
              last (n - 1)
        {
        }

        int lowEdge (int i) const { return std::clamp ((int) std::min ((double) i * lo, (double) last), 1, last); }
        int highEdge (int i) const { return std::clamp ((int) std::min ((double) i * hi, (double) last), 1, last); }
    };

    // The windows' powers of bins from .. to whose upper edge stays inside the curve, as
    // floats into level[i - from] (-1 for a window of one bin), from the prefix sums p of
    // the bins from base on: the same arithmetic as the loop in octaveWindowLevels, without
    // branches (SIMD code).
    [[gnu::noinline]] void unclampedWindowLevels (const double* __restrict p, int base, int from, int to, double lo, double hi,
                                                  bool sum, float* __restrict level) noexcept
    {
        for (int i = from; i <= to; ++i)
        {
            const int a = std::max (1, (int) ((double) i * lo)), b = std::max (1, (int) ((double) i * hi));
            const double power = p[b - base + 1] - p[a - base];
            const double value = (sum ? power : power / (double) (b - a + 1)) + 1e-20;
            level[i - from] = fastmath::select (a < b, (float) value, -1.0f);
        }
    }

    // The power mean (or sum) of the windows of bins from .. to (1 <= from <= to <= last) of
    // the curve in, written to out (which may be in itself: every window reads the prefix
    // sums only). The powers of the bins these windows span are summed once into prefix
    // sums, so that every window costs two look-ups, and each bin is converted to power
    // (an exponential) and back (a logarithm) once. A window of one bin keeps that bin's
    // value of out.
    void octaveWindowLevels (const float* in, const OctaveWindows& windows, bool sum, bool inFloatRange,
                             int from, int to, float* out)
    {
        // The whole curve's sums start at bin 0, as they always have (the same rounding).
        const int base = from == 1 ? 0 : windows.lowEdge (from);
        const int top = windows.highEdge (to);
        const int spanned = top - base + 1;

        auto& prefix = smoothingPrefix;
        auto& values = smoothingValues;
        prefix.resize ((size_t) spanned + 1);
        values.resize ((size_t) std::max (spanned, to - from + 1));
        double* const p = prefix.data(); // p[k - base + 1]: the powers of bins base .. k
        float* const v = values.data();
        p[0] = 0.0;

        // 10^(v / 10) as e^(v ln 10 / 10). The curve is float, so single-precision
        // exponentials and logarithms (fastExp, fastLog: within a unit in the last place)
        // hold its values to their last bit or two (1e-6 dB); the sums stay in double.
        // Minus infinity (and anything below -382 dB) is a power below 1.2e-38, nothing
        // beside the 1e-20 added to every window. A curve with a power beyond a float
        // takes the double-precision functions.
        const double dbToNepers = std::log (10.0) / 10.0;
        if (inFloatRange)
        {
            const float toNepers = (float) dbToNepers;
            for (int k = 0; k < spanned; ++k)
                v[k] = fastmath::fastExp (in[base + k] * toNepers);
            for (int k = 0; k < spanned; ++k)
                p[k + 1] = p[k] + (double) v[k];
        }
        else
        {
            for (int k = 0; k < spanned; ++k)
                p[k + 1] = p[k] + std::exp ((double) in[base + k] * dbToNepers);
        }

        const double toDb = 10.0 / std::log (10.0);
        // level[i - from]: the window's power of bin i.
        float* const level = v;
        const auto windowLevel = [&] (int i, int a, int b)
        {
            if (a < b)
            {
                const double power = p[b - base + 1] - p[a - base];
                const double value = (sum ? power : power / (double) (b - a + 1)) + 1e-20;
                if (inFloatRange)
                    level[i - from] = (float) value;
                else
                    out[i] = (float) (toDb * std::log (value));
            }
            else
            {
                level[i - from] = -1.0f;
            }
        };
        // Up to the last bin whose upper edge stays inside the curve, only the lower edge
        // needs holding (at 1).
        const int unclamped = std::min (to, (int) std::floor ((double) windows.last / windows.hi));
        int i = from;
        if (inFloatRange && i <= unclamped)
        {
            unclampedWindowLevels (p, base, from, unclamped, windows.lo, windows.hi, sum, level);
            i = unclamped + 1;
        }
        for (; i <= unclamped; ++i)
            windowLevel (i, std::max (1, (int) ((double) i * windows.lo)), std::max (1, (int) ((double) i * windows.hi)));
        for (; i <= to; ++i)
            windowLevel (i, windows.lowEdge (i), windows.highEdge (i));

        // The logarithms in one pass (SIMD code): every level is a positive normal float
        // from 1e-20 to about 1e35; a window of one bin (marked -1) keeps out's value.
        if (inFloatRange)
        {
            const float toDbFloat = (float) toDb;
            float* const o = out + from;
            for (int k = 0; k <= to - from; ++k)
                o[k] = fastmath::select (level[k] > 0.0f, toDbFloat * fastmath::fastLog (level[k]), o[k]);
        }
    }

    // Every bin's window, in place.
    bool octaveWindowLevels (std::vector<float>& db, float octaveFraction, BinZero binZero, bool sum)
    {
        const auto check = checkForSmoothing (db, octaveFraction);
        if (! check.usable)
            return false;

        const int n = (int) db.size();
        octaveWindowLevels (db.data(), OctaveWindows (octaveFraction, n), sum, check.inFloatRange, 1, n - 1, db.data());
        if (binZero == BinZero::followsBinOne)
            db[0] = db[1];
        return true;
    }
}

bool smoothMagnitudeDb (std::vector<float>& db, float octaveFraction, BinZero binZero)
{
    return octaveWindowLevels (db, octaveFraction, binZero, false);
}

bool resmoothMagnitudeDbOutside (const std::vector<float>& magnitudeDb, float octaveFraction,
                                 std::size_t lo, std::size_t hi, std::vector<float>& smoothed)
{
    const auto check = checkForSmoothing (magnitudeDb, octaveFraction);
    if (! check.usable || smoothed.size() != magnitudeDb.size() || lo > hi)
        return false;

    const int n = (int) magnitudeDb.size();
    const int last = n - 1;
    const OctaveWindows windows (octaveFraction, n);
    const int low = (int) std::min<std::size_t> (lo, (std::size_t) last);
    const int high = (int) std::min<std::size_t> (hi, (std::size_t) last);

    // Bins 1 .. below reach below lo, bins above .. last above hi (both edges grow with
    // the bin).
    int below = 0;
    while (below < last && windows.lowEdge (below + 1) < low)
        ++below;
    int above = std::clamp ((int) ((double) (high + 1) / windows.hi) - 2, 1, n);
    while (above > 1 && windows.highEdge (above - 1) > high)
        --above;
    while (above <= last && windows.highEdge (above) <= high)
        ++above;

    const float* const in = magnitudeDb.data();
    float* const out = smoothed.data();
    if (below + 1 >= above)
    {
        // Every window changed: the whole curve (a window of one bin keeps the curve's value).
        std::copy (in, in + n, out);
        octaveWindowLevels (in, windows, false, check.inFloatRange, 1, last, out);
    }
    else
    {
        // A window of one bin keeps the curve's own value.
        for (int i = 1; i <= below; ++i)
            out[i] = in[i];
        for (int i = above; i <= last; ++i)
            out[i] = in[i];
        if (below >= 1)
            octaveWindowLevels (in, windows, false, check.inFloatRange, 1, below, out);
        if (above <= last)
            octaveWindowLevels (in, windows, false, check.inFloatRange, above, last, out);
    }
    out[0] = in[0];
    return true;
}

void hannBinsAsSines (std::vector<float>& powerDb, float toneOffsetDb)
{
    const size_t n = powerDb.size();
    // Peaks first, on the values as they came: the correction of one does not move another.
    std::vector<std::pair<size_t, float>> peaks;
    for (size_t k = 1; k + 1 < n; ++k)
    {
        const float at = powerDb[k], before = powerDb[k - 1], after = powerDb[k + 1];
        if (! std::isfinite (at) || ! std::isfinite (before) || ! std::isfinite (after)
            || at < before || at < after || (at == before && at == after))
            continue;

        // A sine delta bins from bin k towards its larger neighbour: the Hann lobe gives
        // that neighbour (1 + delta) / (2 - delta) of the peak's magnitude and the other one
        // (1 - delta) / (2 + delta).
        const double larger = std::pow (10.0, (double) (std::max (before, after) - at) / 20.0);
        const double smaller = std::pow (10.0, (double) (std::min (before, after) - at) / 20.0);
        const double delta = juce::jlimit (0.0, 0.5, (2.0 * larger - 1.0) / (1.0 + larger));
        const double expected = (1.0 - delta) / (2.0 + delta);
        if (std::abs (20.0 * std::log10 (smaller / expected)) > 1.5)
            continue;

        // The lobe's height at delta against its top: sinc (delta) / (1 - delta^2).
        const double x = juce::MathConstants<double>::pi * delta;
        const double lobe = delta > 1.0e-9 ? std::sin (x) / x / (1.0 - delta * delta) : 1.0;
        peaks.emplace_back (k, (float) (-20.0 * std::log10 (lobe)));
    }

    for (auto& v : powerDb)
        if (std::isfinite (v))
            v += toneOffsetDb;
    for (const auto& [k, loss] : peaks)
        powerDb[k] += loss;
}

bool bandLevelMagnitudeDb (std::vector<float>& db, float octaveFraction)
{
    return octaveWindowLevels (db, octaveFraction, BinZero::kept, true);
}

bool smoothPhase (std::vector<float>& phaseDeg, double sampleRate, float octaveFraction,
                  const std::vector<float>* weights)
{
    const int n = (int) phaseDeg.size();
    if (! (octaveFraction > 0.0f) || n < 4 || ! (sampleRate > 0.0))
        return false;

    if (! std::all_of (phaseDeg.begin(), phaseDeg.end(), [] (float v) { return std::isfinite (v); }))
        return false;

    // The spectrum spans bins 1..n-1, i.e. (sampleRate / 2) / binSpacing = n - 1.
    const double span = (double) (n - 1);
    const double logSpan = std::log (span);

    // Grid of at least 64 log-spaced points, about one per smoothing width. The cap only
    // keeps absurdly small fractions from asking for an unbounded grid.
    const double g = (1.0 / (double) octaveFraction) * std::log2 (span);
    constexpr double maxGrid = 1 << 20;
    const int gridSize = std::max (64, (int) std::min (g, maxGrid));

    std::vector<double> c ((size_t) gridSize), s ((size_t) gridSize);
    for (int i = 0; i < gridSize; ++i)
    {
        const int b = clampedBin (std::pow (span, (double) i / (double) (gridSize - 1)), n - 1);

        double v = 1.0;
        if (weights != nullptr && b < (int) weights->size())
        {
            const float w = (*weights)[(size_t) b];
            v = w > 0.0f ? std::min ((double) w, 1.0) : 0.0;
        }

        const double radians = (double) phaseDeg[(size_t) b] * pi / 180.0;
        c[(size_t) i] = std::cos (radians) * v;
        s[(size_t) i] = std::sin (radians) * v;
    }

    // Moving average over +-h grid points (fewer at the ends).
    const double halfWidth = (double) gridSize / g * 0.5;
    const int h = std::max (1, (int) std::min (halfWidth, (double) gridSize));

    std::vector<double> cs ((size_t) gridSize), ss ((size_t) gridSize);
    for (int i = 0; i < gridSize; ++i)
    {
        const int from = std::max (0, i - h);
        const int to = std::min (gridSize - 1, i + h);

        double sumC = 0.0, sumS = 0.0;
        for (int k = from; k <= to; ++k)
        {
            sumC += c[(size_t) k];
            sumS += s[(size_t) k];
        }

        const double count = (double) (to - from + 1);
        cs[(size_t) i] = sumC / count;
        ss[(size_t) i] = sumS / count;
    }

    // Back onto the bins; bin 0 (DC) keeps its phase.
    for (int k = 1; k < n; ++k)
    {
        const double p = std::log ((double) k) / logSpan * (double) (gridSize - 1);
        const int j = std::clamp ((int) p, 0, gridSize - 2);
        const double a = p - (double) j;

        const double cv = (1.0 - a) * cs[(size_t) j] + a * cs[(size_t) j + 1];
        const double sv = (1.0 - a) * ss[(size_t) j] + a * ss[(size_t) j + 1];

        if (std::abs (cv) < 1e-12 && std::abs (sv) < 1e-12)
            continue;

        phaseDeg[(size_t) k] = (float) (std::atan2 (sv, cv) * 180.0 / pi);
    }
    return true;
}

namespace
{
    // What the minimum phase of a curve of one size needs: the double-precision FFTW plan
    // of a real-input transform of n points (out of place on fftw_malloc arrays) and the
    // table sin (pi j / n) for j = 0 .. n / 2. Made once per size under a lock (FFTW's
    // planner is not thread-safe) and kept for the process; never destroyed, as a plan
    // may still run on another thread while the process ends. Estimated: measuring 2^18
    // points would take seconds, and the estimate runs these sizes within a millisecond.
    struct HalfTransform
    {
        fftw_plan plan = nullptr;
        std::vector<double> sine;
    };

    const HalfTransform& halfTransform (int n)
    {
        static std::mutex lock;
        static auto* const transforms = new std::map<int, HalfTransform>();

        const std::lock_guard<std::mutex> guard (lock);
        auto& t = (*transforms)[n];
        if (t.plan == nullptr)
        {
            WorkBuffer<double> in, out;
            t.plan = fftw_plan_dft_r2c_1d (n, in.get ((std::size_t) n), reinterpret_cast<fftw_complex*> (out.get ((std::size_t) n + 2)),
                                           FFTW_ESTIMATE);
            t.sine.resize ((std::size_t) n / 2 + 1);
            for (int j = 0; j <= n / 2; ++j)
                t.sine[(std::size_t) j] = std::sin (pi * (double) j / (double) n);
        }
        return t;
    }

    // The cepstrum's buffers, kept per thread between calls (about 4 MB for the 262145
    // bins of a 4 s sweep).
    struct CepstrumBuffers
    {
        WorkBuffer<double> u, spectrum;
    };
}

std::vector<float> minimumPhaseFromMagnitude (const std::vector<float>& magnitudeDb)
{
    std::vector<float> phase;
    minimumPhaseFromMagnitude (magnitudeDb, phase);
    return phase;
}

// The log magnitude mirrored around half of a transform of size = 2 half points (a power
// of two of at least 2n - 2) is a real, even sequence: its real cepstrum is the cosine
// transform (DCT-I) of the half + 1 points x[0 .. half], and the minimum phase is minus
// the sine transform (DST-I) of the folded cepstrum. Each of the two runs on one
// real-input FFT of half points, a quarter of the work of a complex transform of size:
//
// Cosine, y[k] = sum over j = 0 .. 2 half - 1 of X[j] cos (pi j k / half) with X the
// even extension of x: the FFT U of u[j] = (x[j] + x[half - j]) - 2 sin (pi j / half)
// (x[j] - x[half - j]), j = 0 .. half - 1, gives y[2m] = Re U[m] and
// y[2m + 1] = y[2m - 1] - Im U[m], starting from y[1] = sum of (x[j] - x[half - j])
// cos (pi j / half).
//
// Sine, s[k] = sum over j = 1 .. half - 1 of z[j] sin (pi j k / half): the FFT V of
// v[j] = 2 sin (pi j / half) (z[j] + z[half - j]) + (z[j] - z[half - j]) (z[0] = z[half]
// = 0) gives s[2m] = -Im V[m] / 2, s[1] = Re V[0] / 4 and s[2m + 1] = s[2m - 1] + Re V[m] / 2.
//
// The pairs j and half - j share their sine, so the table holds sin (pi j / half) up to
// j = half / 2 only, and cos (pi j / half) = sin (pi (half / 2 - j) / half).
bool minimumPhaseFromMagnitude (const std::vector<float>& magnitudeDb, std::vector<float>& phase)
{
    phase.clear();
    const int n = (int) magnitudeDb.size();
    if (n < 4)
        return false;

    bool anyFinite = false;
    double maxDb = -std::numeric_limits<double>::infinity();
    for (auto v : magnitudeDb)
    {
        if (std::isfinite (v))
        {
            anyFinite = true;
            maxDb = std::max (maxDb, (double) v);
        }
    }

    if (! anyFinite)
        return false;

    const double floorDb = maxDb - 320.0;

    const int size = 1 << std::max (3, fftOrderAtLeast (2 * (long long) n - 2));
    const int half = size / 2;
    const int quarter = half / 2;

    const auto& transform = halfTransform (half);
    const double* const sine = transform.sine.data();

    thread_local CepstrumBuffers buffers;
    double* const u = buffers.u.get ((std::size_t) half + 1);
    double* const c = buffers.spectrum.get ((std::size_t) half + 2); // (re, im) of bins 0 .. quarter
    auto* const spectrum = reinterpret_cast<fftw_complex*> (c);

    // x[j]: the natural log of the linear magnitude, held at the last bin up to half.
    const double dbToNepers = std::log (10.0) / 20.0;
    const auto x = [&magnitudeDb, n, floorDb, dbToNepers] (int j)
    {
        const float v = magnitudeDb[(size_t) std::min (j, n - 1)];
        return (std::isfinite (v) ? std::max ((double) v, floorDb) : floorDb) * dbToNepers;
    };

    // The cosine transform: its input for the FFT, and the first odd term.
    u[0] = x (0) + x (half);
    u[quarter] = 2.0 * x (quarter);
    double odd = x (0) - x (half);
    for (int j = 1; j < quarter; ++j)
    {
        const double xj = x (j), xk = x (half - j);
        const double a = xj + xk, b = xj - xk;
        u[j] = a - 2.0 * sine[j] * b;
        u[half - j] = a + 2.0 * sine[j] * b;
        odd += 2.0 * b * sine[quarter - j];
    }
    fftw_execute_dft_r2c (transform.plan, u, spectrum);

    // The real cepstrum y (the cosine transform, over size for the inverse's scaling),
    // folded onto positive quefrencies: the causal (minimum-phase) part, c[0], 2 c[1 ..
    // half - 1] and c[half]. Only 2 c[1 .. half - 1] enters the sine transform, as z
    // (written over u).
    double* const z = u;
    const double fold = 2.0 / (double) size;
    z[0] = 0.0;
    z[half] = 0.0;
    z[1] = odd * fold;
    for (int m = 1; m < quarter; ++m)
    {
        z[2 * m] = c[2 * m] * fold;
        odd -= c[2 * m + 1];
        z[2 * m + 1] = odd * fold;
    }

    // The sine transform of z.
    // The sine transform of z, its input written in place of z pair by pair.
    u[quarter] = 4.0 * z[quarter];
    for (int j = 1; j < quarter; ++j)
    {
        const double a = 2.0 * sine[j] * (z[j] + z[half - j]), b = z[j] - z[half - j];
        u[j] = a + b;
        u[half - j] = a - b;
    }
    fftw_execute_dft_r2c (transform.plan, u, spectrum);

    // The minimum phase is minus the sine transform.
    phase.resize ((size_t) n);
    phase[0] = 0.0f;
    const int inside = std::min (n, half);
    double s = 0.25 * c[0];
    for (int k = 1; k < inside; ++k)
    {
        const int m = k / 2;
        if ((k & 1) == 0)
            phase[(size_t) k] = (float) (0.5 * c[2 * m + 1]);
        else
        {
            if (m > 0)
                s += 0.5 * c[2 * m];
            phase[(size_t) k] = (float) -s;
        }
    }
    for (int k = inside; k < n; ++k)
        phase[(size_t) k] = 0.0f;

    return true;
}

// The octant's ratio t in 0..1 through a least-squares polynomial of atan (t) / t in t^2
// (degree 8), then the octant's turn.
double atan2Close (double y, double x) noexcept
{
    constexpr double pi = juce::MathConstants<double>::pi;
    if (std::isnan (x) || std::isnan (y))
        return std::atan2 (y, x);
    const double ax = std::abs (x), ay = std::abs (y);
    const double hi = std::max (ax, ay), lo = std::min (ax, ay);
    if (hi == 0.0)
        return std::copysign (std::signbit (x) ? pi : 0.0, y);

    const double t = lo / hi, t2 = t * t;
    double a = t * (0.99999987116387201 + t2 * (-0.33332524002624753 + t2 * (0.19984884685572182
               + t2 * (-0.14154806041856063 + t2 * (0.10477539198619466 + t2 * (-0.071943845423993444
               + t2 * (0.039345413147262157 + t2 * (-0.014152348035794057 + t2 * 0.0023981390124178242))))))));
    if (ay > ax)
        a = 0.5 * pi - a;
    if (std::signbit (x))
        a = pi - a;
    return std::copysign (a, y);
}

float wrapDegrees (float x)
{
    float r = std::fmod (x + 180.0f, 360.0f);
    if (r < 0.0f)
        r += 360.0f;
    return r - 180.0f;
}

PhaseAnalysis analysePhase (const std::vector<float>& magnitudeDb, const std::vector<float>& phaseDeg,
                            double sampleRate)
{
    PhaseAnalysis result;

    const int n = (int) magnitudeDb.size();
    if (n < 8 || phaseDeg.size() != magnitudeDb.size() || ! (sampleRate > 0.0))
        return result;

    const auto minimum = minimumPhaseFromMagnitude (magnitudeDb);
    if (minimum.empty())
        return result;

    result.minimumPhaseDeg.resize ((size_t) n);
    result.excessPhaseDeg.resize ((size_t) n);
    result.excessGroupDelay.resize ((size_t) n);

    for (size_t i = 0; i < (size_t) n; ++i)
    {
        const float a = (float) ((double) minimum[i] * 180.0 / pi);
        result.minimumPhaseDeg[i] = wrapDegrees (a);
        result.excessPhaseDeg[i] = wrapDegrees (phaseDeg[i] - a);
    }

    // Unwrapped excess phase.
    std::vector<double> unwrapped ((size_t) n);
    unwrapped[0] = result.excessPhaseDeg[0];
    for (size_t j = 1; j < (size_t) n; ++j)
    {
        double step = (double) result.excessPhaseDeg[j] - (double) result.excessPhaseDeg[j - 1];
        if (step > 180.0)
            step -= 360.0;
        else if (step < -180.0)
            step += 360.0;
        unwrapped[j] = unwrapped[j - 1] + step;
    }

    // Group delay = -dphi/df / 360, by a central difference over +-halfSpan bins.
    const double df = sampleRate * 0.5 / (double) (n - 1);
    const int halfSpan = std::max (1, n / 512);

    std::vector<float> inBand;
    for (int k = 0; k < n; ++k)
    {
        const int hi = std::min (k + halfSpan, n - 1);
        const int lo = std::max (k - halfSpan, 0);
        const double width = (double) (hi - lo) * df;

        const double delay = width > 0.0
                                 ? (unwrapped[(size_t) hi] - unwrapped[(size_t) lo]) / -360.0 / width * 1000.0
                                 : 0.0;
        result.excessGroupDelay[(size_t) k] = (float) delay;

        const double f = (double) k * df;
        if (f >= 200.0 && f <= 5000.0)
            inBand.push_back ((float) delay);
    }

    if (! inBand.empty())
    {
        // NaN (from a NaN phase) sorts last, so that the order stays well defined.
        std::sort (inBand.begin(), inBand.end(), [] (float a, float b)
                   { return a < b || (std::isnan (b) && ! std::isnan (a)); });
        result.medianExcessDelay = inBand[inBand.size() / 2];
    }

    result.valid = true;
    return result;
}

//==============================================================================
int fftOrderAtLeast (long long n) noexcept
{
    int order = 0;
    while (order < 62 && (1LL << order) < n)
        ++order;
    return order;
}

int fftOrderAtMost (long long n) noexcept
{
    int order = 0;
    while (order < 62 && (2LL << order) <= n)
        ++order;
    return order;
}

std::vector<float> hannWindow (std::size_t n, bool periodic)
{
    std::vector<float> window (n, 1.0f);
    const auto d = (double) (periodic ? n : n - 1);
    if (n > 1 || periodic)
        for (std::size_t i = 0; i < n; ++i)
            window[i] = (float) (0.5 * (1.0 - std::cos (2.0 * pi * (double) i / d)));
    return window;
}

float spectrumPowerDb (const std::vector<float>& spectrumDb)
{
    return bandLevelDb (spectrumDb, 0, (int) spectrumDb.size() - 1, BandLevel::powerSum);
}

float levelGainForPercent (double percent) noexcept
{
    if (std::isnan (percent))
        return 0.0f;
    const double p = std::clamp (percent / 100.0, 0.0, 1.0);
    return (float) (p * p);
}

float levelPercentForGain (double gain) noexcept
{
    if (! (gain > 0.0))
        return 0.0f;
    return (float) std::clamp (100.0 * std::sqrt (gain), 0.0, 100.0);
}

const float* micInputOf (const float* const* inputChannelData, int numInputChannels, int micChannel) noexcept
{
    if (inputChannelData == nullptr || numInputChannels <= 0)
        return nullptr;
    return inputChannelData[std::clamp (micChannel, 0, numInputChannels - 1)];
}

void clearOutputs (float* const* outputChannelData, int numOutputChannels, int numSamples) noexcept
{
    if (outputChannelData == nullptr || numSamples <= 0)
        return;
    for (int ch = 0; ch < numOutputChannels; ++ch)
        if (outputChannelData[ch] != nullptr)
            std::fill_n (outputChannelData[ch], numSamples, 0.0f);
}

float bandLevelDb (const std::vector<float>& spectrumDb, int lo, int hi, BandLevel kind)
{
    if (spectrumDb.empty())
        return kind == BandLevel::dbMean ? 0.0f : -200.0f;

    const int last = (int) spectrumDb.size() - 1;
    if (hi < lo)
        std::swap (lo, hi);
    lo = std::clamp (lo, 0, last);
    hi = std::clamp (hi, 0, last);
    const auto count = (double) (hi - lo + 1);

    double sum = 0.0;
    if (kind == BandLevel::dbMean)
    {
        for (int i = lo; i <= hi; ++i)
            sum += (double) spectrumDb[(size_t) i];
        return (float) (sum / count);
    }

    // 10^(dB / 10) through exp, which costs a fraction of pow (the analyser screen reads the
    // power of a whole spectrum every frame).
    constexpr double powerPerDb = 0.23025850929940456840; // ln (10) / 10
    for (int i = lo; i <= hi; ++i)
        sum += std::exp ((double) spectrumDb[(size_t) i] * powerPerDb);
    if (kind == BandLevel::powerMean)
        sum /= count;
    return (float) (10.0 * std::log10 (sum + 1e-20));
}

std::vector<float> linearBinFrequencies (std::size_t n, double sampleRate)
{
    std::vector<float> axis (n);
    const double step = sampleRate * 0.5 / (double) std::max<std::size_t> (1, n == 0 ? 1 : n - 1);
    for (std::size_t i = 0; i < n; ++i)
        axis[i] = (float) ((double) i * step);
    return axis;
}

std::size_t largestMagnitudeIndex (const float* x, std::size_t n) noexcept
{
    std::size_t peak = 0;
    float largest = n > 0 ? std::abs (x[0]) : 0.0f;
    for (std::size_t i = 1; i < n; ++i)
    {
        const float m = std::abs (x[i]);
        if (m > largest)
        {
            largest = m;
            peak = i;
        }
    }
    return peak;
}

double parabolicPeakOffset (double before, double at, double after) noexcept
{
    const double curvature = before - 2.0 * at + after;
    return std::abs (curvature) > 1e-12 ? 0.5 * (before - after) / curvature : 0.0;
}
