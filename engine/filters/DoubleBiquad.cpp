/*
 * Designs the band-pass coefficients for the sample-by-sample filter, or falls back to
 * pass-through.
 */
#include "engine/filters/DoubleBiquad.h"

#include <juce_core/juce_core.h>

#include <cmath>

void DoubleBiquad::setBandPass (double centreHz, double sampleRate, double q)
{
    // Runs before the check, so the pass-through case starts from cleared history too.
    x1 = x2 = y1 = y2 = 0.0;

    const bool usable = std::isfinite (centreHz) && std::isfinite (sampleRate) && std::isfinite (q)
                        && sampleRate > 0.0 && q > 0.0
                        && centreHz > 0.0 && centreHz < 0.5 * sampleRate;

    if (! usable)
    {
        b0 = 1.0;
        b1 = b2 = a1 = a2 = 0.0;
        return;
    }

    const double w0 = 2.0 * juce::MathConstants<double>::pi * centreHz / sampleRate;
    const double alpha = std::sin (w0) / (2.0 * q);
    const double a0 = 1.0 + alpha;

    // The numerator alpha (1 - z^-2) is zero at DC and at Nyquist.
    b0 = alpha / a0;
    b1 = 0.0;
    b2 = -alpha / a0;
    a1 = -2.0 * std::cos (w0) / a0;
    a2 = (1.0 - alpha) / a0;
}
