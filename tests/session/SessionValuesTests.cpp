#include "session/CsvExport.h"
#include "session/SessionFile.h"
#include "tests/session/SessionTestSupport.h"

#include <cmath>
#include <cstring>
#include <limits>

// Values at the edges of what the session file holds: floats at the end of the range read
// back as written, levels that cannot be read are not known, and a file cut short says so.

namespace
{
    using sessiontest::u8;

    std::uint32_t bitsOfFloat (float f)
    {
        std::uint32_t b;
        std::memcpy (&b, &f, 4);
        return b;
    }

    // A record of one channel, small enough to load every cut of its file.
    Session::Data smallValuesRecord()
    {
        auto d = sessiontest::goldenRecord();
        d.channels.resize (2);
        d.channels[0].magDb = { -3.5f, 1.0e-7f };
        d.channels[0].phaseDeg = { 10.0f, -170.25f };
        d.createdAt = "2026-12-14T09:00:00.000+09:00";
        return d;
    }

    const juce::String valuesFile (const juce::String& reference)
    {
        return R"({"format":1,"reference":{)" + reference + R"(},"channels":[]})";
    }
}

// A float written is read back as that float, and written again as the same text, at the
// largest float, its neighbours and the smallest ones: the writer's 16 digits of the largest
// float lie above it in a double, but round to it.
TEST (SessionFileValues, FloatsAtTheEndsOfTheRangeReadBackAsWritten)
{
    const float largest = std::numeric_limits<float>::max();
    const float cases[] = { largest, -largest, std::nextafter (largest, 0.0f), std::nextafter (std::nextafter (largest, 0.0f), 0.0f),
                            std::numeric_limits<float>::min(), std::numeric_limits<float>::denorm_min(),
                            -std::numeric_limits<float>::denorm_min(), 1.0e-40f, 16777217.0f, 0.1f, -0.0f };
    for (const float value : cases)
    {
        SCOPED_TRACE (juce::String (value, 9) + " bits " + juce::String::toHexString ((juce::int64) bitsOfFloat (value)));
        Session::Data d;
        d.targetSPL = value;
        d.micCalOffset = value;
        d.channels.push_back (sessiontest::channel ("fl_tw", "FL", 0xffffffff, 48000.0, value, value, true, true));
        d.distortion.valid = true;
        d.distortion.freqs = { value };
        const auto first = Session::toJsonText (d, "t");

        Session::Data read;
        juce::String error;
        Session::LoadReport report;
        ASSERT_TRUE (Session::fromJsonText (read, first, error, &report)) << error;
        EXPECT_TRUE (report.repaired.isEmpty()) << report.repaired.joinIntoString (" | ");
        EXPECT_EQ (bitsOfFloat (read.targetSPL), bitsOfFloat (value));
        EXPECT_EQ (bitsOfFloat (read.micCalOffset), bitsOfFloat (value));
        ASSERT_EQ (read.channels.size(), 1u);
        EXPECT_EQ (bitsOfFloat (read.channels[0].delayMs), bitsOfFloat (value));
        EXPECT_EQ (bitsOfFloat (read.channels[0].snrDb), bitsOfFloat (value));
        ASSERT_EQ (read.distortion.freqs.size(), 1u);
        EXPECT_EQ (bitsOfFloat (read.distortion.freqs[0]), bitsOfFloat (value));
        EXPECT_EQ (Session::toJsonText (read, "t"), first) << "written again, the same text";
    }
}

// Any text of a number is taken exactly when it rounds to a finite float (float32's own
// shortest text of the largest float included), and refused (named, 0 taken) when it rounds
// beyond: the half-way point above the largest float rounds to even, beyond it.
TEST (SessionFileValues, ANumberIsTakenWhenItRoundsToAFiniteFloat)
{
    const float largest = std::numeric_limits<float>::max();
    struct Case
    {
        const char* text;
        bool taken;
        float value;   // when taken
    };
    const Case cases[] = {
        { "3.4028234663852886e38", true, largest },     // the largest float as a double writes it
        { "3.402823466385289e38", true, largest },      // the same with 16 digits, as this program writes it
        { "3.40282347e38", true, largest },             // float32's own text
        { "3.4028235e38", true, largest },              // its shortest text
        { "-3.4028235e38", true, -largest },
        { "3.4028235677973366e38", true, largest },     // just below half-way (a double rounds it to half-way)
        { "340282356779733661637539395458142568447.9", true, largest },
        { "340282356779733661637539395458142568448", false, 0.0f },   // half-way: rounds beyond
        { "3.4028236e38", false, 0.0f },
        { "-1e39", false, 0.0f },
        { "1e-45", true, std::numeric_limits<float>::denorm_min() },
        { "7e-46", true, 0.0f },                        // below half the smallest: zero
        { "-7e-46", true, -0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        Session::Data d;
        juce::String error;
        Session::LoadReport report;
        ASSERT_TRUE (Session::fromJsonText (d, valuesFile (R"("targetSPL":)" + juce::String (c.text)), error, &report)) << error;
        EXPECT_EQ (bitsOfFloat (d.targetSPL), bitsOfFloat (c.value)) << d.targetSPL;
        if (c.taken)
            { EXPECT_TRUE (report.repaired.isEmpty()) << report.repaired.joinIntoString (" | "); }
        else
            { EXPECT_EQ (report.repaired, juce::StringArray (u8 ("targetSPL: float 범위를 넘는 수 ") + c.text + u8 (" → 0"))); }
    }
}

// A level the file holds as something that is no float is not known, whatever
// "levelKnown" says, and the repair says so; only a real 0 with the flag is a level of 0 dB.
TEST (SessionFileValues, ARepairedLevelIsNotKnown)
{
    struct Case
    {
        const char* members;
        std::optional<float> level;
        const char* repaired;   // nullptr: none
    };
    const Case cases[] = {
        { R"("levelDb":1e39,"levelKnown":true)", std::nullopt, "FL WF.levelDb: float 범위를 넘는 수 1e39 → 모름" },
        { R"("levelKnown":true,"levelDb":1e39)", std::nullopt, "FL WF.levelDb: float 범위를 넘는 수 1e39 → 모름" },
        { R"("levelDb":"-20","levelKnown":true)", std::nullopt, "FL WF.levelDb: 수가 아닌 값 \"-20\" → 모름" },
        { R"("levelDb":true,"levelKnown":true)", std::nullopt, "FL WF.levelDb: 수가 아닌 값 true → 모름" },
        { R"("levelDb":[0],"levelKnown":true)", std::nullopt, "FL WF.levelDb: 수가 아닌 값 […] → 모름" },
        { R"("levelDb":null,"levelKnown":true)", std::nullopt, nullptr },
        { R"("levelDb":0,"levelKnown":true)", 0.0f, nullptr },
        { R"("levelDb":0)", std::nullopt, nullptr },
        { R"("levelDb":-20.5)", -20.5f, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.members);
        const auto file = R"({"format":1,"channels":[{"id":"fl_wf","name":"FL WF","sampleRate":48000,)" + juce::String (c.members) + "}]}";
        Session::Data d;
        juce::String error;
        Session::LoadReport report;
        ASSERT_TRUE (Session::fromJsonText (d, file, error, &report)) << error;
        ASSERT_EQ (d.channels.size(), 1u);
        EXPECT_EQ (d.channels[0].levelDb, c.level);
        EXPECT_EQ (report.repaired, c.repaired != nullptr ? juce::StringArray (u8 (c.repaired)) : juce::StringArray());

        // Saved again: still not known (no "levelKnown" beside a 0 written for it).
        Session::Data again;
        ASSERT_TRUE (Session::fromJsonText (again, Session::toJsonText (d, "t"), error)) << error;
        EXPECT_EQ (again.channels.at (0).levelDb, c.level);
    }
}

// A file cut anywhere (inside a number, a string, a character of several bytes, an escape
// or the Base64 of a curve) is refused with the length it has and the word that it ends
// early; the record is left as it was. An empty file is no session file.
TEST (SessionFileValues, ATruncatedFileSaysItEndsEarly)
{
    sessiontest::ScratchFolder s;
    const auto full = Session::toFileBytes (smallValuesRecord(), "2026-12-14T09:00:00.000+09:00");
    const auto* bytes = static_cast<const char*> (full.getData());
    const auto before = Session::toJsonText (smallValuesRecord(), "x");

    for (size_t length = 0; length < full.getSize(); ++length)
    {
        const auto f = s.file ("cut.tolm");
        ASSERT_TRUE (f.replaceWithData (bytes, length) || length == 0);
        ASSERT_TRUE (f.create() || f.existsAsFile());
        auto d = smallValuesRecord();
        juce::String error;
        ASSERT_FALSE (Session::load (d, f, error)) << length;
        if (length == 0)
            EXPECT_EQ (error, u8 ("측정 파일 형식이 아닙니다."));
        else
            EXPECT_EQ (error, u8 ("측정 파일이 중간에 끝납니다 (") + juce::String ((juce::int64) length)
                                  + u8 ("바이트까지만 있음). 저장이나 복사가 끝나지 않은 잘린 파일입니다."))
                << "cut after " << length << " bytes: ..." << std::string (bytes + (length > 20 ? length - 20 : 0), bytes + length);
        EXPECT_EQ (Session::toJsonText (d, "x"), before);
        if (HasFailure())
            break;
    }

    // Whole, it loads; with a byte too many after it, it is no session file, not a cut one.
    const auto f = s.file ("whole.tolm");
    ASSERT_TRUE (f.replaceWithData (full.getData(), full.getSize()));
    Session::Data d;
    juce::String error;
    EXPECT_TRUE (Session::load (d, f, error)) << error;
    ASSERT_TRUE (f.appendText ("}"));
    EXPECT_FALSE (Session::load (d, f, error));
    EXPECT_EQ (error, u8 ("측정 파일 형식이 아닙니다."));
}

// Writes a session file of floats at the ends of the range and a CSV table of names that
// start like formulas, for tests/session/check_session_files.py (Python's json and csv
// read them back). Does nothing unless TOLM_SESSION_PYTHON_DIR is set.
TEST (SessionFilesForPython, WriteEdges)
{
    const auto dirName = juce::SystemStats::getEnvironmentVariable ("TOLM_SESSION_PYTHON_DIR", {});
    if (dirName.isEmpty())
        GTEST_SKIP() << "run by check_session_files.py";
    const juce::File dir (dirName);
    dir.createDirectory();

    const float largest = std::numeric_limits<float>::max();
    const std::vector<float> edges { largest, -largest, std::nextafter (largest, 0.0f), std::numeric_limits<float>::min(),
                                     std::numeric_limits<float>::denorm_min(), 1.0e-40f };
    Session::Data d;
    d.targetSPL = largest;
    d.distortion.valid = true;
    d.distortion.freqs = edges;
    juce::String error;
    ASSERT_TRUE (Session::save (d, dir.getChildFile ("edges.tolm"), error)) << error;
    const auto f = dir.getChildFile ("edges.f32");
    ASSERT_TRUE (f.replaceWithData (edges.data(), edges.size() * sizeof (float)));

    Session::Data names;
    for (const char* name : { "=HYPERLINK(\"http://x\",\"FL\")", "+cmd|' /C calc'!A0", "-2+3", "@SUM(1,2)", "-3.5", "FL" })
        names.channels.push_back (sessiontest::channel ("fl_tw", name, 0xffffffff, 48000.0, -1.25f, 40.0f, true, true));
    ASSERT_TRUE (Session::toCsv (names, dir.getChildFile ("formulas.csv"), error)) << error;
}
