/*
 * Checks a channel's crossover and peaking-band setting through the free functions that read it.
 * The response curve is compared with the separate high-pass, low-pass and peaking responses added
 * in dB. The other tests pin when a setting counts as configured, what is copied into a target
 * band, and how many peaking bands fit.
 */
#include "engine/filters/ChannelFilterSetting.h"
#include "engine/filters/CrossoverResponse.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (ChannelFilterSetting, ResponseGridAndSum)
{
    std::vector<float> freqs, db;

    // Nothing set: flat.
    channelResponseCurve (ChannelFilterSetting {}, 48000.0, freqs, db);
    ASSERT_EQ (freqs.size(), 8193u);
    ASSERT_EQ (db.size(), 8193u);
    for (float v : db)
        ASSERT_EQ (v, 0.0f);

    ChannelFilterSetting s;
    s.hpHz = 80.0f;  s.hpSlope = 24; s.hpType = CrossoverDesign::butterworth;
    s.lpHz = 3000.0f; s.lpSlope = 18; s.lpType = CrossoverDesign::bessel;
    // Two bands on one frequency both count: at 250 Hz they add up to -4 + 1.5 = -2.5 dB.
    s.peq = { { 250.0f, -4.0f, 2.0f }, { 250.0f, 1.5f, 0.7f } };

    // A rate of 0 falls back to 48 kHz. The vectors are reused, so each call has to replace the
    // previous curve.
    for (double fs : { 44100.0, 96000.0, 0.0 })
    {
        channelResponseCurve (s, fs, freqs, db);
        const double rate = fs > 0.0 ? fs : 48000.0;
        EXPECT_EQ (freqs[0], 0.0f);
        // The 0 Hz point reads 0 dB even with a high-pass set, so the comparison below starts at
        // point 1.
        EXPECT_EQ (db[0], 0.0f);
        EXPECT_NEAR (freqs[1], rate / 16384.0, 1e-4);
        EXPECT_NEAR (freqs.back(), rate / 2.0, 1e-2);

        // At 48 kHz the step is 48000 / 16384 = 2.93 Hz, which puts points 28, 85 and 1000 at
        // about 82, 249 and 2930 Hz, close to the corners and bands; 8192 is the Nyquist point.
        for (size_t i : { (size_t) 1, (size_t) 28, (size_t) 85, (size_t) 1000, (size_t) 8192 })
        {
            const float f = freqs[i];
            const float expected = highPassResponseDb (f, 80.0f, 24, 1) + lowPassResponseDb (f, 3000.0f, 18, 2)
                                   + peakingResponseDb (f, s.peq[0]) + peakingResponseDb (f, s.peq[1]);
            EXPECT_FLOAT_EQ (db[i], expected) << "point " << i;
            EXPECT_TRUE (std::isfinite (db[i]));
        }
    }

    // Bands alone shape the response too.
    ChannelFilterSetting bandsOnly;
    bandsOnly.peq = { { 1000.0f, 6.0f, 1.0f } };
    EXPECT_NEAR (channelResponseDb (bandsOnly, 1000.0f), 6.0f, 1e-4);
}

TEST (ChannelFilterSetting, ConfiguredOnlyWithACorner)
{
    std::map<juce::String, ChannelFilterSetting> settings;
    settings["fl_tw"].hpHz = 2500.0f;
    settings["fl_wf"].lpHz = 80.0f;
    settings["sub_l"].peq = { { 40.0f, -3.0f, 1.0f } }; // bands only: not configured
    settings["ce_tw"];                                  // default: not configured
    settings["rr_mr"].hpHz = 300.0f;
    settings["rr_mr"].lpHz = 5000.0f;
    // One corner is enough, and rr_mr with two still counts once.
    EXPECT_EQ (countConfigured (settings), 3);
    EXPECT_EQ (countConfigured ({}), 0);

    ChannelTarget::Band out;
    // A marker value, to show that a refused conversion leaves the output alone.
    out.hpHz = 123.0f;
    EXPECT_FALSE (toChannelTargetBand (settings["sub_l"], out));
    EXPECT_EQ (out.hpHz, 123.0f); // untouched

    ChannelFilterSetting s;
    s.hpHz = 300.0f;  s.hpSlope = 12; s.hpType = CrossoverDesign::bessel;
    s.lpHz = 0.0f;    s.lpSlope = 36; s.lpType = CrossoverDesign::butterworth;
    s.peq = { { 1000.0f, 3.0f, 1.0f } };
    ASSERT_TRUE (toChannelTargetBand (s, out));
    EXPECT_EQ (out.hpHz, 300.0f);
    // A corner of 0 is carried over as it is, along with its slope and type.
    EXPECT_EQ (out.lpHz, 0.0f);
    EXPECT_EQ (out.hpSlope, 12);
    EXPECT_EQ (out.lpSlope, 36);
    EXPECT_EQ (out.hpType, 2);
    EXPECT_EQ (out.lpType, 1);

    // Reset to the default: not configured any more.
    s = ChannelFilterSetting {};
    EXPECT_FALSE (isConfigured (s));
}

TEST (ChannelFilterSetting, PeakingBandCap)
{
    ChannelFilterSetting s;
    int added = 0;
    // The limit of 100 ends the loop if the cap never refuses a band.
    while (canAddPeakingBand (s) && added < 100)
    {
        s.peq.push_back ({});
        ++added;
    }
    EXPECT_EQ (added, ChannelFilterSetting::maxPeakingBands);
    EXPECT_EQ (ChannelFilterSetting::maxPeakingBands, 20);
}
