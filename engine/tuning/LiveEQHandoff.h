#pragma once

#include "engine/tuning/LiveEQFit.h"

#include <utility>
#include <vector>

// A hand-off to the live equaliser as it stands: the 31 gains, the rate they were solved
// at, and what they were solved for. The equaliser's sections differ with the rate near
// the top of the band (each is designed through the bilinear transform, cramped under
// half the rate: gains solved at 96 kHz and run at 44.1 kHz miss a 16 kHz correction by
// about 1.5 dB), so gains are solved again for the rate the equaliser runs at whenever
// that differs from the one they were solved at:
// - Apply (the EQ recommendation's bands): LiveEQFit::fitBells at the running rate;
// - Send (the channel target's gains, solved for the equaliser's band centres at some
//   rate): the same summed response at the centres of the bands they set, as those gains
//   made it at their own rate (LiveEQFit::fitAtCentres at the running rate).
// A value type; any thread.
struct LiveEQHandoff
{
    using Gains = LiveEQFit::Gains;

    // Apply: the recommendation's bands, solved at rate.
    static LiveEQHandoff apply (const std::vector<LiveEQFit::Bell>& bells, double rate);
    // Send: gains already solved for the equaliser's band centres at solvedRate, as
    // (centre Hz, gain dB); a frequency that is no centre is left out.
    static LiveEQHandoff sent (const std::vector<std::pair<float, float>>& gains, double solvedRate);

    // Whether this hand-off stands and its gains were solved at another rate than
    // runningRate (a rate that is not a positive number: none is known, and the gains
    // stand as they are).
    bool needsSolvingAt (double runningRate) const noexcept;
    // This hand-off with its gains solved at runningRate (itself when they already were).
    LiveEQHandoff solvedAt (double runningRate) const;

    bool isApply() const noexcept { return ! bells.empty(); }
    // Whether this is a hand-off at all (a default one is none).
    bool stands() const noexcept { return rate > 0.0; }

    std::vector<LiveEQFit::Bell> bells;   // Apply's bands; empty for a Send
    Gains gains {};
    double rate = 0.0;                    // the rate the gains were solved at
};
