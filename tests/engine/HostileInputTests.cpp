// Inputs from outside that once crashed, hung, took seconds or gigabytes, or were read
// wrongly: the crafted files in tests/data/hostile (made by make_hostile_inputs.py). Each
// is refused with a reason or handled safely, quickly and in little memory, and what was
// there before (the playing file, the calibration, the settings) stays.
#include <gtest/gtest.h>

#include "tests/engine/AudioEngineTestSupport.h"
#include "tests/engine/SettingsSandbox.h"
#include "tests/support/Artifacts.h"
#include "tests/support/CpuSeconds.h"
#include "tests/support/HeldByPipe.h"

#include "engine/audio/AudioEngine.h"
#include "engine/stores/MicCalibration.h"
#include "engine/stores/ReferenceLevels.h"
#include "engine/stores/SettingsFileGuard.h"
#include "engine/io/PlayableAudioFile.h"
#include "engine/io/SndfileReader.h"

#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <thread>

using namespace enginetest;

namespace
{
    juce::File hostileDir (const char* kind)
    {
        return juce::File (TOLM_TEST_DATA_DIR).getChildFile ("hostile").getChildFile (kind);
    }

    juce::String utf8 (const char* s) { return juce::String::fromUTF8 (s); }

    // The process's peak resident memory so far, in MB (Linux).
    double peakResidentMb()
    {
        std::ifstream status ("/proc/self/status");
        std::string key;
        while (status >> key)
        {
            double kb = 0.0;
            if (key == "VmHWM:" && status >> kb)
                return kb / 1024.0;
        }
        return 0.0;
    }

    // What one hostile input may cost the thread that reads it: far above what each takes
    // under the sanitizers (under 0.3 s), far below what the old faults took (25 s to hours).
    constexpr double cpuLimitSeconds = 5.0;

    // A steady mono file at 0.25, playing while the hostile one is tried.
    juce::File writeSteadyWav (const juce::File& f)
    {
        juce::WavAudioFormat wav;
        f.deleteFile();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (f.createOutputStream().release(), 48000.0, 1, 16, {}, 0));
        juce::AudioBuffer<float> b (1, 24000);
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (0, i, 0.25f);
        writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
        return f;
    }
}

//==============================================================================
TEST (HostileAudioFiles, EachIsRefusedWithItsReasonOrPlaysBoundedAndThePlayingFileGoesOn)
{
    // What must happen to the files of the reported cases; a reason fragment means refused
    // with that reason, "" means refused or played safely.
    const std::map<juce::String, const char*> expected {
        { "rate-2e9.wav", "샘플레이트" }, { "rate-1.6e9.wav", "샘플레이트" }, { "rate-1000.wav", "샘플레이트" },
        { "aiff-rate-1e12.aiff", "샘플레이트" },
        { "channels-5000.wav", "" }, { "channels-3000-frame-6000-bytes.wav", "" }, { "channels-9.wav", "채널 수 9" },
        { "aiff-channels-4000.aiff", "" },
        { "data-size-huge.wav", "잘려" },
        { "float-7e8.wav", "+24 dBFS" }, { "mp3-global-gain-255.mp3", "+24 dBFS" },
        { "flac-total-huge.flac", "24시간" }, { "flac-total-zero.flac", "24시간" },
        { "mp3-short-read.mp3", "손상" },
    };

    AudioEngine engine;
    FakeDevice device { 48000.0, 256 };
    engine.audioDeviceAboutToStart (&device);
    const auto dir = testsupport::scratchDir ("hostile-audio");
    const auto steady = writeSteadyWav (dir.getChildFile ("steady.wav"));

    juce::String error;
    ASSERT_TRUE (engine.loadAudioFile (steady, error)) << error;
    ASSERT_TRUE (engine.setSource (2));
    runOutput (engine, 4);

    const double memoryBefore = peakResidentMb();
    int refused = 0, played = 0;

    for (const auto& file : hostileDir ("audio").findChildFiles (juce::File::findFiles, false))
    {
        const auto name = file.getFileName();
        SCOPED_TRACE (name.toStdString());

        error = {};
        bool loaded = false;
        EXPECT_LT (testsupport::threadCpuSecondsOf ([&] { whileDevicePlays (engine, [&] { loaded = engine.loadAudioFile (file, error); }); }),
                   cpuLimitSeconds);

        const auto it = expected.find (name);
        if (it != expected.end())
        {
            EXPECT_FALSE (loaded);
            EXPECT_TRUE (error.contains (utf8 (it->second))) << error;
        }

        if (! loaded)
        {
            ++refused;
            EXPECT_TRUE (error.startsWith (utf8 ("파일을 열 수 없습니다: ") + name + utf8 (" — "))) << error;
            EXPECT_GT (error.fromFirstOccurrenceOf (utf8 (" — "), false, false).length(), 5) << error;

            // The steady file still plays, at its level.
            EXPECT_EQ (engine.loadedFileName, "steady.wav");
            EXPECT_DOUBLE_EQ (engine.fileLengthSec.load(), 0.5);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
            const auto out = runOutput (engine, 2);
            EXPECT_NEAR (out.back(), 0.25f, 1e-3f);
            continue;
        }

        ++played;
        ASSERT_TRUE (engine.setSource (2));
        for (int round = 0; round < 2; ++round)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
            for (float v : runOutput (engine, 8))
                ASSERT_TRUE (std::isfinite (v) && std::abs (v) <= SndfileReader::maxSampleValue) << v;
            engine.pendingSeekSec = engine.fileLengthSec.load() * 0.5;
        }

        // Back to the steady file for the next case.
        whileDevicePlays (engine, [&] { loaded = engine.loadAudioFile (steady, error); });
        ASSERT_TRUE (loaded) << error;
        ASSERT_TRUE (engine.setSource (2));
    }

    EXPECT_LT (peakResidentMb() - memoryBefore, 100.0);
    EXPECT_GE (refused, (int) expected.size());
    std::cout << "hostile audio files: " << refused << " refused, " << played << " played" << std::endl;
    dir.deleteRecursively();
}

// A chosen "audio file" that is a named pipe or a device is refused at once, never opened
// (libsndfile would wait on the pipe for a writer, holding the caller).
TEST (HostileAudioFiles, APipeOrADeviceIsRefusedAtOnce)
{
    const auto dir = testsupport::scratchDir ("hostile-audio-pipe");
    const auto pipe = dir.getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0644), 0);

    for (const auto& file : { pipe, juce::File ("/dev/zero") })
    {
        SCOPED_TRACE (file.getFullPathName());
        std::unique_ptr<SndfileReader> reader;
        juce::String error;
        EXPECT_TRUE (testsupport::returnsWithoutAWriter (pipe, [&] { reader = openPlayableAudioFile (file, error); }))
            << "the open was held";
        EXPECT_EQ (reader, nullptr);
        EXPECT_EQ (error, utf8 ("파일을 열 수 없습니다: ") + file.getFileName() + utf8 (" — 일반 파일이 아닙니다 (파이프나 장치)"));
    }
    dir.deleteRecursively();
}

TEST (HostileAudioFiles, AFileOfMoreChannelsPlaysItsFirstTwo)
{
    // Four channels: 0.5, -0.25, 0.9, 0.9. The engine plays the mean of the first two.
    const auto dir = testsupport::scratchDir ("hostile-audio-channels");
    const auto f = dir.getChildFile ("four.wav");
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (f.createOutputStream().release(), 48000.0, 4, 24, {}, 0));
        juce::AudioBuffer<float> b (4, 4800);
        const float level[] = { 0.5f, -0.25f, 0.9f, 0.9f };
        for (int c = 0; c < 4; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), level[c], b.getNumSamples());
        writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    }

    AudioEngine engine;
    FakeDevice device { 48000.0, 256 };
    engine.audioDeviceAboutToStart (&device);
    juce::String error;
    ASSERT_TRUE (engine.loadAudioFile (f, error)) << error;
    EXPECT_EQ (engine.fileChannels.load(), 2);
    ASSERT_TRUE (engine.setSource (2));
    std::this_thread::sleep_for (std::chrono::milliseconds (5));
    const auto out = runOutput (engine, 4);
    EXPECT_NEAR (out.back(), 0.125f, 1e-4f);
    dir.deleteRecursively();
}

TEST (HostileAudioFiles, AFileThatTurnsOutDamagedOrTooLoudWhilePlayingStopsWithTheReason)
{
    // Both open (their first second is sound) and go wrong later: a read that ends before
    // the declared length, and values at the reader's +24 dBFS bound.
    const std::pair<const char*, const char*> cases[] = {
        { "mp3-damaged-after-one-second.mp3", "손상" },
        { "float-7e8-after-one-second.wav", "+24 dBFS" },
    };

    for (const auto& [name, reason] : cases)
    {
        SCOPED_TRACE (name);
        AudioEngine engine;
        FakeDevice device { 48000.0, 256 };
        engine.audioDeviceAboutToStart (&device);

        juce::String error;
        ASSERT_TRUE (engine.loadAudioFile (hostileDir ("audio").getChildFile (name), error)) << error;
        ASSERT_TRUE (engine.setSource (2));
        EXPECT_EQ (engine.takeFilePlaybackError(), juce::String());

        // Up to 4 s of audio, paced so that the read-ahead thread keeps up.
        float loudest = 0.0f;
        juce::String stopped;
        for (int block = 0; block < 750 && stopped.isEmpty(); ++block)
        {
            for (float v : runOutput (engine, 1))
            {
                ASSERT_TRUE (std::isfinite (v) && std::abs (v) < SndfileReader::maxSampleValue) << v;
                loudest = std::max (loudest, std::abs (v));
            }
            if (block % 8 == 0)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
                stopped = engine.takeFilePlaybackError();
            }
        }

        EXPECT_GT (loudest, 0.05f) << "the file played before it stopped";
        EXPECT_TRUE (stopped.startsWith (utf8 ("파일을 열 수 없습니다: ") + name + utf8 (" — "))) << stopped;
        EXPECT_TRUE (stopped.contains (utf8 (reason))) << stopped;
        EXPECT_FALSE (engine.running.load());
        EXPECT_EQ (engine.takeFilePlaybackError(), juce::String()) << "told once";

        // Started again, it stays silent until another file is loaded.
        ASSERT_TRUE (engine.setSource (2));
        for (float v : runOutput (engine, 40))
            ASSERT_EQ (v, 0.0f);

        const auto dir = testsupport::scratchDir ("hostile-audio-after-stop");
        ASSERT_TRUE (engine.loadAudioFile (writeSteadyWav (dir.getChildFile ("steady.wav")), error)) << error;
        ASSERT_TRUE (engine.setSource (2));
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        EXPECT_NEAR (runOutput (engine, 4).back(), 0.25f, 1e-3f);
        dir.deleteRecursively();
    }
}

//==============================================================================
namespace
{
    class HostileCalibration : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            testsupport::sandboxSettingsFile();
            folder = testsupport::scratchDir ("hostile-cal");
        }
        void TearDown() override
        {
            ReferenceLevels::getInstance().setMicCalPath ({});
            folder.deleteRecursively();
        }

        juce::File write (const std::string& bytes)
        {
            auto f = folder.getChildFile ("mic.txt");
            f.replaceWithData (bytes.data(), bytes.size());
            return f;
        }

        juce::File folder;
    };
}

TEST_F (HostileCalibration, DecimalCommasAreReadWhereColumnsAreSeparatedBySemicolonsOrTabs)
{
    struct Case { const char* name; std::string text; float sensitivity; float at1k; float at20k; };
    const Case cases[] = {
        { "semicolons", "* Sens Factor =-1,25dB\n20,00;-0,50\n1000,00;0,75\n10000,00;1,25\n20000,00;-2,75\n",
          -1.25f, -0.75f, 2.75f },
        { "semicolon and spaces", "\"Sens Factor = 0,5 dB\"\n20,0; -0,5\n1000,0; 0,25\n10000,0; 1\n20000,0; -2,5\n",
          0.5f, -0.25f, 2.5f },
        { "tabs, phase column", "20,00\t-0,50\t1,5\n1000,00\t0,75\t0\n10000,00\t1,25\t0\n20000,00\t-2,75\t0\n",
          0.0f, -0.75f, 2.75f },
        { "commas as column separators stay so", "Freq,dB\n20,-0.5\n1000,0.75\n10000,1.25\n20000,-2.75\n",
          0.0f, -0.75f, 2.75f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MicCalibration cal;
        juce::String error;
        ASSERT_TRUE (cal.load (write (c.text), error)) << error;
        EXPECT_FLOAT_EQ (cal.getSensitivity(), c.sensitivity);
        EXPECT_NEAR (cal.correctionAt (1000.0f), c.at1k, 1e-6);
        EXPECT_NEAR (cal.correctionAt (20000.0f), c.at20k, 1e-6);
    }
}

TEST_F (HostileCalibration, UnreadableNumbersAreRefusedAndThePreviousCurveStays)
{
    MicCalibration cal;
    juce::String error;
    ASSERT_TRUE (cal.load (write ("20 1\n1000 2\n10000 3\n20000 4\n"), error)) << error;
    const auto path = cal.getPath();

    struct Case { const char* name; std::string bytes; const char* message; };
    const Case cases[] = {
        { "decimal commas between spaces", "20,00 -0,50\n1000,00 0,75\n10000,00 1,25\n20000,00 -2,75\n", "소수점 쉼표" },
        { "thousands separator between spaces", "20 0\n100 0\n1,000 0.5\n10000 0\n", "소수점 쉼표" },
        { "byte-order mark only", "\xef\xbb\xbf", "보정 데이터를 읽지 못했습니다" },
        { "byte-order mark and one digit", "\xef\xbb\xbf" "2", "1번째 줄을 읽지 못했습니다: 주파수 '2' 옆에 편차(dB) 값이 없습니다." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        error = {};
        EXPECT_FALSE (cal.load (write (c.bytes), error));
        EXPECT_TRUE (error.contains (utf8 (c.message))) << error;
        EXPECT_EQ (cal.getPath(), path);
        EXPECT_FLOAT_EQ (cal.correctionAt (1000.0f), -2.0f);
    }

    // The crafted files: each refused with its reason ("" for any reason), quickly.
    const std::map<juce::String, const char*> refusals {
        { "overlong-utf8-after-sign.txt", "2번째 줄을 읽지 못했습니다: 주파수 '+" },
        { "long-token-100kb.txt", "한 줄이 너무 깁니다" },
        { "sensitivity-1e400.txt", "감도" },
        { "sensitivity-4e38.txt", "감도" },
        { "thousands-separators.txt", "3번째 줄을 읽지 못했습니다: 숫자 '1.000,5'에 천 단위 구분 기호가 있습니다" },
        { "deviation-over-60-db.txt", "3번째 줄을 읽지 못했습니다: 편차 75 dB가" },
        { "repeated-frequency.txt", "5번째 줄을 읽지 못했습니다: 주파수 1000 Hz가 2번째 줄에 이미 있습니다." },
        { "numbers-strtod-reads.txt", "2번째 줄을 읽지 못했습니다" },
    };

    int refused = 0;
    for (const auto& file : hostileDir ("calibration").findChildFiles (juce::File::findFiles, false))
    {
        const auto name = file.getFileName();
        if (name == "overlong-utf8-after-sign-and-curve.txt" || name == "columns-freq-phase-db.txt")
            continue; // these load; see below

        SCOPED_TRACE (name.toStdString());
        error = {};
        bool loaded = true;
        EXPECT_LT (testsupport::threadCpuSecondsOf ([&] { loaded = cal.load (file, error); }), cpuLimitSeconds); // the 100 KB token took 25 s
        EXPECT_FALSE (loaded);
        if (const auto it = refusals.find (name); it != refusals.end())
        {
            ++refused;
            EXPECT_TRUE (error.contains (utf8 (it->second))) << error;
        }
        EXPECT_EQ (cal.getPath(), path);
        EXPECT_FLOAT_EQ (cal.correctionAt (1000.0f), -2.0f);
    }
    EXPECT_EQ (refused, (int) refusals.size());
}

TEST_F (HostileCalibration, NumbersAreReadAsStrtodReadsThemAndOverlongBytesAreNoSigns)
{
    MicCalibration cal;
    juce::String error;

    // 0e400 is 0 (the line stays), 0.001e310 is 1e307 (beyond any deviation: the file is
    // refused on that line), 1000 digits are out of range, and 1e-39 x 1e39 is 1 (JUCE kept
    // 18 digits and read 0).
    const auto strtod = hostileDir ("calibration").getChildFile ("numbers-strtod-reads.txt");
    EXPECT_FALSE (cal.load (strtod, error));
    EXPECT_TRUE (error.startsWith (utf8 ("보정 파일 2번째 줄을 읽지 못했습니다: 편차 0.001e310 dB"))) << error;
    const auto parsed = MicCalibration::parse (strtod.loadFileAsString());
    EXPECT_EQ (parsed.frequencies, (std::vector<float> { 20.0f, 1000.0f, 10000.0f, 20000.0f }));
    EXPECT_EQ (parsed.corrections[0], 0.0f);
    EXPECT_FLOAT_EQ (parsed.corrections[1], -1.0f);

    // Columns named by the header are read by their names: the level at 10 kHz is -2 dB
    // (its correction +2), not the phase's -20.
    ASSERT_TRUE (cal.load (hostileDir ("calibration").getChildFile ("columns-freq-phase-db.txt"), error)) << error;
    EXPECT_FLOAT_EQ (cal.correctionAt (10000.0f), 2.0f);
    EXPECT_FLOAT_EQ (cal.correctionAt (1000.0f), -0.75f);

    // Lines of a sign and invalid UTF-8 are no data lines; the curve after them loads.
    ASSERT_TRUE (cal.load (hostileDir ("calibration").getChildFile ("overlong-utf8-after-sign-and-curve.txt"), error)) << error;
    EXPECT_TRUE (cal.getDescription().contains (utf8 ("4점"))) << cal.getDescription();
    EXPECT_FLOAT_EQ (cal.correctionAt (1000.0f), -0.75f);
}

TEST_F (HostileCalibration, ALineOverTheLimitIsRefusedAndTheFileSizeLimitStaysLinear)
{
    MicCalibration cal;
    juce::String error;

    // A line of exactly the limit reads; one byte more is refused.
    const std::string good = "20 -0.5\n1000 0.75\n10000 1.25\n20000 -2.75\n";
    const std::string atLimit = "# " + std::string ((size_t) MicCalibration::maxLineBytes - 2, 'x') + "\n";
    ASSERT_TRUE (cal.load (write (atLimit + good), error)) << error;
    EXPECT_FALSE (cal.load (write ("#" + atLimit + good), error));
    EXPECT_TRUE (error.contains (utf8 ("한 줄이 너무 깁니다"))) << error;

    // The largest file accepted, as one token, is refused (the parse once would have taken
    // hours on it; its speed, and that of short lines, is in the benchmarks); the same size
    // of short lines loads.
    const auto oneToken = write (std::string ((size_t) MicCalibration::maxFileBytes - 8, '1') + " 0\n");
    bool loaded = true;
    EXPECT_LT (testsupport::threadCpuSecondsOf ([&] { loaded = cal.load (oneToken, error); }), cpuLimitSeconds);
    EXPECT_FALSE (loaded);
    EXPECT_TRUE (error.contains (utf8 ("한 줄이 너무 깁니다"))) << error;

    // (Frequencies a hundredth of a hertz apart: every line a point within the range.)
    std::string lines;
    for (int i = 0; (juce::int64) lines.size() < MicCalibration::maxFileBytes - 64; ++i)
        lines += std::to_string (20 + i / 100) + (i % 100 < 10 ? ".0" : ".") + std::to_string (i % 100) + " "
                 + std::to_string ((i % 13) - 6) + ".25\n";
    ASSERT_TRUE (cal.load (write (lines), error)) << error;
    EXPECT_FLOAT_EQ (cal.correctionAt (20.0f), 6.25f); // "20.00 -6.25"
}

//==============================================================================
namespace
{
    class HostileSettings : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            original = testsupport::sandboxSettingsFile();
            folder = testsupport::scratchDir ("hostile-settings");
        }
        void TearDown() override
        {
            ReferenceLevels::getInstance().useSettingsFile (original);
            folder.deleteRecursively();
        }

        juce::File original, folder;
    };

    void expectDefaults (const ReferenceLevels& r)
    {
        EXPECT_FLOAT_EQ (r.outputRefDBFS, ReferenceLevels::defaultOutputRefDBFS);
        EXPECT_FLOAT_EQ (r.targetSPL, ReferenceLevels::defaultTargetSPL);
        EXPECT_FLOAT_EQ (r.micRefSPL, ReferenceLevels::defaultMicRefSPL);
        EXPECT_FLOAT_EQ (r.micCalOffset, ReferenceLevels::defaultMicCalOffset);
        EXPECT_FLOAT_EQ (r.inputTargetDBFS, ReferenceLevels::defaultInputTargetDBFS);
        EXPECT_EQ (r.micInputChannel.load(), 0);
        EXPECT_FALSE (r.micCalibrated.load());
    }
}

TEST_F (HostileSettings, AFileThatDoesNotParseIsKeptAsideAndDefaultsAreUsed)
{
    auto& levels = ReferenceLevels::getInstance();

    for (const auto& source : hostileDir ("settings").findChildFiles (juce::File::findFiles, false, "*.settings"))
    {
        if (source.getFileName() == "not-numbers.settings")
            continue;

        SCOPED_TRACE (source.getFileName().toStdString());
        juce::MemoryBlock bytes;
        ASSERT_TRUE (source.loadFileAsData (bytes));

        const auto file = folder.getChildFile ("Tolm Reference Levels.settings");
        const auto aside = folder.getChildFile ("Tolm Reference Levels.settings.broken");
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        aside.deleteFile();

        levels.outputRefDBFS = -7.0f; // a value from before, which the failed load must not leave
        EXPECT_LT (testsupport::threadCpuSecondsOf ([&] { levels.useSettingsFile (file); }), cpuLimitSeconds);
        expectDefaults (levels);

        // The user's file is kept whole beside the new one, also after a save.
        levels.targetSPL = 90.0f;
        levels.save();
        juce::MemoryBlock kept;
        ASSERT_TRUE (aside.loadFileAsData (kept));
        EXPECT_EQ (kept, bytes);

        levels.useSettingsFile (file);
        EXPECT_FLOAT_EQ (levels.targetSPL, 90.0f);
        EXPECT_TRUE (aside.existsAsFile());
    }
}

TEST_F (HostileSettings, ValuesThatAreNotNumbersReadAsTheirDefaults)
{
    auto& levels = ReferenceLevels::getInstance();
    const auto file = folder.getChildFile ("levels.settings");
    ASSERT_TRUE (hostileDir ("settings").getChildFile ("not-numbers.settings").copyFileTo (file));

    levels.outputRefDBFS = -7.0f;
    levels.useSettingsFile (file);
    expectDefaults (levels);
    EXPECT_FALSE (file.getSiblingFile ("levels.settings.broken").exists());

    // Numbers in every form JUCE writes still read.
    ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                       "  <VALUE name=\"outputRefDBFS\" val=\" -12.5 \"/>\n"
                                       "  <VALUE name=\"targetSPL\" val=\"9.0e1\"/>\n"
                                       "  <VALUE name=\"micCalOffset\" val=\"+120\"/>\n"
                                       "  <VALUE name=\"inputTargetDBFS\" val=\"-6.\"/>\n</PROPERTIES>\n"));
    levels.useSettingsFile (file);
    EXPECT_FLOAT_EQ (levels.outputRefDBFS, -12.5f);
    EXPECT_FLOAT_EQ (levels.targetSPL, 90.0f);
    EXPECT_FLOAT_EQ (levels.micCalOffset, 120.0f);
    EXPECT_FLOAT_EQ (levels.inputTargetDBFS, -6.0f);
}

TEST (SettingsFileGuard, SoundTextIsAPropertiesDocumentInStrictUtf8)
{
    struct Case { const char* name; std::string bytes; bool sound; };
    const Case cases[] = {
        { "JUCE's own file", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n  <VALUE name=\"a\" val=\"1\"/>\n</PROPERTIES>\n", true },
        { "Korean path value", "<PROPERTIES><VALUE name=\"micCalPath\" val=\"/home/\xea\xb9\x80/mic.txt\"/></PROPERTIES>", true },
        { "empty", "", false },
        { "another root", "<SETTINGS/>", false },
        { "lone continuation byte", "<PROPERTIES>\x80</PROPERTIES>", false },
        { "overlong slash", "<PROPERTIES>\xc0\xaf</PROPERTIES>", false },
        { "surrogate", "<PROPERTIES>\xed\xa0\x80</PROPERTIES>", false },
        { "beyond U+10FFFF", "<PROPERTIES>\xf4\x90\x80\x80</PROPERTIES>", false },
        { "cut sequence at the end", "<PROPERTIES></PROPERTIES>\xe2\x82", false },
        { "escaped characters", "<PROPERTIES>\n  <VALUE name=\"p\" val=\"a&amp;b&lt;&#10;&#x4e2d;\"/>\n</PROPERTIES>", true },
        { "empty, self-closed", "<?xml version=\"1.0\"?><PROPERTIES/>", true },
        { "a child element", "<PROPERTIES><VALUE name=\"a\"><X/></VALUE></PROPERTIES>", false },
        { "unknown entity", "<PROPERTIES><VALUE name=\"a\" val=\"&bogus;\"/></PROPERTIES>", false },
        { "huge character reference", "<PROPERTIES><VALUE name=\"a\" val=\"&#99999999;\"/></PROPERTIES>", false },
        { "text after the end", "<PROPERTIES></PROPERTIES>x", false },
        { "zero byte", std::string ("<PROPERTIES>\0</PROPERTIES>", 26), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (isSoundSettingsText (c.bytes.data(), c.bytes.size()), c.sound);
    }

    // The document of 1.4 KB that kept JUCE's XML parser busy for seconds (valid UTF-8).
    juce::MemoryBlock slow;
    ASSERT_TRUE (hostileDir ("settings").getChildFile ("xml-parser-seconds.settings").loadFileAsData (slow));
    EXPECT_FALSE (isSoundSettingsText (slow.getData(), slow.getSize()));
}
