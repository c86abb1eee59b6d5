#pragma once

// One second-order filter section in double precision (direct form I), for offline
// analysis of measured responses. Coefficients are normalised so that a0 = 1.
// A new section passes its input through unchanged.
class DoubleBiquad
{
public:
    // Constant-skirt band-pass with 0 dB gain at centreHz; clears the state.
    // Arguments that give no stable band-pass (sampleRate or q not positive, centreHz
    // outside 0 .. sampleRate / 2, or anything not finite) leave a pass-through instead.
    void setBandPass (double centreHz, double sampleRate, double q);

    // Filters one sample.
    double process (double x) noexcept
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};
