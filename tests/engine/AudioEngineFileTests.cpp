/*
 * Drives an engine through file playback without sound hardware: the fixture hands it a fake 48
 * kHz device and runs blocks of 256 samples by hand. Each test writes its audio files to a scratch
 * folder, loads one, selects source 2 and compares the collected output with what JUCE's own
 * readers decode, sample by sample where no resampling or lossy coding comes between, by tone
 * level otherwise. Loading comes before setSource (2), which starts the playback. The output and
 * the reported position depend on the blocks run so far, so the order and number of play calls in
 * a test are part of its expected values.
 */
#include <gtest/gtest.h>

#include "tests/engine/AudioEngineTestSupport.h"
#include "tests/support/Artifacts.h"
#include "tests/support/JackTestSupport.h"

#include "engine/audio/AudioEngine.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <thread>

using namespace enginetest;

namespace
{
    // Rate of the fake device and of most test files. With both equal no samples are interpolated,
    // so output can be compared for exact equality.
    constexpr double rate = 48000.0;
    constexpr double pi = juce::MathConstants<double>::pi;

    // The transport reports the position its resampler has read up to: a few samples
    // ahead of what was played.
    constexpr double positionTolerance = 4.0 / rate;

    // Values on the 16-bit grid, so every format stores them without loss.
    float quantise (double v)
    {
        // The upper limit is one step below 1.0 because 1.0 would become 32768, one more than 16
        // bits hold. Example: 0.9 * 32768 = 29491.2, rounded to 29491 and divided again.
        return (float) (std::round (juce::jlimit (-1.0, 32767.0 / 32768.0, v) * 32768.0) / 32768.0);
    }

    // A different tone on each of the first four channels, so a mix shows which channels went into
    // it; the third is loud at 0.9 and would stand out. An offset lifts the signal and shrinks the
    // tone to fit: with 0.5 the 0.4 tone swings by 0.2 and stays between 0.3 and 0.7.
    juce::AudioBuffer<float> tones (int channels, int length, double fileRate, double offset = 0.0)
    {
        const double freqs[] = { 441.0, 1000.0, 3000.0, 5000.0 };
        const double amps[] = { 0.4, 0.3, 0.9, 0.9 };
        juce::AudioBuffer<float> b (channels, length);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                b.setSample (c, i, quantise (offset + (1.0 - offset) * amps[c % 4] * std::sin (2.0 * pi * freqs[c % 4] * i / fileRate)));
        return b;
    }

    // A sawtooth whose value tells the position in the file.
    juce::AudioBuffer<float> positionRamp (int length)
    {
        // Runs from -0.5 upwards in steps of 1/32768, which 16 bits store exactly, and repeats
        // after 32768 samples. Keep files shorter than that, or one value stands for two
        // positions.
        juce::AudioBuffer<float> b (1, length);
        for (int i = 0; i < length; ++i)
            b.setSample (0, i, (float) ((i % 32768) - 16384) / 32768.0f);
        return b;
    }

    // Returns false when the file cannot be opened or the format refuses the rate, channels or
    // bits. Until a writer exists the unique_ptr still owns the stream, so the early return closes
    // it.
    bool writeFile (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& data,
                    double fileRate, int bits, int quality = 0)
    {
        // A JUCE output stream on an existing file appends to it, so an old file of the same name
        // has to go first.
        file.deleteFile();
        auto stream = file.createOutputStream();
        if (stream == nullptr)
            return false;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream.get(), fileRate, (unsigned) data.getNumChannels(), bits, {}, quality));
        if (writer == nullptr)
            return false;
        stream.release(); // owned by the writer now
        // The writer is destroyed on return, which completes the header and closes the file;
        // callers can read it straight away.
        return writer->writeFromAudioSampleBuffer (data, 0, data.getNumSamples());
    }

    // What the engine should play from a file: the mean of its first two channels, as the
    // format's own reader decodes them.
    std::vector<float> expectedMix (const juce::File& file)
    {
        juce::AudioFormatManager m;
        m.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (m.createReaderFor (file));
        if (reader == nullptr)
            return {};
        juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
        // The whole file goes into one buffer, which suits the short files here. The two flags ask
        // for the left and the right channel.
        reader->read (&b, 0, b.getNumSamples(), 0, true, true);
        const int c = std::min (2, b.getNumChannels());
        std::vector<float> mix ((size_t) b.getNumSamples());
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            float s = 0.0f;
            for (int ch = 0; ch < c; ++ch)
                s += b.getSample (ch, i);
            // Compared with the engine's output for equality, so the arithmetic matters: a mono
            // file passes through untouched, and for two channels the factor is exactly 0.5.
            mix[(size_t) i] = c > 1 ? s * (1.0f / (float) c) : s;
        }
        return mix;
    }

    // Amplitude of the component at hz (single-bin DFT).
    double toneAmplitude (const std::vector<float>& x, double hz, double sampleRate)
    {
        // A real sine shares its strength between hz and -hz, hence the factor 2: a 0.5 tone sums
        // to about 0.25 per sample and gives 0.5. Windows that hold no whole number of cycles add
        // a small error, which the callers' tolerances absorb. x must not be empty, as the sum is
        // divided by its size.
        std::complex<double> sum;
        for (size_t i = 0; i < x.size(); ++i)
            sum += (double) x[i] * std::polar (1.0, -2.0 * pi * hz * (double) i / sampleRate);
        return 2.0 * std::abs (sum) / (double) x.size();
    }

    // Engine, device and formats are made anew for each test, so no loaded file or position
    // carries over from one to the next.
    class AudioEngineFiles : public ::testing::Test
    {
    protected:
        AudioEngine engine;
        FakeDevice device { rate, 256 };
        juce::File dir = testsupport::scratchDir ("engine-files");
        juce::WavAudioFormat wav;
        juce::AiffAudioFormat aiff;
        juce::FlacAudioFormat flac;
        juce::OggVorbisAudioFormat ogg;

        // The engine has to hear of the device before the first block is run, as a real device
        // manager would tell it.
        void SetUp() override { engine.audioDeviceAboutToStart (&device); }
        void TearDown() override { dir.deleteRecursively(); }

        // Plays blocks, giving the read-ahead thread time to keep up.
        std::vector<float> play (int blocks)
        {
            // A block lasts 5.3 ms at 48 kHz but the pause is 1 ms, so tests can run faster than
            // real time. Successive calls continue the same playback; the result is out[0] of the
            // blocks, joined.
            std::vector<float> all;
            for (int b = 0; b < blocks; ++b)
            {
                const auto out = runBlock (engine, {}, 1, 256);
                all.insert (all.end(), out[0].begin(), out[0].end());
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
            return all;
        }

        juce::File writeWav (const juce::String& name, const juce::AudioBuffer<float>& data, double fileRate = rate)
        {
            // EXPECT rather than ASSERT, since a function that returns a value cannot use ASSERT.
            // A failed write is reported and the test goes on with the file name.
            auto f = dir.getChildFile (name);
            EXPECT_TRUE (writeFile (wav, f, data, fileRate, 16));
            return f;
        }

        void loadAndStart (const juce::File& f)
        {
            // A failed ASSERT leaves this helper but not the calling test, whose later checks then
            // fail as well.
            juce::String error;
            ASSERT_TRUE (engine.loadAudioFile (f, error)) << error;
            ASSERT_TRUE (engine.setSource (2));
        }
    };
}

TEST_F (AudioEngineFiles, LosslessFormatsPlayTheMeanOfTheirFirstTwoChannels)
{
    // JUCE's FLAC reader shifts decoded samples left, which the undefined-behaviour
    // sanitizer reports for negative ones: the FLAC file's samples stay positive.
    struct Case { const char* name; juce::AudioFormat* format; int channels; int bits; double offset; };
    // The three-channel file proves that the third channel stays out of the mix; the others vary
    // container, sample size and channel count.
    const Case cases[] = {
        { "stereo16.wav", &wav, 2, 16, 0.0 },
        { "three-channels.wav", &wav, 3, 32, 0.0 },
        { "mono24.aiff", &aiff, 1, 24, 0.0 },
        { "stereo.aif", &aiff, 2, 16, 0.0 },
        { "stereo24.flac", &flac, 2, 24, 0.5 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Stops the file of the case before, so that each case loads into an engine that is not
        // playing.
        whileDevicePlays (engine, [&] { engine.stop(); });

        const auto file = dir.getChildFile (c.name);
        ASSERT_TRUE (writeFile (*c.format, file, tones (c.channels, 24000, rate, c.offset), rate, c.bits));
        const auto expected = expectedMix (file);
        // Also guards the iterator range below: 12 blocks take 3072 of these samples.
        ASSERT_EQ (expected.size(), 24000u);

        loadAndStart (file);
        EXPECT_EQ (engine.loadedFileName, juce::String (c.name));
        EXPECT_EQ (engine.fileChannels.load(), std::min (c.channels, 2));
        EXPECT_DOUBLE_EQ (engine.fileLengthSec.load(), 0.5);

        const auto out = play (12);
        EXPECT_EQ (out, std::vector<float> (expected.begin(), expected.begin() + (long) out.size()));
        EXPECT_NEAR (engine.playPositionSec.load(), 12 * 256 / rate, positionTolerance);
    }

    // The mono mix really is the mean: 0.4 at 441 Hz and 0.3 at 1 kHz become 0.2 and 0.15.
    const auto mix = expectedMix (dir.getChildFile ("stereo16.wav"));
    EXPECT_NEAR (toneAmplitude (mix, 441.0, rate), 0.2, 1e-3);
    EXPECT_NEAR (toneAmplitude (mix, 1000.0, rate), 0.15, 1e-3);
}

TEST_F (AudioEngineFiles, LossyFormatsPlayTheirTone)
{
    // A 1 kHz tone at 0.5 in Ogg Vorbis (JUCE's writer) and MP3 (made with lame).
    juce::AudioBuffer<float> tone (1, 48000);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, (float) (0.5 * std::sin (2.0 * pi * 1000.0 * i / rate)));

    const auto oggFile = dir.getChildFile ("tone.ogg");
    ASSERT_TRUE (writeFile (ogg, oggFile, tone, rate, 16, 4));

    const auto source = writeWav ("tone-for-mp3.wav", tone);
    const auto mp3File = dir.getChildFile ("tone.mp3");
    const int lame = testsupport::runCommand ({ "lame", "--quiet", "-b", "192", source.getFullPathName().toStdString(),
                                                mp3File.getFullPathName().toStdString() },
                                              dir.getChildFile ("lame.log"));
    ASSERT_EQ (lame, 0) << "lame is needed to make the MP3 test file (scripts/setup.sh installs it)";

    for (const auto& file : { oggFile, mp3File })
    {
        SCOPED_TRACE (file.getFileName());
        loadAndStart (file);
        EXPECT_EQ (engine.fileChannels.load(), 1);
        // Wide tolerance, because lossy encoders may pad the start and end of the signal.
        EXPECT_NEAR (engine.fileLengthSec.load(), 1.0, 0.1);

        play (20); // past the encoder's start-up
        // With the 20 blocks before, 15360 of 48000 samples are used, so the loop point stays out
        // of the measurement.
        const auto out = play (40);
        EXPECT_NEAR (toneAmplitude (out, 1000.0, rate), 0.5, 0.03);
        // Near silence away from the tone shows that a clean sine came out, not noise that happens
        // to contain 1 kHz.
        EXPECT_LT (toneAmplitude (out, 1500.0, rate), 0.01);
        whileDevicePlays (engine, [&] { engine.stop(); });
    }
}

TEST_F (AudioEngineFiles, FileOfAnotherRatePlaysAtItsOwnSpeed)
{
    const auto file = writeWav ("tone-44k.wav", tones (1, 44100, 44100.0), 44100.0);
    loadAndStart (file);
    EXPECT_DOUBLE_EQ (engine.fileLengthSec.load(), 1.0);

    play (20);
    const auto out = play (40);
    // Without resampling the tone would sound at 441 * 48000 / 44100 = 480 Hz and be missing here.
    EXPECT_NEAR (toneAmplitude (out, 441.0, rate), 0.4, 0.01);
    // Position counts in file time: 15360 samples at 48 kHz are 0.32 s, where counting them at the
    // file's 44.1 kHz would give 0.348 s.
    EXPECT_NEAR (engine.playPositionSec.load(), 60 * 256 / rate, 2e-3);
}

TEST_F (AudioEngineFiles, FileLoopsWithoutEnd)
{
    const auto file = writeWav ("short.wav", positionRamp (3000));
    const auto expected = expectedMix (file);
    loadAndStart (file);

    // (Longer than the read-ahead's chunks of 2048: JUCE's looping reader source fills a
    // chunk that spans more than one whole file only up to the first wrap.)
    const auto out = play (40);
    // 10240 samples cross the end of the file three times; sample 3000 must equal sample 0, with
    // no gap or repeat at the seam.
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ (out[i], expected[i % 3000]) << i;
}

TEST_F (AudioEngineFiles, SeekRequestsAreAppliedOnceOnTheNextBlock)
{
    const auto file = writeWav ("ramp.wav", positionRamp (24000));
    const auto expected = expectedMix (file);

    // A request written before setSource (2) is discarded: playback starts at 0.
    ASSERT_TRUE (engine.loadAudioFile (file));
    engine.pendingSeekSec = 0.3;
    ASSERT_TRUE (engine.setSource (2));
    auto out = play (2);
    EXPECT_EQ (out[0], expected[0]);
    EXPECT_DOUBLE_EQ (engine.pendingSeekSec.load(), -1.0);

    // While playing: applied on the next block, once.
    engine.pendingSeekSec = 0.25;
    play (1);
    EXPECT_DOUBLE_EQ (engine.pendingSeekSec.load(), -1.0);
    // 0.25 s is sample 12000, and the block that applied the seek has already moved on by 256. Its
    // output is not checked, since the read-ahead may not have refilled yet.
    EXPECT_NEAR (engine.playPositionSec.load(), 0.25 + 256 / rate, positionTolerance);

    std::this_thread::sleep_for (std::chrono::milliseconds (30)); // the read-ahead refills
    out = play (4);
    // Starting at 12256 also proves the request was used once: a second seek would start again at
    // 12000.
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ (out[i], expected[12000 + 256 + i]) << i;
    EXPECT_NEAR (engine.playPositionSec.load(), (12000 + 5 * 256) / rate, positionTolerance);
}

TEST_F (AudioEngineFiles, PinkNoiseInBetweenResumesTheFileWhereItStopped)
{
    const auto file = writeWav ("ramp.wav", positionRamp (24000));
    const auto expected = expectedMix (file);
    loadAndStart (file);
    play (4);

    ASSERT_TRUE (engine.setSource (1));
    play (10);
    // Ten blocks of noise leave the position at 1024 samples, so the file stands still meanwhile.
    EXPECT_NEAR (engine.playPositionSec.load(), 4 * 256 / rate, positionTolerance);

    ASSERT_TRUE (engine.setSource (2));
    const auto out = play (2);
    EXPECT_EQ (out[0], expected[4 * 256]);
}

TEST_F (AudioEngineFiles, LoadingAFileWhilePlayingStopsTheTransport)
{
    loadAndStart (writeWav ("first.wav", tones (2, 24000, rate)));
    play (4);

    const auto second = writeWav ("second.wav", positionRamp (24000));
    bool loaded = false;
    whileDevicePlays (engine, [&] { loaded = engine.loadAudioFile (second); });
    ASSERT_TRUE (loaded);
    EXPECT_TRUE (engine.running.load());
    EXPECT_EQ (engine.source.load(), 2);
    EXPECT_EQ (engine.loadedFileName, "second.wav");
    EXPECT_DOUBLE_EQ (engine.playPositionSec.load(), 0.0);

    auto out = play (4);
    // The ramp stays below zero for its first 16384 samples, so all-zero output means the new file
    // is not playing, though running and source are unchanged.
    EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float v) { return v == 0.0f; }));

    ASSERT_TRUE (engine.setSource (2));
    out = play (2);
    // The ramp begins at -0.5 and the first file's tones at 0, so this sample tells the two files
    // apart.
    EXPECT_EQ (out[0], expectedMix (second)[0]);
}

TEST_F (AudioEngineFiles, FilesThatDoNotDecodeAreRefusedAndThePlayingFileGoesOn)
{
    const auto good = writeWav ("good.wav", positionRamp (24000));
    const auto expected = expectedMix (good);
    loadAndStart (good);
    play (2);

    juce::MemoryBlock noise (20000);
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    juce::Random r (3);
    r.fillBitsRandomly (noise.getData(), noise.getSize());

    // Files cut short: a WAV and an AIFF whose headers promise far more data than they hold,
    // and a WAV cut inside its header.
    auto cutShort = [&] (juce::AudioFormat& format, const juce::String& name, int keep)
    {
        // Writes a whole file of 192000 bytes of audio and returns a copy of its first bytes; keep
        // must not exceed the file's size. The complete file stays in the folder under its own
        // name, apart from the case's.
        juce::MemoryBlock whole;
        writeFile (format, dir.getChildFile (name), tones (2, 48000, rate), rate, 16);
        dir.getChildFile (name).loadFileAsData (whole);
        return juce::MemoryBlock (whole.getData(), (size_t) keep);
    };

    struct Case { const char* name; juce::MemoryBlock content; };
    std::vector<Case> cases;
    cases.push_back ({ "empty.wav", {} });
    cases.push_back ({ "noise.wav", noise });
    cases.push_back ({ "noise.mp3", noise });
    cases.push_back ({ "noise.flac", noise });
    cases.push_back ({ "noise.ogg", noise });
    cases.push_back ({ "text.aiff", juce::MemoryBlock ("not audio at all", 16) });
    cases.push_back ({ "cut-in-header.wav", cutShort (wav, "whole.wav", 30) });
    cases.push_back ({ "cut-short.wav", cutShort (wav, "whole.wav", 20000) });
    cases.push_back ({ "cut-short.aiff", cutShort (aiff, "whole.aiff", 20000) });

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto f = dir.getChildFile (c.name);
        // JUCE's replaceWithData deletes the file when given no bytes, so the empty file is made
        // with create instead; otherwise this case would test a missing file.
        if (c.content.isEmpty())
            ASSERT_TRUE (f.create().wasOk());
        else
            ASSERT_TRUE (f.replaceWithData (c.content.getData(), c.content.getSize()));
        ASSERT_TRUE (f.existsAsFile());

        juce::String error;
        EXPECT_FALSE (engine.loadAudioFile (f, error));
        EXPECT_TRUE (error.contains (c.name)) << error;

        // A refused file must leave the loaded one's name and length as they were.
        EXPECT_EQ (engine.loadedFileName, "good.wav");
        EXPECT_DOUBLE_EQ (engine.fileLengthSec.load(), 0.5);
    }

    juce::String error;
    EXPECT_FALSE (engine.loadAudioFile (dir.getChildFile ("missing.wav"), error));
    EXPECT_FALSE (error.isEmpty());
    EXPECT_FALSE (engine.loadAudioFile (dir, error)); // a folder

    // Playback went on where it was, after the two blocks played before.
    const auto out = play (2);
    // No block is run during the refusals, so playback goes on at sample 2 * 256 = 512; a reload
    // or restart of the file would show as another ramp value.
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ (out[i], expected[512 + i]) << i;
}
