/*
 * Computes target levels in dB from a curve id and a frequency. compute() is the full path: it
 * refuses ids out of range, takes the level at each frequency from shape() or, for the custom id,
 * from customDb(), and adds the tilt. shapeDb() gives the built-in shapes alone, without tilt.
 * Nothing is remembered between calls; the one static is the constant list of names. Frequencies
 * are expected above zero, since the tilt and several shapes take logarithms.
 */
#include "engine/tuning/TargetCurve.h"

#include <algorithm>
#include <cmath>

namespace TargetCurve
{
    namespace
    {
        // Bass knee shared by the four curves with one: below the knee the level rises by
        // rise * log10(knee / f) from kneeDb, above it it falls linearly to 0 at flatFrom.
        double kneeShape (double f, double knee, double rise, double kneeDb, double flatFrom)
        {
            // With knee 60, rise 3 and kneeDb 2, 20 Hz gives 2 + 3 * log10(3), about 3.43 dB; the
            // level keeps growing as f nears 0.
            if (f < knee)
                return kneeDb + rise * std::log10 (knee / f);
            if (f < flatFrom)
                return kneeDb * (1.0 - (f - knee) / (flatFrom - knee));
            return 0.0;
        }

        double shape (int id, double f)
        {
            // Each test relies on those above it having returned, so the order matters.
            // Neighbouring segments meet at the same level: harmanInCar reaches -3 dB at 10 kHz
            // from both sides. Changing one segment's constants means adjusting the next.
            switch (id)
            {
                case harmanInCar:
                    if (f < 2000.0)   return kneeShape (f, 60.0, 3.0, 2.0, 200.0);
                    if (f < 10000.0)  return -3.0 * (f - 2000.0) / 8000.0;
                    return -3.0 - 6.0 * (f - 10000.0) / 10000.0;

                case harmanInCar2015:
                    if (f < 2000.0)   return kneeShape (f, 80.0, 2.0, 2.0, 250.0);
                    return -2.0 * std::log2 (f / 2000.0);

                case harmanInCar2018:
                    if (f < 2000.0)   return kneeShape (f, 100.0, 2.5, 2.5, 300.0);
                    if (f < 12000.0)  return -4.0 * (f - 2000.0) / 10000.0;
                    return -4.0 - 8.0 * (f - 12000.0) / 8000.0;

                case houseCurve:
                    return f > 500.0 ? -std::log2 (f / 500.0) : 0.0;

                case bassBoost:
                    // At 100 Hz this is about 1.43 dB from harmanInCar plus 3 dB for the one
                    // octave below 200 Hz.
                    return shape (harmanInCar, f) + (f < 200.0 ? 3.0 * std::log2 (200.0 / f) : 0.0);

                case vShape:
                    if (f < 800.0)    return kneeShape (f, 150.0, 5.0, 5.0, 800.0);
                    if (f < 3000.0)   return -2.0 * (f - 800.0) / 2200.0;
                    if (f < 8000.0)   return 5.0 * (f - 3000.0) / 5000.0 - 2.0;
                    return 3.0 + 2.0 * std::log2 (f / 8000.0);

                case bruelKjaer1974:
                    if (f < 100.0)    return 3.0;
                    if (f < 1000.0)   return 3.0 * (1.0 - (f - 100.0) / 900.0);
                    if (f < 3000.0)   return 0.0;
                    return -10.0 * (f - 3000.0) / 17000.0;

                case diffuseField:
                    if (f < 1000.0)   return 0.0;
                    if (f < 3000.0)   return 7.0 * (f - 1000.0) / 2000.0;
                    if (f < 8000.0)   return 7.0 - 7.0 * (f - 3000.0) / 5000.0;
                    return -3.0 * std::log2 (f / 8000.0);

                case xCurve:
                    return f > 2000.0 ? -3.0 * std::log2 (f / 2000.0) : 0.0;

                default:
                    return 0.0; // flat, custom, unknown
            }
        }

        // Relies on the ids running without gaps from harmanInCar to custom.
        bool isKnown (int id) { return id >= harmanInCar && id <= custom; }
    }

    const std::array<Entry, 11>& entries()
    {
        // Row position is not the id: the second row carries id 8, so callers must go by the id
        // field.
        static const std::array<Entry, 11> list { {
            { harmanInCar, "Harman In-Car (default)" },
            { harmanInCar2015, "Harman In-Car 2015" },
            { harmanInCar2018, "Harman In-Car 2018" },
            { flat, "Flat" },
            { houseCurve, "House Curve (-1dB/oct)" },
            { bassBoost, "Bass Boost (+3dB)" },
            { vShape, "V-Shape (Smiley)" },
            { bruelKjaer1974, "Bruel & Kjaer (1974)" },
            { diffuseField, "Diffuse Field (IEC 60318-4)" },
            { xCurve, "X Curve (ISO 2969)" },
            { custom, "Custom (Editable)" },
        } };
        return list;
    }

    std::vector<float> grid()
    {
        constexpr int points = 301;
        std::vector<float> freqs ((size_t) points);
        for (int i = 0; i < points; ++i)
            freqs[(size_t) i] = (float) (20.0 * std::pow (1000.0, (double) i / (points - 1)));
        // Pinned because rounding in pow and the cast to float need not land exactly on the ends.
        freqs.front() = 20.0f;
        freqs.back() = 20000.0f;
        return freqs;
    }

    float shapeDb (int id, float f)
    {
        return (float) shape (id, (double) f);
    }

    float customDb (const std::vector<float>& centres, const std::vector<float>& gains, float f)
    {
        if (centres.empty() || centres.size() != gains.size())
            return 0.0f;
        // Negated so that a NaN frequency also ends here, with the first gain.
        if (! (f > centres.front()))
            return gains.front();
        if (f >= centres.back())
            return gains.back();

        // f now lies strictly between the outer centres, so there are at least two. The loop stops
        // at the first centre not below f, making j - 1 and j its neighbours.
        size_t j = 1;
        while (j < centres.size() - 1 && centres[j] < f)
            ++j;

        const double lo = std::log ((double) centres[j - 1]);
        const double span = std::log ((double) centres[j]) - lo;
        // Centres of 100 and 400 Hz with gains 0 and 6 give t = 0.5 at 200 Hz, so 3 dB. Nearly
        // equal centres take the lower one's gain instead of dividing by a tiny span.
        const double t = span > 1e-6 ? (std::log ((double) f) - lo) / span : 0.0;
        return (float) (gains[j - 1] + t * (gains[j] - gains[j - 1]));
    }

    bool compute (int id, float tiltDbPerOct, const std::vector<float>& freqs,
                  const std::vector<float>& customCentres, const std::vector<float>& customGains,
                  std::vector<float>& outDb)
    {
        if (! isKnown (id))
            return false;

        // Filled apart and moved at the end, so outDb may be the same vector as one of the inputs.
        std::vector<float> levels (freqs.size());
        for (size_t i = 0; i < freqs.size(); ++i)
        {
            const float f = freqs[i];
            const double base = id == custom ? (double) customDb (customCentres, customGains, f) : shape (id, f);
            // A tilt of -1 adds nothing at 1 kHz and -2 dB at 4 kHz, two octaves up.
            levels[i] = (float) (base + (double) tiltDbPerOct * std::log2 ((double) f / 1000.0));
        }
        outDb = std::move (levels);
        return true;
    }

    float defaultInCarDb (float f)
    {
        if (! (f > 0.0f))
            return 0.0f;
        // The max keeps the logarithm at 0 up to 2 kHz; 8 kHz gives -6 dB.
        return -3.0f * std::log2 (std::max (2000.0f, f) / 2000.0f);
    }
}
