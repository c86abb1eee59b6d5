#include "engine/signals/DashboardSounds.h"
#include "tests/support/SineFrequency.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

// The pan law, the clips' placing at the five points, and decoding (with resampling) of
// audio files held in memory.

namespace
{
    double rms (const float* x, int n)
    {
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += (double) x[i] * x[i];
        return n > 0 ? std::sqrt (sum / n) : 0.0;
    }

    // The lag (samples, -range .. +range) at which b best matches a: b[i] ~ a[i - lag].
    int bestLag (const float* a, const float* b, int n, int range)
    {
        int best = 0;
        double bestValue = -1e300;
        for (int lag = -range; lag <= range; ++lag)
        {
            double sum = 0.0;
            for (int i = range; i < n - range; i += 3)
                sum += (double) b[i] * a[i - lag];
            if (sum > bestValue)
            {
                bestValue = sum;
                best = lag;
            }
        }
        return best;
    }

    // A WAV file in memory: a sine of hz at amplitude 0.5 on every channel.
    juce::MemoryBlock sineWav (double rate, int samples, int channels, double hz)
    {
        juce::MemoryBlock bytes;
        {
            juce::WavAudioFormat wav;
            auto* stream = new juce::MemoryOutputStream (bytes, false);
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, rate, (unsigned) channels, 24, {}, 0));
            if (writer == nullptr)
            {
                delete stream;
                return {};
            }
            juce::AudioBuffer<float> buffer (channels, samples);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < samples; ++i)
                    buffer.setSample (ch, i, (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate)));
            writer->writeFromAudioSampleBuffer (buffer, 0, samples);
        }
        return bytes;
    }
}

TEST (DashboardSounds, PanLawIsConstantPowerAcrossTheFivePoints)
{
    struct Case
    {
        int point;
        float percent, left, right;
    };
    const Case cases[] = { { 0, -100.0f, 1.0f, 0.0f }, { 1, -50.0f, 0.92388f, 0.382683f }, { 2, 0.0f, 0.707107f, 0.707107f },
                           { 3, 50.0f, 0.382683f, 0.92388f }, { 4, 100.0f, 0.0f, 1.0f }, { 7, 100.0f, 0.0f, 1.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.point);
        EXPECT_EQ (DashboardSounds::panPercent (c.point), c.percent);
        float l = -1.0f, r = -1.0f;
        DashboardSounds::panGains (c.percent, l, r);
        EXPECT_NEAR (l, c.left, 1e-5f);
        EXPECT_NEAR (r, c.right, 1e-5f);
    }

    for (float p = -150.0f; p <= 150.0f; p += 12.5f)
    {
        float l = 0.0f, r = 0.0f;
        DashboardSounds::panGains (p, l, r);
        EXPECT_NEAR (l * l + r * r, 1.0f, 1e-6f) << p;
        EXPECT_GE (l, -1e-6f);
        EXPECT_GE (r, -1e-6f);
    }
    float l = 0.0f, r = 0.0f;
    DashboardSounds::panGains (250.0f, l, r);
    EXPECT_NEAR (r, 1.0f, 1e-6f); // clamped to the right end
}

TEST (DashboardSounds, EachClipHoldsThePhrasePannedAndDelayedForItsPoint)
{
    const double rate = 48000.0;
    const auto phrase = DashboardSounds::makePhrase (rate);
    ASSERT_EQ (phrase.size(), 648000u); // 13.5 s
    EXPECT_EQ (phrase, DashboardSounds::makePhrase (rate));
    float peak = 0.0f;
    for (float v : phrase)
        peak = std::max (peak, std::abs (v));
    EXPECT_NEAR (peak, 0.5f, 1e-6f);
    // Sound from the first beat to the last.
    const int n = (int) phrase.size();
    EXPECT_GT (rms (phrase.data(), 48000), 0.02);
    EXPECT_GT (rms (phrase.data() + n - 96000, 48000), 0.01);
    EXPECT_TRUE (DashboardSounds::makePhrase (0.0).empty());

    // Channel levels follow the pan law; the far side lags by 0.6 ms x |p| / 100
    // (29 samples at the ends, 14 halfway).
    struct Case
    {
        int point;
        double leftGain, rightGain;
        int lag; // of the right channel against the left
    };
    const Case cases[] = { { 0, 1.0, 0.0, 0 }, { 1, 0.92388, 0.382683, 14 }, { 2, 0.707107, 0.707107, 0 },
                           { 3, 0.382683, 0.92388, -14 }, { 4, 0.0, 1.0, 0 } };
    const double phraseRms = rms (phrase.data(), n);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.point);
        const auto clip = DashboardSounds::makeClip (c.point, rate);
        ASSERT_EQ (clip.getNumChannels(), 2);
        ASSERT_EQ (clip.getNumSamples(), n);
        EXPECT_NEAR (rms (clip.getReadPointer (0), n) / phraseRms, c.leftGain, 0.002);
        EXPECT_NEAR (rms (clip.getReadPointer (1), n) / phraseRms, c.rightGain, 0.002);
        if (c.leftGain > 0.0 && c.rightGain > 0.0)
        {
            EXPECT_EQ (bestLag (clip.getReadPointer (0), clip.getReadPointer (1), 96000, 40), c.lag);
        }
    }
    // The ends: the far side is silent, the near one is the phrase itself.
    const auto left = DashboardSounds::makeClip (0, rate);
    EXPECT_EQ (bestLag (phrase.data(), left.getReadPointer (0), 96000, 40), 0);
    EXPECT_EQ (bestLag (phrase.data(), DashboardSounds::makeClip (4, rate).getReadPointer (1), 96000, 40), 0);
    EXPECT_EQ (bestLag (phrase.data(), DashboardSounds::makeClip (1, rate).getReadPointer (1), 96000, 40), 14);
}

TEST (DashboardSounds, DecodingResamplesToThePlaybackRateAndWidensMono)
{
    struct Case
    {
        const char* name;
        double fileRate;
        int samples, channels;
        double playRate;
        int expectedLength;
    };
    const Case cases[] = {
        { "44.1 kHz mono for 48 kHz", 44100.0, 44100, 1, 48000.0, 48000 },
        { "44.1 kHz stereo for 48 kHz, odd length", 44100.0, 44101, 2, 48000.0, 48002 },   // ceil(44101 x 48000 / 44100)
        { "48 kHz for 44.1 kHz", 48000.0, 48000, 2, 44100.0, 44100 },
        { "the same rate", 48000.0, 24000, 2, 48000.0, 24000 },
        { "0.4 Hz away: kept", 48000.0, 24000, 2, 48000.4, 24000 },
        { "no rate: kept", 44100.0, 44100, 1, 0.0, 44100 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto bytes = sineWav (c.fileRate, c.samples, c.channels, 1000.0);
        ASSERT_GT (bytes.getSize(), 0u);
        const auto clip = DashboardSounds::decodeClip (bytes.getData(), bytes.getSize(), c.playRate);
        ASSERT_EQ (clip.getNumChannels(), 2);
        ASSERT_EQ (clip.getNumSamples(), c.expectedLength);

        // The tone keeps its pitch and its level at the new rate, on both channels.
        const double rate = c.playRate > 0.0 ? c.playRate : c.fileRate;
        const int n = clip.getNumSamples();
        for (int ch = 0; ch < 2; ++ch)
        {
            // Over the middle of the clip, clear of its fades.
            EXPECT_NEAR (testsupport::sineFrequency (clip.getReadPointer (ch), (std::size_t) (n / 10 + 1), (std::size_t) (n - n / 10), rate), 1000.0, 0.1);
            EXPECT_NEAR (rms (clip.getReadPointer (ch) + n / 10, n - n / 5), 0.5 / std::sqrt (2.0), 0.002);
        }
        EXPECT_EQ (clip.getSample (0, n / 2), clip.getSample (1, n / 2));
    }

    // Bytes that are no audio file, and no bytes: an empty 2-channel clip.
    const char junk[] = "this is not an audio file at all, only text";
    for (const auto& clip : { DashboardSounds::decodeClip (junk, sizeof (junk), 48000.0),
                              DashboardSounds::decodeClip (nullptr, 0, 48000.0) })
    {
        EXPECT_EQ (clip.getNumChannels(), 2);
        EXPECT_EQ (clip.getNumSamples(), 0);
    }
}
