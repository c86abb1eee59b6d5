/*
 * Builds the gains handed to the live equaliser and solves them again when its rate changes. A
 * hand-off with bells is refitted from them; one without is rebuilt from the response its gains
 * made at the old rate. Solving returns a new value that records its rate, so asking again at that
 * rate changes nothing.
 */
#include "engine/tuning/LiveEQHandoff.h"

#include "engine/dsp/DspHelpers.h"

#include <algorithm>
#include <cmath>

LiveEQHandoff LiveEQHandoff::apply (const std::vector<LiveEQFit::Bell>& bells, double rate)
{
    LiveEQHandoff h;
    h.bells = bells;
    h.rate = rate;
    h.gains = LiveEQFit::fitBells (bells, rate).gains;
    return h;
}

LiveEQHandoff LiveEQHandoff::sent (const std::vector<std::pair<float, float>>& gains, double solvedRate)
{
    LiveEQHandoff h;
    h.rate = solvedRate;
    for (const auto& [hz, db] : gains)
    {
        // Unknown centres and non-finite gains leave the band at 0 dB; a repeated centre
        // overwrites the earlier gain.
        const int band = LiveEQFit::bandAt (hz);
        if (band >= 0 && std::isfinite (db))
            h.gains[(size_t) band] = std::clamp (db, -LiveEQFit::maxCutDb, LiveEQFit::maxCutDb);
    }
    return h;
}

bool LiveEQHandoff::needsSolvingAt (double runningRate) const noexcept
{
    return stands() && std::isfinite (runningRate) && runningRate > 0.0 && runningRate != rate;
}

LiveEQHandoff LiveEQHandoff::solvedAt (double runningRate) const
{
    if (! needsSolvingAt (runningRate))
        return *this;
    if (isApply())
        return apply (bells, runningRate);

    // The summed response the gains made at their own rate, at the centres of the bands
    // they set, made again at the running one.
    LiveEQHandoff h;
    h.rate = runningRate;
    // The fallback matters only for an infinite rate, which still passes stands().
    const double from = std::isfinite (rate) && rate > 0.0 ? rate : runningRate;
    const auto sections = GraphicEqualiser::design (gains, from);
    const auto& centres = thirdOctaveCentres();
    LiveEQFit::Problem problem;
    problem.maxBoostDb = LiveEQFit::maxBoostDb;
    problem.maxCutDb = LiveEQFit::maxCutDb;
    problem.free.fill (false);
    for (size_t j = 0; j < (size_t) LiveEQFit::numBands; ++j)
    {
        // A gain of 0.04 dB counts as unset: its band stays at 0 in the start gains, though the
        // wanted responses still include its small share.
        if (std::abs (gains[j]) < 0.05f)
            continue;
        // Each band keeps its own way: a boost stays a boost, a cut a cut.
        problem.free[j] = true;
        problem.highestDb[j] = gains[j] > 0.0f ? LiveEQFit::maxBoostDb : 0.0f;
        problem.deepestDb[j] = gains[j] < 0.0f ? LiveEQFit::maxCutDb : 0.0f;
        problem.start[j] = gains[j];
        LiveEQFit::Point pt;
        pt.hz = (double) centres[j];
        pt.wantedDb = (float) GraphicEqualiser::responseDb (sections, pt.hz, from);
        problem.points.push_back (pt);
    }
    // With nothing set, the result is flat but carries the running rate.
    if (problem.points.empty())
        return h;
    h.gains = LiveEQFit::solve (problem, runningRate).gains;
    return h;
}
