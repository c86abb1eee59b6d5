/*
 * Builds one peaking section per band from a set of gains and predicts the combined curve by
 * adding the sections' decibels. The overloads taking gains design a fresh set of sections on
 * every call, so a caller sweeping many frequencies can design once and reuse the array.
 */
#include "engine/filters/GraphicEqualiser.h"

#include "engine/dsp/DspHelpers.h"

namespace GraphicEqualiser
{
    void designBand (Biquad& section, int band, float gainDb, double sampleRate) noexcept
    {
        const auto& centres = thirdOctaveCentres();
        // Checked against the centre table as well as numBands, so the lookup below cannot run
        // past either.
        if (band < 0 || band >= numBands || (size_t) band >= centres.size())
        {
            section.setPassThrough();
            return;
        }
        section.setPeaking (centres[(size_t) band], gainDb, bandQ, sampleRate);
    }

    std::array<Biquad, numBands> design (const Gains& gains, double sampleRate) noexcept
    {
        std::array<Biquad, numBands> sections {};
        for (int i = 0; i < numBands; ++i)
            designBand (sections[(size_t) i], i, gains[(size_t) i], sampleRate);
        return sections;
    }

    double responseDb (const std::array<Biquad, numBands>& sections, double hz, double sampleRate) noexcept
    {
        double sum = 0.0;
        for (const auto& s : sections)
            if (! s.isPassThrough())
                sum += s.magnitudeDb (hz, sampleRate);
        return sum;
    }

    double responseDb (const Gains& gains, double hz, double sampleRate) noexcept
    {
        return responseDb (design (gains, sampleRate), hz, sampleRate);
    }

    double boostsDb (const Gains& gains, double hz, double sampleRate) noexcept
    {
        Gains boosts {};
        // Cuts become 0 dB, so a cut cannot hide a neighbouring boost in the sum.
        for (size_t i = 0; i < (size_t) numBands; ++i)
            boosts[i] = gains[i] > 0.0f ? gains[i] : 0.0f;
        return responseDb (boosts, hz, sampleRate);
    }
}
