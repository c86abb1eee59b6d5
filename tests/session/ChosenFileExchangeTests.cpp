// A file the user chose is opened once and read from that descriptor: a path exchanged for
// a named pipe after it was looked at (by another program, or an attacker) never holds
// the reader, and never gets read in place of the file.
#include "engine/io/PlayableAudioFile.h"
#include "engine/io/RegularFile.h"
#include "engine/stores/MicCalibration.h"
#include "session/SessionFile.h"
#include "tests/engine/SettingsSandbox.h"
#include "tests/support/HeldByPipe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <sys/stat.h>

namespace
{
    // Clears the stage hook when the test ends, however it ends.
    struct ExchangeHookGuard
    {
        ~ExchangeHookGuard() { RegularFile::setStageHook ({}); }
    };

    juce::File exchangeScratch()
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("tolm-exchange-", {}, false);
        f.createDirectory();
        return f;
    }

    // Half a second of a 1 kHz tone at -20 dBFS, 48 kHz, 16 bits.
    void writeExchangeTone (const juce::File& file)
    {
        juce::AudioBuffer<float> tone (1, 24000);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.1f * std::sin (2.0f * juce::MathConstants<float>::pi * 1000.0f * (float) i / 48000.0f));
        file.deleteFile();
        std::unique_ptr<juce::OutputStream> out (file.createOutputStream().release());
        ASSERT_NE (out, nullptr);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), 48000.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        out.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples()));
    }
}

// Each reader of chosen files, with its path exchanged for a named pipe right after the
// path was looked at (the reader must refuse what it opened) and right after it was opened
// (the reader must read the file it opened). Each load runs on a thread of its own and is
// let go after 10 s by a writer, so that a held load fails the test instead of hanging it.
TEST (ChosenFileExchange, APathExchangedForAPipeNeverHoldsTheReader)
{
    testsupport::sandboxSettingsFile();
    const ExchangeHookGuard guard;
    const auto folder = exchangeScratch();

    struct Reader
    {
        const char* name;
        const char* fileName;
        std::function<void (const juce::File&)> write;
        std::function<bool (const juce::File&, juce::String&)> load;
        juce::String refusal;   // for a pipe
    };

    const Reader readers[] = {
        { "session", "job.tolm",
          [] (const juce::File& f)
          {
              juce::String error;
              ASSERT_TRUE (Session::save (Session::Data(), f, error)) << error;
          },
          [] (const juce::File& f, juce::String& error)
          {
              Session::Data data;
              return Session::load (data, f, error);
          },
          juce::String::fromUTF8 ("일반 파일이 아니어서 열 수 없습니다.") },
        { "microphone calibration", "mic.txt",
          [] (const juce::File& f) { ASSERT_TRUE (f.replaceWithText ("20 1\n1000 0\n10000 -2\n20000 -3.5\n")); },
          [] (const juce::File& f, juce::String& error)
          {
              MicCalibration cal;
              return cal.load (f, error);
          },
          juce::String::fromUTF8 ("일반 파일이 아니어서 열 수 없습니다.") },
        { "audio file", "tone.wav",
          [] (const juce::File& f) { writeExchangeTone (f); },
          [] (const juce::File& f, juce::String& error) { return openPlayableAudioFile (f, error) != nullptr; },
          juce::String::fromUTF8 ("파일을 열 수 없습니다: tone.wav — 일반 파일이 아닙니다 (파이프나 장치)") },
    };

    struct Exchange
    {
        const char* when;
        RegularFile::Stage stage;
        bool loads;   // true: the file opened is read; false: what was opened is refused
    };

    const Exchange exchanges[] = {
        { "after the path was looked at", RegularFile::Stage::pathChecked, false },
        { "after the file was opened", RegularFile::Stage::opened, true },
    };

    for (const auto& reader : readers)
    {
        for (const auto& exchange : exchanges)
        {
            SCOPED_TRACE (std::string (reader.name) + ", " + exchange.when);
            const auto path = folder.getChildFile (reader.fileName);
            const auto pipe = folder.getChildFile ("pipe");
            path.deleteFile();
            pipe.deleteFile();
            reader.write (path);
            ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0644), 0);

            bool exchanged = false;
            RegularFile::setStageHook ([&] (RegularFile::Stage stage, const juce::File& f)
            {
                if (stage == exchange.stage && f == path && ! exchanged)
                    exchanged = std::rename (pipe.getFullPathName().toRawUTF8(), path.getFullPathName().toRawUTF8()) == 0;
            });

            bool loaded = ! exchange.loads;
            juce::String error;
            EXPECT_TRUE (testsupport::returnsWithoutAWriter (path, [&] { loaded = reader.load (path, error); }))
                << "the load was held by the pipe";
            RegularFile::setStageHook ({});

            EXPECT_TRUE (exchanged);
            EXPECT_EQ (loaded, exchange.loads) << error;
            if (! exchange.loads)
            {
                EXPECT_EQ (error, reader.refusal);
            }
        }
    }

    ReferenceLevels::getInstance().setMicCalPath ({});
    folder.deleteRecursively();
}
