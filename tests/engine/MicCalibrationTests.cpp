/*
 * Checks MicCalibration, which reads a microphone calibration file of frequencies and deviations
 * in dB and gives corrections of the opposite sign. A test writes a file into a scratch folder,
 * loads it, then compares the curve, the sensitivity, the description and the message text with
 * exact expectations. Where a load must fail, a good curve is often loaded first, so that the test
 * can show that it is still in place afterwards. The path of the last good file lives in the
 * ReferenceLevels singleton, shared by the whole process, so the fixture clears it before and
 * after a test. One test runs a second thread that applies corrections while curves are being
 * swapped.
 */
#include "engine/stores/MicCalibration.h"
#include "engine/stores/ReferenceLevels.h"

#include "tests/engine/SettingsSandbox.h"
#include "tests/support/Artifacts.h"
#include "tests/support/HeldByPipe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <sys/stat.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
    // The expected texts hold Korean and other non-ASCII characters. juce::String's plain const
    // char* constructor is meant for ASCII, so these literals have to be converted explicitly
    // before they are compared.
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    // The bytes of a literal, zero bytes included.
    template <size_t n>
    std::string bytes (const char (&text)[n])
    {
        // The array length n counts the terminating zero, hence n - 1. Building the string from
        // the pointer alone would stop at the first zero byte, and the cases about zero bytes
        // would lose the rest of their text.
        return std::string (text, n - 1);
    }

    // ASCII text as UTF-16 little-endian with a byte-order mark.
    std::string utf16le (const std::string& ascii)
    {
        // The mark is U+FEFF with its low byte first. It is put in front on each call, so a caller
        // that joins two results has to cut the second mark off.
        std::string out ("\xff\xfe");
        for (char c : ascii)
        {
            // Low byte first, then a zero high byte: '2' becomes 0x32 0x00. This holds only for
            // ASCII, since a byte of a longer UTF-8 sequence would turn into a character of its
            // own.
            out += c;
            out += '\0';
        }
        return out;
    }

    // These messages are compared with EXPECT_EQ, so a change of wording, or even of spacing, in
    // the loader's texts has to be made here as well.
    const char* const notFound = "파일을 찾을 수 없습니다.";
    const char* const tooLarge = "보정 파일이 너무 큽니다. 마이크 보정 파일이 맞는지 확인하세요.";
    const char* const noData = "보정 데이터를 읽지 못했습니다. '주파수  dB' 두 열로 된 마이크 보정 파일인지 확인하세요.";
    // The count of points is part of the text, so this message fits only files in which exactly
    // three points were read, one short of the four needed.
    const char* const threePointsRead = "보정 데이터를 읽지 못했습니다: 읽은 점이 3개뿐입니다 (4개 이상 필요). "
                                        "'주파수  dB' 두 열로 된 마이크 보정 파일인지 확인하세요.";

    // A curve with a known shape, loaded first so that failures can be seen to keep it.
    const char* const goodFile = "Freq,dB\n20,1.5\n1000,0\n10000,-2\n20000,-3.5\n";

    // Fixture that gives a test an empty remembered path and a scratch folder. The tests make
    // their own MicCalibration objects, so a curve is not carried over from one test to the next.
    class MicCalibrationFiles : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The sandbox comes before the first use of ReferenceLevels in the fixture, because
            // the next line already changes a setting.
            testsupport::sandboxSettingsFile();
            // The singleton outlives a single test, so a path remembered by an earlier one would
            // otherwise still be there when the checks of getMicCalPath() run.
            ReferenceLevels::getInstance().setMicCalPath ({});
            folder = testsupport::scratchDir ("miccal");
        }

        void TearDown() override
        {
            // The path is dropped before the folder goes, so the setting does not keep naming a
            // file that is deleted on the next line.
            ReferenceLevels::getInstance().setMicCalPath ({});
            folder.deleteRecursively();
        }

        // Creates the file in the scratch folder and returns it. The checks are EXPECT and not
        // ASSERT because a fatal assertion needs a function that returns void.
        juce::File write (const juce::String& name, const std::string& bytes)
        {
            auto f = folder.getChildFile (name);
            // appendData() adds to the end of an existing file. Several tests write "mic.txt"
            // repeatedly, and without this deletion the second text would follow the first one.
            f.deleteFile();
            EXPECT_TRUE (f.create());
            // Pointer and size are passed together, so zero bytes inside the text reach the disk.
            // For an empty string it is create() above that makes the file exist.
            EXPECT_TRUE (f.appendData (bytes.data(), bytes.size()));
            return f;
        }

        // Loads and expects success.
        void loadGood (MicCalibration& cal, const juce::File& f)
        {
            // The marker shows that a successful load leaves the error text alone. A failed ASSERT
            // here leaves only this helper, and the calling test goes on with its next statement.
            juce::String error = "untouched";
            ASSERT_TRUE (cal.load (f, error)) << error;
            EXPECT_EQ (error, "untouched");
        }

        // Set in SetUp() and removed with its contents in TearDown(), so files written by a test
        // must not be needed after it.
        juce::File folder;
    };
}

// The file states how far the microphone deviates and the object returns what has to be added:
// +1.5 dB at 20 Hz becomes -1.5 dB, and -3.5 dB at 20 kHz becomes +3.5 dB. The line "Freq,dB"
// gives no point, which leaves four.
TEST_F (MicCalibrationFiles, HeadingLineDropsOutAndCorrectionsAreMinusTheDeviations)
{
    MicCalibration cal;
    const auto f = write ("mic.csv", goodFile);
    loadGood (cal, f);

    EXPECT_TRUE (cal.isLoaded());
    EXPECT_FLOAT_EQ (cal.correctionAt (20.0f), -1.5f);
    EXPECT_FLOAT_EQ (cal.correctionAt (1000.0f), 0.0f);
    EXPECT_FLOAT_EQ (cal.correctionAt (10000.0f), 2.0f);
    EXPECT_FLOAT_EQ (cal.correctionAt (20000.0f), 3.5f);
    // The range runs from the first to the last point, followed by the number of points. The upper
    // end is in kHz with one decimal, so 20000 appears as 20.0kHz.
    EXPECT_EQ (cal.getDescription(), utf8 ("20Hz ~ 20.0kHz  ·  4점"));
    EXPECT_FALSE (cal.hasSensitivity());
    EXPECT_EQ (cal.getSensitivity(), 0.0f);
    EXPECT_EQ (cal.getFileName(), "mic.csv");
    EXPECT_EQ (cal.getPath(), f.getFullPathName());
    // A successful load also stores the full path in the settings, which is where
    // reloadFromSettings() finds it later.
    EXPECT_EQ (ReferenceLevels::getInstance().getMicCalPath(), f.getFullPathName());
}

TEST_F (MicCalibrationFiles, FormatsOfRealMicrophoneFilesLoad)
{
    // One accepted file with what it must yield. A case that leaves out the last field expects an
    // empty notice, thanks to the default value.
    struct Case
    {
        const char* name;
        std::string text;
        int points;
        bool sensitivityPresent;
        float sensitivity;
        float correctionAt1k;
        std::string notice = "";   // what the load says it did not use
    };

    // Tail of the notice about an unread sensitivity. A case puts the line number and the quoted
    // line in front, and the joined text has to match the notice in full.
    const char* const otherSensitivity = "의 감도는 읽을 수 없는 형식이어서 적용하지 않았습니다 ('Sens Factor =-1.5dB' 형식만 읽습니다).";
    const std::string headingLikeData = "는 제목으로 보고 읽지 않았습니다: 주파수 ";
    const std::string fixIt = "는 숫자가 아닙니다. 잘못 쓴 데이터 줄이면 고쳐서 다시 불러오세요.";

    // The level column is found by its name when a header gives one: under "Phase;Frequency;SPL"
    // the row "-3;1000;0,5" means +0.5 dB at 1000 Hz, so the correction is -0.5. A first line such
    // as "O20 -1" is taken for a heading, and because four points still follow, the file loads
    // with a notice naming that line.
    const Case cases[] = {
        { "quoted header, tabs", "\"Sens Factor =-.7dB, SERNO: 1234567\"\r\n10.054\t-2.35\r\n20.1\t-1.1\r\n1000\t0.00\r\n"
                                 "5000\t1.25\r\n20000\t-0.5\r\n", 5, true, -0.7f, 0.0f },
        { "star header with serial", "*1234 Sens Factor =-1.23dB, SERNO: 1234\n20 1 0\n100 0.5 -3\n1000 -0.25 0\n"
                                     "10000 2 12\n", 4, true, -1.23f, 0.25f },
        { "spaces, phase column, comments", "# made by the maker\n* Freq(Hz)  SPL(dB)  Phase(deg)\n"
                                            "  20.00    -0.80    12.0\n 1000.00     0.40     0.0\n"
                                            "10000.00     1.10    -4.0\n20000.00     2.00    -9.0\n", 4, false, 0.0f, -0.4f },
        { "semicolons", "Frequency;Deviation\n20;0\n100;0\n1000;-3\n10000;0\n", 4, false, 0.0f, 3.0f },
        // A sensitivity in another form is not read, and the load says so (it once said nothing).
        { "Sensitivity line without Sens Factor is named", "Sensitivity -30\n20 0\n100 0\n1000 0\n10000 0\n",
          4, false, 0.0f, 0.0f, std::string ("1번째 줄 'Sensitivity -30'") + otherSensitivity },
        { "Sensitivity -1.5 dB beside a header", "* Mic 1234\nSensitivity -1.5 dB\n20 0\n100 0\n1000 0\n10000 0\n",
          4, false, 0.0f, 0.0f, std::string ("2번째 줄 'Sensitivity -1.5 dB'") + otherSensitivity },
        { "the same sensitivity twice, in either case", "\"sens factor = -2.5 dB\"\n\"SENS FACTOR=-2.5DB\"\n20 0\n100 0\n1000 1\n"
                                                       "10000 0\n", 4, true, -2.5f, -1.0f },
        // A first data line written wrong is taken for a heading, and named (the 20 Hz point
        // was once gone without a word).
        { "a letter O for a zero on the first line", "O20 -1\n100 0\n1000 0\n10000 0\n20000 0\n", 4, false, 0.0f, 0.0f,
          "1번째 줄 'O20 -1'" + headingLikeData + "'O20'" + fixIt },
        { "nan for the first frequency", "Freq dB\nnan 5\n100 0\n1000 0\n10000 0\n20000 0\n", 4, false, 0.0f, 0.0f,
          "2번째 줄 'nan 5'" + headingLikeData + "'nan'" + fixIt },
        { "descending order, old Mac line ends", "20000 -3.5\r10000 -2\r1000 0.5\r20 1.5\r", 4, false, 0.0f, -0.5f },
        { "Latin-1 comment", "* Mic \xb5-42 \xb0" "C\n20 0\n100 0\n1000 0.75\n10000 0\n", 4, false, 0.0f, -0.75f },
        { "UTF-8 with BOM", "\xef\xbb\xbf" "20 0\n100 0\n1000 1.5\n10000 0\n", 4, false, 0.0f, -1.5f },
        { "UTF-16 with BOM", utf16le ("20 0\r\n100 0\r\n1000 2\r\n9999 0\r\n"), 4, false, 0.0f, -2.0f },
        { "60 dB kept, just below 200 kHz kept", "20 0\n100 60\n1000 0\n10000 0\n199999 1\n", 5, false, 0.0f, 0.0f },
        { "three decimals, tabs", "20.000\t0.5\n1000.000\t-1.230\n2000.000\t0\n20000.000\t0\n", 4, false, 0.0f, 1.23f },
        { "frequencies with their unit", "20Hz 0\n100Hz 0\n1000Hz -2\n10000hz 0\n", 4, false, 0.0f, 2.0f },
        { "decimal commas throughout, semicolons", "20;0,5\n1000;-1,0\n2000,5;0\n20000;0\n", 4, false, 0.0f, 1.0f },
        { "a phase of three digits beside the frequency", "Freq Phase dB\n20 120 0\n100 45 0\n1000 -170 1\n10000 0 0\n",
          4, false, 0.0f, -1.0f },
        { "words where a frequency would be", "Frequency Response\nSerial 1234\n20 0\n100 0\n1000 1\n10000 0\n",
          4, false, 0.0f, -1.0f },
        { "columns named by the header: frequency, phase, level",
          "Freq Phase dB\n20 5 0\n1000 -3 1.5\n10000 -20 -2\n20000 -40 -3\n", 4, false, 0.0f, -1.5f },
        { "named columns in quotes, semicolons",
          "\"Phase(deg)\";\"Frequency(Hz)\";\"SPL(dB)\"\n5;20;0\n-3;1000;0,5\n-20;10000;-2\n-40;20000;-3\n", 4, false, 0.0f, -0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MicCalibration cal;
        // The same text is loaded twice, first without a notice argument and then with one, since
        // callers may leave it out and the load has to succeed either way.
        loadGood (cal, write ("mic.txt", c.text));
        // Only the part after the last separator is compared, which is the number of points. The
        // frequency range in front differs from case to case.
        EXPECT_EQ (cal.getDescription().fromLastOccurrenceOf (utf8 ("·  "), false, false),
                   juce::String (c.points) + utf8 ("점"));
        // The notice behaves unlike the error text: a successful load overwrites it, with an empty
        // string when there is nothing to report. A leftover "untouched" would therefore fail the
        // comparison below.
        juce::String error, notice = "untouched";
        ASSERT_TRUE (cal.load (write ("mic.txt", c.text), error, &notice)) << error;
        EXPECT_EQ (notice, utf8 (c.notice.c_str()));
        EXPECT_EQ (cal.hasSensitivity(), c.sensitivityPresent);
        EXPECT_FLOAT_EQ (cal.getSensitivity(), c.sensitivity);
        EXPECT_NEAR (cal.correctionAt (1000.0f), c.correctionAt1k, 1e-6);
    }
}

// The limit of 60 dB includes its end on both sides: +60 at 100 Hz and -60 at 1000 Hz are kept as
// points. The refusal just beyond it, at 60.5 dB, is among the cases of the next test.
TEST_F (MicCalibrationFiles, DeviationLimitKeepsExactlySixtyDecibels)
{
    MicCalibration cal;
    loadGood (cal, write ("mic.txt", "20 0\n100 60\n1000 -60\n10000 0\n12000 0\n"));
    EXPECT_FLOAT_EQ (cal.correctionAt (100.0f), -60.0f);
    EXPECT_FLOAT_EQ (cal.correctionAt (1000.0f), 60.0f);
    EXPECT_EQ (cal.getDescription(), utf8 ("20Hz ~ 12.0kHz  ·  5점"));
}

// What the file says is read, or the file is refused with the line and the reason: never a
// number read from part of its text, a line left out without a word, a column taken for
// another, or the general message for a fault of one line.
TEST_F (MicCalibrationFiles, LinesThatCannotBeReadAreNamed)
{
    // A refused file and the whole message it must give, including the number of the line at
    // fault, counted from 1.
    struct Case
    {
        const char* name;
        std::string text;
        const char* error;
    };

    const Case cases[] = {
        { "thousands separators", "20;0\n100;0\n1.000,5;-0,5\n10.000;0\n20.000;1\n",
          "보정 파일 3번째 줄을 읽지 못했습니다: 숫자 '1.000,5'에 천 단위 구분 기호가 있습니다. 소수점 하나로 쓴 숫자만 읽습니다." },
        { "a deviation over 60 dB", "20 0\n100 0\n1000 0\n10000 60.5\n12000 0\n",
          "보정 파일 4번째 줄을 읽지 못했습니다: 편차 60.5 dB가 마이크 보정의 한계 ±60 dB를 넘습니다." },
        { "a repeated frequency", "20 0\n100 0\n1000 1\n1000 2\n10000 0\n",
          "보정 파일 4번째 줄을 읽지 못했습니다: 주파수 1000 Hz가 3번째 줄에 이미 있습니다." },
        { "a repeated frequency, apart", "1000 1\n20 0\n100 0\n10000 0\n1000.0 1\n",
          "보정 파일 5번째 줄을 읽지 못했습니다: 주파수 1000 Hz가 1번째 줄에 이미 있습니다." },
        { "a header naming no level column", "Freq Phase\n20 0\n100 0\n1000 1\n10000 0\n",
          "보정 파일 1번째 줄을 읽지 못했습니다: 열 이름 'Freq Phase'에 dB 열이 없습니다." },
        // Once the last "Sens Factor" won without a word.
        { "two sensitivities", "\"Sens Factor = 0.5 dB\"\n20 0\n100 0\n1000 1\n10000 0\n* Sens Factor =-2.5dB\n",
          "보정 파일 6번째 줄을 읽지 못했습니다: 감도(Sens Factor) -2.5 dB가 1번째 줄의 감도 0.5 dB와 다릅니다. 감도 줄을 하나만 남기세요." },
        // Once the general message, naming no line and not the quotes.
        { "every data line quoted", "\"20\",\"-1\"\n\"100\",\"0\"\n\"1000\",\"0\"\n\"10000\",\"0\"\n\"20000\",\"0\"\n",
          "보정 파일 1번째 줄을 읽지 못했습니다: 주파수 '\"20\"'는 숫자가 아닙니다. 따옴표 안의 숫자는 읽지 않습니다. 따옴표를 지우세요." },
        // Once "읽은 점이 3개뿐입니다", the line taken for a heading not named.
        { "a first line written wrong, three points after it", "O20 -1\n100 0\n1000 0\n10000 0\n",
          "보정 파일 1번째 줄을 읽지 못했습니다: 주파수 'O20'는 숫자가 아닙니다." },
        // Once refused as "주파수 '10000.5' 옆에 ...", a frequency the file does not hold.
        { "a vertical tab between the columns", "20 0\n100 0\n1000\v0.5\n10000 0\n20000 0\n",
          "보정 파일 3번째 줄을 읽지 못했습니다: 주파수 '1000<U+000B>0.5' 옆에 편차(dB) 값이 없습니다." },
        { "a next-line control in a frequency", "20 0\n100 0\n1000\xc2\x85" "0.5 1\n10000 0\n20000 0\n",
          "보정 파일 3번째 줄을 읽지 못했습니다: 주파수 '1000<U+0085>0.5'는 숫자가 아닙니다." },
        // Once loaded, and described as "0Hz ~ 10.0kHz".
        { "a frequency of 1e-45 Hz", "1e-45 0\n20 0\n100 0\n1000 1\n10000 0\n",
          "보정 파일 1번째 줄을 읽지 못했습니다: 주파수 1e-45 Hz는 너무 낮습니다 (보정 점은 1 Hz 이상이어야 합니다)." },
        { "a frequency of 0.5 Hz", "0.5 0\n20 0\n100 0\n1000 1\n10000 0\n",
          "보정 파일 1번째 줄을 읽지 못했습니다: 주파수 0.5 Hz는 너무 낮습니다 (보정 점은 1 Hz 이상이어야 합니다)." },
        // Once refused without its line.
        { "a line over the limit", "20 0\n100 0\n1000 1\n" + std::string (1100, '0') + "\n10000 0\n",
          "보정 파일의 한 줄이 너무 깁니다 (4번째 줄, 1024바이트 초과). 마이크 보정 파일이 맞는지 확인하세요." },
        // UTF-16 that is not whole units, or holds a zero unit: once loaded without the
        // stray byte, or without the lines after the zero.
        { "UTF-16 with a stray byte at the end", utf16le ("20 0\r\n100 0\r\n1000 2\r\n9999 0\r\n") + "7",
          "보정 파일을 읽지 못했습니다: UTF-16 파일인데 바이트 수(61)가 홀수여서 끝의 1바이트가 글자를 이루지 못합니다. "
          "파일이 잘리거나 손상되지 않았는지 확인하세요." },
        { "UTF-16 with a zero unit", utf16le ("20 0\r\n100 0\r\n1000 2\r\n9999 0\r\n15000 0") + bytes ("\0\0") + utf16le ("\n") .substr (2),
          "보정 파일 5번째 줄을 읽지 못했습니다: 제어 문자(0x00)가 있습니다. 텍스트로 된 마이크 보정 파일인지 확인하세요." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MicCalibration cal;
        // Loading a good file first gives the failed load something to damage. Its name differs
        // from "mic.txt", so getFileName() below tells the two apart.
        loadGood (cal, write ("good.txt", goodFile));
        juce::String error;
        EXPECT_FALSE (cal.load (write ("mic.txt", c.text), error));
        EXPECT_EQ (error, utf8 (c.error));
        EXPECT_EQ (cal.getFileName(), "good.txt") << "the previous curve stays";
    }
}

TEST_F (MicCalibrationFiles, BadFilesGiveTheMessageAndKeepThePreviousCurve)
{
    // Like the cases above, but these are checked against the complete state of the object after
    // the failure, not just its file name.
    struct Case
    {
        const char* name;
        std::string text;     // written to "bad.txt" unless the case names another file
        const char* message;
    };

    // One point short of the minimum of four. One case uses it alone and another adds lines of
    // words to it, which changes the expected message.
    const std::string threePoints = "20 0\n1000 1\n10000 2\n";
    const std::string binary = bytes ("20 0\n100 0\n\0\0\x13\x88 1000 0\n10000 0\n");
    const std::string controlBytes = "20 0\n100 0\x01\x02\x03\n1000 0\n10000 0\n";

    const Case cases[] = {
        { "empty", "", noData },
        { "only white space and headers", "\n   \n\"Sens Factor =-1dB\"\n# nothing\n", noData },
        { "three points", threePoints, threePointsRead },
        { "three points and lines of words", threePoints + "Frequency Response\nSerial 1234\n",
          "보정 파일 5번째 줄을 읽지 못했습니다: 주파수 'Serial'는 숫자가 아닙니다." },
        { "binary with zero bytes", binary,
          "보정 파일 3번째 줄을 읽지 못했습니다: 제어 문자(0x00)가 있습니다. 텍스트로 된 마이크 보정 파일인지 확인하세요." },
        { "control bytes", controlBytes,
          "보정 파일 2번째 줄을 읽지 못했습니다: 제어 문자(0x01)가 있습니다. 텍스트로 된 마이크 보정 파일인지 확인하세요." },
        { "NaN frequency", "20 0\n100 0\nnan 1\n1000 0\n10000 0\n", "보정 파일 3번째 줄을 읽지 못했습니다: 주파수 'nan'는 숫자가 아닙니다." },
        { "NaN frequency, other spelling", "20 0\n100 0\n-NaN 1\n1000 0\n10000 0\n",
          "보정 파일 3번째 줄을 읽지 못했습니다: 주파수 '-NaN'는 숫자가 아닙니다." },
        { "negative frequency", "20 0\n-100 0\n1000 0\n10000 0\n20000 0\n",
          "보정 파일 2번째 줄을 읽지 못했습니다: 주파수 -100 Hz는 보정 범위(0 Hz 초과 200000 Hz 미만) 밖입니다." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MicCalibration cal;
        // The sensitivity line is put in front of the curve so that there is a sensitivity to lose
        // as well. Without it, the two sensitivity checks below could not tell a kept value from a
        // cleared one.
        const auto good = write ("good.txt", std::string ("\"Sens Factor =-.7dB, SERNO: 1\"\n") + goodFile);
        loadGood (cal, good);

        juce::String error;
        EXPECT_FALSE (cal.load (write ("bad.txt", c.text), error));
        EXPECT_EQ (error, utf8 (c.message));

        // From here on, path, description, curve, sensitivity and stored setting must all still
        // belong to the good file. A load that changed some of them before it failed would show up
        // here.
        EXPECT_EQ (cal.getPath(), good.getFullPathName());
        EXPECT_EQ (cal.getDescription(), utf8 ("20Hz ~ 20.0kHz  ·  4점"));
        EXPECT_FLOAT_EQ (cal.correctionAt (10000.0f), 2.0f);
        EXPECT_TRUE (cal.hasSensitivity());
        EXPECT_FLOAT_EQ (cal.getSensitivity(), -0.7f);
        // The setting has to keep the good path too, otherwise a later reloadFromSettings() would
        // go for the refused file.
        EXPECT_EQ (ReferenceLevels::getInstance().getMicCalPath(), good.getFullPathName());
    }
}

// Only a regular file is opened: a named pipe is refused at once instead of holding the
// caller until something writes to it.
TEST_F (MicCalibrationFiles, APipeOrADeviceIsRefusedAtOnce)
{
    // The pipe has a name in the scratch folder like an ordinary file, and only its type sets it
    // apart. Opening a pipe for reading normally blocks until a writer opens it.
    const auto pipe = folder.getChildFile ("pipe.txt");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0644), 0);

    // /dev/zero is the opposite case: it opens at once but has no end, so reading it to the end
    // would never finish. Both have to get the same message.
    for (const auto& file : { pipe, juce::File ("/dev/zero") })
    {
        SCOPED_TRACE (file.getFullPathName());
        // Starts as true so that a load which never gets as far as assigning its result is not
        // mistaken for a refusal.
        bool loaded = true;
        juce::String error;
        // The pipe is handed to the helper in both rounds, also when the file being loaded is
        // /dev/zero. The result tells whether the load came back by itself.
        EXPECT_TRUE (testsupport::returnsWithoutAWriter (pipe, [&]
        {
            MicCalibration cal;
            loaded = cal.load (file, error);
        })) << "the load was held";
        EXPECT_FALSE (loaded);
        EXPECT_EQ (error, utf8 ("일반 파일이 아니어서 열 수 없습니다."));
    }
}

TEST_F (MicCalibrationFiles, MissingFolderOrTooLargeFileIsRefused)
{
    // One object goes through all the cases, so the good curve has to survive several refusals in
    // a row and not just one.
    MicCalibration cal;
    loadGood (cal, write ("good.txt", goodFile));

    // 4194305 is 4 * 1024 * 1024 + 1, one byte over the limit.
    std::string large (4194305, ' ');
    // Replaces as many characters as goodFile has, so the total length stays the same. The spaces
    // that remain form one last line, far longer than 1024 bytes, and the file must still load
    // when its size is within the limit.
    large.replace (0, std::string (goodFile).size(), goodFile);
    // Cuts off a single trailing space, so the two files differ in size alone and the outcome
    // depends on nothing but the limit.
    const auto atLimit = write ("limit.txt", large.substr (0, 4194304));
    const auto overLimit = write ("large.txt", large);

    struct Case
    {
        const char* name;
        juce::File file;
        const char* message;
    };

    // A missing file and an empty juce::File share one message. A folder has its own, because it
    // does exist.
    const Case cases[] = {
        { "missing", folder.getChildFile ("missing.txt"), notFound },
        { "a folder", folder, "파일이 아니라 폴더입니다. 폴더 안의 마이크 보정 파일을 고르세요." },   // once "not found"
        { "no path", juce::File(), notFound },
        { "one byte over 4 MiB", overLimit, tooLarge },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::String error;
        EXPECT_FALSE (cal.load (c.file, error));
        EXPECT_EQ (error, utf8 (c.message));
        EXPECT_EQ (cal.getFileName(), "good.txt");
        EXPECT_FLOAT_EQ (cal.correctionAt (20.0f), -1.5f);
    }

    // Exactly 4 MiB is still accepted.
    loadGood (cal, atLimit);
    // The name changes only now, after the refusals in the loop, which shows that the object still
    // accepts a file.
    EXPECT_EQ (cal.getFileName(), "limit.txt");
}

TEST_F (MicCalibrationFiles, CorrectionInterpolatesInLogFrequencyAndHoldsAtTheEnds)
{
    MicCalibration cal;
    // Without a curve the correction is exactly zero, so callers need not ask isLoaded() first.
    EXPECT_EQ (cal.correctionAt (1000.0f), 0.0f); // nothing loaded

    loadGood (cal, write ("mic.txt", "20 2\n100 0\n1000 -10\n10000 -10\n10000.5 4\n"));

    // Below the first point its correction is held and not extended along the slope: 10 Hz gives
    // the -2 dB of the 20 Hz point.
    EXPECT_FLOAT_EQ (cal.correctionAt (10.0f), -2.0f);
    // 0 Hz has no finite logarithm, so it has to take the held value of the first point and must
    // not enter the interpolation.
    EXPECT_FLOAT_EQ (cal.correctionAt (0.0f), -2.0f);
    // Held at the top end too. The last two points are only half a hertz apart and jump from +10
    // to -4 dB, so a continued slope would give a huge value here.
    EXPECT_FLOAT_EQ (cal.correctionAt (30000.0f), -4.0f);
    // Half way in log frequency between 100 and 1000 Hz is sqrt(100 * 1000).
    EXPECT_NEAR (cal.correctionAt ((float) std::sqrt (1.0e5)), 5.0f, 1e-4);
    // 200 Hz lies log10 (200 / 100) = 0.301 of the way through the decade from 100 to 1000 Hz. The
    // correction rises from 0 to 10 dB over it, which gives about 3.01 dB. Linear interpolation in
    // hertz would give 1.11 dB.
    EXPECT_NEAR (cal.correctionAt (200.0f), 10.0f * std::log10 (2.0f), 1e-4);
    // Between two points of equal deviation the curve is flat, so this is 10 dB wherever it is
    // asked between 1000 and 10000 Hz.
    EXPECT_FLOAT_EQ (cal.correctionAt (5000.0f), 10.0f);
    // NaN has no place on the frequency axis. The answer has to be 0 dB, so that a bad input does
    // not spread into the levels.
    EXPECT_EQ (cal.correctionAt (std::nanf ("")), 0.0f);
}

TEST_F (MicCalibrationFiles, ApplyToAddsTheCorrectionPerBinAndCopiesBinOneToBinZero)
{
    MicCalibration cal;
    // 1025 bins reach from 0 Hz to half the sample rate, as for a transform of 2048 samples.
    std::vector<float> spectrum (1025, -30.0f);

    // With no curve the spectrum must come back bit for bit the same, which the comparison of
    // whole vectors checks.
    cal.applyTo (spectrum, 48000.0); // nothing loaded
    EXPECT_EQ (spectrum, std::vector<float> (1025, -30.0f));

    loadGood (cal, write ("mic.txt", goodFile));

    // A single bin leaves no spacing to compute, as the range is divided by the number of bins
    // minus one, and there is no bin 1 to copy from. The spectrum has to stay as it was.
    std::vector<float> one { -30.0f };
    cal.applyTo (one, 48000.0);
    EXPECT_EQ (one, std::vector<float> { -30.0f });
    // At a sample rate of zero the bins would all lie at 0 Hz, so nothing may be changed.
    cal.applyTo (spectrum, 0.0);
    EXPECT_EQ (spectrum, std::vector<float> (1025, -30.0f));

    cal.applyTo (spectrum, 48000.0);
    // Spacing of the bins: half of 48000 Hz over 1024 steps is 23.4375 Hz, with bin 1024 exactly
    // at 24 kHz.
    const double df = 24000.0 / 1024.0;
    // Starts at 1 because bin 0 does not follow this formula and has its own check after the loop.
    for (size_t i = 1; i < spectrum.size(); ++i)
        ASSERT_FLOAT_EQ (spectrum[i], -30.0f + cal.correctionAt ((float) (i * df))) << "bin " << i;
    // Bin 0 takes over bin 1 after its correction. The two differ for this curve: the value held
    // at 0 Hz is -1.5 dB, giving -31.5, whereas bin 1 at 23.4 Hz comes to about -31.44.
    EXPECT_EQ (spectrum[0], spectrum[1]);
    EXPECT_FLOAT_EQ (spectrum[1024], -30.0f + 3.5f); // 24 kHz is beyond the last point
}

TEST_F (MicCalibrationFiles, DescriptionOfTheHighestFrequency)
{
    // The unit is chosen by the unrounded value: 999.6 stays in Hz and is rounded to 1000Hz, while
    // 1000.0 becomes 1.0kHz. Likewise 4.6 appears as 5Hz, and 22060 as 22.1kHz.
    const std::pair<std::vector<float>, const char*> cases[] = {
        { { 20.0f, 100.0f, 500.0f, 950.0f }, "20Hz ~ 950Hz  ·  4점" },
        { { 20.0f, 100.0f, 500.0f, 1000.0f }, "20Hz ~ 1.0kHz  ·  4점" },
        { { 4.6f, 100.0f, 500.0f, 999.6f }, "5Hz ~ 1000Hz  ·  4점" },
        { { 10.0f, 100.0f, 500.0f, 1000.0f, 2000.0f, 22060.0f }, "10Hz ~ 22.1kHz  ·  6점" },
    };

    // describe() is static and works on the list of frequencies alone, so no file or loaded curve
    // is needed.
    for (const auto& c : cases)
        EXPECT_EQ (MicCalibration::describe (c.first), utf8 (c.second));
}

TEST_F (MicCalibrationFiles, ClearForgetsCurveAndRememberedPath)
{
    MicCalibration cal;
    // A file with a sensitivity is used so that clear() has that value to drop as well as the
    // curve.
    loadGood (cal, write ("good.txt", std::string ("\"Sens Factor =-.7dB\"\n") + goodFile));

    // Clears more than the object: the stored path goes too, so a later reloadFromSettings() does
    // not bring the curve back.
    cal.clear();
    EXPECT_FALSE (cal.isLoaded());
    EXPECT_EQ (cal.getFileName(), "");
    EXPECT_EQ (cal.getDescription(), "");
    EXPECT_FALSE (cal.hasSensitivity());
    EXPECT_EQ (cal.getSensitivity(), 0.0f);
    EXPECT_EQ (cal.correctionAt (20.0f), 0.0f);
    EXPECT_EQ (ReferenceLevels::getInstance().getMicCalPath(), "");
}

TEST_F (MicCalibrationFiles, FileNameIsEmptyOnceTheFileIsGone)
{
    MicCalibration cal;
    const auto f = write ("gone.txt", goodFile);
    loadGood (cal, f);
    // The file disappears behind the object's back. ASSERT is used because the checks below mean
    // nothing while the file still exists.
    ASSERT_TRUE (f.deleteFile());

    // The name turns empty although nothing was called on the object in between, so it depends on
    // the file being there. It therefore cannot serve as a test for a loaded curve; isLoaded()
    // does that.
    EXPECT_EQ (cal.getFileName(), "");
    EXPECT_TRUE (cal.isLoaded()); // the curve itself stays
}

TEST_F (MicCalibrationFiles, ReloadFromSettingsLoadsTheRememberedFileOrForgetsIt)
{
    auto& settings = ReferenceLevels::getInstance();
    const auto f = write ("remembered.txt", goodFile);

    {
        MicCalibration cal;
        // The path is set directly and load() is not called here, so the curve can only come from
        // reloadFromSettings().
        settings.setMicCalPath (f.getFullPathName());
        cal.reloadFromSettings();
        EXPECT_TRUE (cal.isLoaded());
        EXPECT_EQ (cal.getFileName(), "remembered.txt");
        EXPECT_EQ (settings.getMicCalPath(), f.getFullPathName());
    }

    // Three ways for a remembered path to fail: the file does not exist, the path is not absolute,
    // or the file is there but holds one point where four are needed.
    const juce::String gone[] = { folder.getChildFile ("missing.txt").getFullPathName(), "relative/mic.txt",
                                  write ("bad.txt", "20 0\n").getFullPathName() };
    for (const auto& path : gone)
    {
        SCOPED_TRACE (path);
        MicCalibration cal;
        settings.setMicCalPath (path);
        cal.reloadFromSettings();
        EXPECT_FALSE (cal.isLoaded());
        // A path that fails is removed from the settings, so it is not tried again on the next
        // reload.
        EXPECT_EQ (settings.getMicCalPath(), "");
    }

    // The last round of the loop left the setting empty, so this object starts with nothing
    // remembered.
    MicCalibration cal;
    cal.reloadFromSettings(); // nothing remembered: nothing happens
    EXPECT_FALSE (cal.isLoaded());
}

TEST_F (MicCalibrationFiles, InstanceIsOneObject)
{
    // Compares addresses, as equal contents would not prove that both calls return the same
    // object.
    EXPECT_EQ (&MicCalibration::getInstance(), &MicCalibration::getInstance());
}

// ---------------------------------------------------------------------------------------

namespace
{
    // Adds nothing to the fixture, but gives the threaded test a suite name of its own, by which a
    // test filter can select it or leave it out.
    class MicCalibrationThreaded : public MicCalibrationFiles {};
}

// A spectrum corrected while the message thread swaps curves is corrected by one curve
// throughout, never by two.
TEST_F (MicCalibrationThreaded, ApplyToSeesOneCurvePerSpectrum)
{
    MicCalibration cal;
    // Both curves are flat, so a spectrum corrected by one of them has the same value in its bins:
    // +1 dB for this file and +5 dB for the other. Two different values in one spectrum betray a
    // swap halfway through.
    const auto flatPlus = write ("plus.txt", "20 -1\n100 -1\n1000 -1\n20000 -1\n");
    const auto flatMinus = write ("minus.txt", "20 -5\n100 -5\n1000 -5\n20000 -5\n");
    // Has to be loaded before the thread starts. With no curve applyTo() leaves the zeros as they
    // are, and they would be counted as mixed.
    loadGood (cal, flatPlus);

    // These three are shared by both threads and are therefore atomic. The vector inside the
    // thread is used by that thread alone.
    std::atomic<bool> stop { false };
    std::atomic<int> mixed { 0 }, spectra { 0 };

    std::thread analyser ([&]
    {
        std::vector<float> spectrum;
        while (! stop.load())
        {
            // Filled with zeros again on each round, because applyTo() adds in place and the
            // corrections would otherwise pile up. Starting from 0, a bin ends up equal to its
            // correction.
            spectrum.assign (8193, 0.0f);
            cal.applyTo (spectrum, 48000.0);
            // Bin 1 serves as the reference. It must be one of the two known values and the other
            // bins must equal it, so a value between 1 and 5 is caught as well as a mixture.
            const float first = spectrum[1];
            if ((first != 1.0f && first != 5.0f)
                || std::any_of (spectrum.begin(), spectrum.end(), [first] (float v) { return v != first; }))
                ++mixed;
            ++spectra;
        }
    });

    // Runs for at least 40 swaps and goes on until the other thread has finished 20 spectra, so a
    // slow start of that thread does not end the test before anything was compared.
    for (int i = 0; i < 40 || spectra.load() < 20; ++i)
    {
        juce::String error;
        ASSERT_TRUE (cal.load (i % 2 == 0 ? flatMinus : flatPlus, error)) << error;
        // Gives up after about 100000 loads, so the loop still ends if the other thread makes no
        // progress.
        if (i > 100000)
            break;
    }

    // The thread must be told to stop before join(), or join() would wait for ever. The counters
    // are read only afterwards, when nothing changes them any more.
    stop = true;
    analyser.join();
    EXPECT_EQ (mixed.load(), 0);
    // Without this, a run in which no spectrum was corrected would pass with zero mixed ones.
    EXPECT_GT (spectra.load(), 0);
}

// Every number used comes from the file: what the file does not hold is refused with the
// reason, never read as 0 dB or as other points.
TEST_F (MicCalibrationFiles, ValuesTheFileDoesNotHoldAreNeverUsed)
{
    // Here the error is only a fragment that the message must contain, and nullptr marks a file
    // that has to load.
    struct Case
    {
        const char* name;
        std::string text;
        const char* error;        // nullptr: loads
        bool sensitivityPresent;
        float sensitivity;
        float correctionAt1k;
    };

    const char* const decimalComma = "소수점 쉼표";
    const char* const deviationNaN = "편차 값";
    const char* const sensitivityNaN = "감도(Sens Factor) 값을 읽지 못했습니다";
    // Sound data for the sensitivity cases, with 1.43 dB at 1 kHz. When one of them is refused,
    // the sensitivity line is the reason.
    const std::string curve = "20 0\n100 0\n1000 1.43\n10000 0\n";

    // In a file with decimal commas between commas, "1000,0,1,43" stands for 1000.0 Hz and 1.43
    // dB, but split at the commas it would read as 1000 Hz and 0 dB, so it has to be refused.
    // "1000,0,0" among lines with decimal points is clear: the commas separate. A "Sens Factor"
    // without a value loads as if there were none.
    const Case cases[] = {
        // Columns: 23.9 Hz +0.3 dB written with decimal commas between commas.
        { "comma-separated decimal commas", "23,9,0,3\n100,0,0,1\n1000,0,1,43\n10000,0,-0,5\n20000,0,2,0\n",
          decimalComma, false, 0.0f, 0.0f },
        { "comma-separated, header and CRLF", "Freq,dB\r\n23,9,0,3\r\n1000,0,1,43\r\n10000,0,-0,5\r\n20000,0,2,0\r\n",
          decimalComma, false, 0.0f, 0.0f },
        // Integers in comma columns with decimal points elsewhere: the commas separate.
        { "comma columns, points on other lines", "20.5,0.5,10\n1000,0,0\n10000.0,-1.5,0\n20000.0,2.0,0\n",
          nullptr, false, 0.0f, 0.0f },
        { "two comma columns of integers", "20,1\n100,0\n1000,-2\n10000,0\n", nullptr, false, 0.0f, 2.0f },
        { "nan deviation", "20 0\n100 0\n1000 nan\n10000 0\n20000 0\n", deviationNaN, false, 0.0f, 0.0f },
        { "inf deviation, commas", "20,0\n100,0\n1000,inf\n10000,0\n20000,0\n", deviationNaN, false, 0.0f, 0.0f },
        { "-inf deviation, tabs", "20\t0\n100\t0\n1000\t-inf\n10000\t0\n20000\t0\n", deviationNaN, false, 0.0f, 0.0f },
        { "n/a deviation", "20 0\n100 0\n1000 n/a\n10000 0\n20000 0\n", deviationNaN, false, 0.0f, 0.0f },
        { "deviation with its unit", "20 0dB\n100 0 dB\n1000 -1.43dB\n10000 0\n", nullptr, false, 0.0f, 1.43f },
        { "Sens Factor with a colon", "* Sens Factor: -1.5 dB\n" + curve, nullptr, true, -1.5f, -1.43f },
        { "Sens Factor with the sign apart", "\"Sens Factor = - 1.5 dB\"\n" + curve, nullptr, true, -1.5f, -1.43f },
        { "Sens Factor without a unit, serial after", "*Sens Factor = -1.5, SERNO: 77\n" + curve, nullptr, true, -1.5f, -1.43f },
        { "Sens Factor = nan", "\"Sens Factor =nan\"\n" + curve, sensitivityNaN, false, 0.0f, 0.0f },
        { "Sens Factor: n/a", "* Sens Factor: n/a dB\n" + curve, sensitivityNaN, false, 0.0f, 0.0f },
        { "Sens Factor without a value", "* Sens Factor\n" + curve, nullptr, false, 0.0f, -1.43f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MicCalibration cal;
        juce::String error;
        const bool loaded = cal.load (write ("mic.txt", c.text), error);
        if (c.error != nullptr)
        {
            EXPECT_FALSE (loaded);
            EXPECT_TRUE (error.contains (utf8 (c.error))) << error;
            // The object was empty before the load, so a refusal must leave it empty and not
            // holding the points read up to the bad line.
            EXPECT_FALSE (cal.isLoaded());
            continue;
        }
        ASSERT_TRUE (loaded) << error;
        // An absent sensitivity reads as 0.0, which is also a possible value, so only
        // hasSensitivity() tells the two apart.
        EXPECT_EQ (cal.hasSensitivity(), c.sensitivityPresent);
        EXPECT_FLOAT_EQ (cal.getSensitivity(), c.sensitivity);
        EXPECT_NEAR (cal.correctionAt (1000.0f), c.correctionAt1k, 1e-6);
    }

    // The reason names the line and the value.
    MicCalibration cal;
    juce::String error;
    EXPECT_FALSE (cal.load (write ("mic.txt", "20 0\r\n100 0\r\n1000 nan\r\n10000 0\r\n"), error));
    EXPECT_TRUE (error.contains (utf8 ("3번째"))) << error;
    EXPECT_TRUE (error.contains ("'nan'")) << error;
}

namespace
{
    // 31 third-octave lines at 0 dB, columns apart by sep, the line at hz replaced by line
    // (which is then the returned number's line of the file, counted from 1).
    std::pair<std::string, int> thirdOctaves (const std::string& line, double hz, const std::string& sep = " ")
    {
        // The caller's hz is compared with these values for exact equality, so it has to be one of
        // them as written here, for example 31.5 and not 31.
        static const double centres[] = { 20, 25, 31.5, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630,
                                          800, 1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000,
                                          12500, 16000, 20000 };
        std::string text;
        // Stays 0 when hz matches none of the centres. The text then holds 31 plain lines without
        // the replacement, so a caller should check the number.
        int at = 0;
        for (int i = 0; i < 31; ++i)
        {
            if (centres[i] == hz)
            {
                text += line + "\n";
                at = i + 1;
            }
            else
            {
                text += juce::String (centres[i]).toStdString() + sep + "0\n";
            }
        }
        return { text, at };
    }
}

// No number is read from part of its text: a frequency that is no number, a number whose
// marks group thousands, a mark that may be a thousands separator as well as the decimal
// point, and a frequency out of range refuse the file with the line, the value as the file
// holds it and the reason (1k 3 once loaded as 1 Hz, 2.000;0,5 as 2 Hz, 1,000,0.5 as 1 Hz at
// 0 dB, 0 Hz and 1e400 were left out without a word).
TEST_F (MicCalibrationFiles, NumbersAreReadWholeOrTheLineIsRefused)
{
    // One bad line put among 30 good ones. As the good lines alone are well above the four points
    // needed, a refusal cannot come from too few points.
    struct Case
    {
        const char* line;
        double hz;            // the third-octave line it replaces
        const char* sep;      // of the other lines
        const char* reason;   // after "보정 파일 N번째 줄을 읽지 못했습니다: "
    };

    const char* const kilo = "주파수 '1k'는 숫자가 아닙니다.";
    const char* const semicolons = ";";
    const char* const tab = "\t";
    const char* const space = " ";
    const char* const comma = ",";

    // Some literals are split, as in "2\xc2\xa0" "000", because a hex escape takes in all the hex
    // digits that follow and would swallow the zeros. The spaces and apostrophes in question,
    // plain or typographic, count as thousands marks between digits. A point in one column and a
    // comma in the other, as in "2.000;0,5", is refused as ambiguous, since either could be the
    // decimal mark. 0 Hz lies just outside the range.
    const Case cases[] = {
        { "1k 3", 1000, space, kilo },
        { "1k 3, 2k 3", 1000, space, kilo },
        { "1000-30 3", 1000, space, "주파수 '1000-30'는 숫자가 아닙니다." },
        { "15000abc 1.0", 16000, space, "주파수 '15000abc'는 숫자가 아닙니다." },
        { "2O 0.5", 20, space, "주파수 '2O'는 숫자가 아닙니다." },
        { "20x 0.5", 20, space, "주파수 '20x'는 숫자가 아닙니다." },
        { "2k 0.5", 2000, space, "주파수 '2k'는 숫자가 아닙니다." },
        { "2.000;0,5", 2000, semicolons, "숫자 '2.000', '0,5': 점과 쉼표 중 어느 것이 소수점인지 알 수 없습니다 (하나는 천 단위 구분 기호일 수 있습니다)." },
        { "12.500;2,0", 12500, semicolons, "숫자 '12.500', '2,0': 점과 쉼표 중 어느 것이 소수점인지 알 수 없습니다 (하나는 천 단위 구분 기호일 수 있습니다)." },
        { "12.500\t2,0", 12500, tab, "숫자 '12.500', '2,0': 점과 쉼표 중 어느 것이 소수점인지 알 수 없습니다 (하나는 천 단위 구분 기호일 수 있습니다)." },
        { "2,000\t0.5", 2000, tab, "숫자 '2,000', '0.5': 점과 쉼표 중 어느 것이 소수점인지 알 수 없습니다 (하나는 천 단위 구분 기호일 수 있습니다)." },
        { "1,000,0.5", 1000, comma, "숫자 '1,000'에 천 단위 구분 기호가 있습니다. 소수점 하나로 쓴 숫자만 읽습니다." },
        { "5,000,1.0", 5000, comma, "숫자 '5,000'에 천 단위 구분 기호가 있습니다. 소수점 하나로 쓴 숫자만 읽습니다." },
        { "12,500,2.0", 12500, comma, "숫자 '12,500'에 천 단위 구분 기호가 있습니다. 소수점 하나로 쓴 숫자만 읽습니다." },
        { "2 000 0.5", 2000, space, "숫자 '2 000'에 천 단위 구분 기호가 있습니다. 소수점 하나로 쓴 숫자만 읽습니다." },
        { "2\xc2\xa0" "000 0.5", 2000, space, "숫자 '2\xc2\xa0" "000'에 천 단위 구분 기호가 있습니다. 소수점 하나로 쓴 숫자만 읽습니다." },
        { "2\xe2\x80\xaf" "000 0.5", 2000, space, "숫자 '2\xe2\x80\xaf" "000'에 천 단위 구분 기호가 있습니다. 소수점 하나로 쓴 숫자만 읽습니다." },
        { "2'000 0.5", 2000, space, "숫자 '2'000'에 천 단위 구분 기호가 있습니다. 소수점 하나로 쓴 숫자만 읽습니다." },
        { "2\xe2\x80\x99" "000 0.5", 2000, space, "숫자 '2\xe2\x80\x99" "000'에 천 단위 구분 기호가 있습니다. 소수점 하나로 쓴 숫자만 읽습니다." },
        { "2_000 0.5", 2000, space, "숫자 '2_000'에 천 단위 구분 기호가 있습니다. 소수점 하나로 쓴 숫자만 읽습니다." },
        { "0 1", 20, space, "주파수 0 Hz는 보정 범위(0 Hz 초과 200000 Hz 미만) 밖입니다." },
        { "250000 1", 20000, space, "주파수 250000 Hz는 보정 범위(0 Hz 초과 200000 Hz 미만) 밖입니다." },
        { "1e400 1", 20000, space, "주파수 1e400 Hz는 보정 범위(0 Hz 초과 200000 Hz 미만) 밖입니다." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        const auto [text, line] = thirdOctaves (c.line, c.hz, c.sep);
        // Catches a case whose hz is not a third-octave centre. Its bad line would be missing from
        // the file, and the load would fail the test for a misleading reason.
        ASSERT_GT (line, 0);
        MicCalibration cal;
        loadGood (cal, write ("good.txt", goodFile));
        juce::String error;
        EXPECT_FALSE (cal.load (write ("mic.txt", text), error));
        // The line number comes from thirdOctaves() and is not written into the cases, so the
        // expected message follows the position of the replaced line.
        EXPECT_EQ (error, utf8 ("보정 파일 ") + juce::String (line) + utf8 ("번째 줄을 읽지 못했습니다: ") + utf8 (c.reason));
        EXPECT_EQ (cal.getFileName(), "good.txt") << "the previous curve stays";
    }

    // A mark other than the one the file's numbers use as their decimal point.
    {
        MicCalibration cal;
        juce::String error;
        EXPECT_FALSE (cal.load (write ("mic.txt", "20;0,5\n100;0\n2.000;0\n10000;0\n20000;0\n"), error));
        EXPECT_EQ (error, utf8 ("보정 파일 3번째 줄을 읽지 못했습니다: 숫자 '2.000': 점이 소수점인지 천 단위 구분 기호인지 알 수 없습니다 "
                                "(1번째 줄에서는 쉼표가 소수점입니다)."));
    }

    // The sensitivity is read whole too: -1.000,5 is not -1.
    {
        MicCalibration cal;
        juce::String error;
        // The 31 data lines are sound, so the sensitivity alone is at fault. Its message quotes
        // the value and, unlike that of a data line, gives no line number.
        EXPECT_FALSE (cal.load (write ("mic.txt", "\"Sens Factor = -1.000,5 dB\"\n" + thirdOctaves ("1000 0", 1000).first), error));
        EXPECT_EQ (error, utf8 ("보정 파일의 감도(Sens Factor) 값을 읽지 못했습니다: '-1.000,5'는 숫자가 아닙니다."));
        EXPECT_FALSE (cal.load (write ("mic.txt", "\"Sens Factor = -1.5x dB\"\n" + thirdOctaves ("1000 0", 1000).first), error));
        EXPECT_EQ (error, utf8 ("보정 파일의 감도(Sens Factor) 값을 읽지 못했습니다: '-1.5x'는 숫자가 아닙니다."));
    }

    // The file of 31 lines at 0 dB with the 1 kHz line at 3 dB, written whole, gives 3 dB there.
    MicCalibration cal;
    // The counterpart to the refusals: the same 31 lines with a well-written 1 kHz line have to
    // load, which shows that the surrounding lines are not what gets the cases refused.
    loadGood (cal, write ("mic.txt", thirdOctaves ("1000 3", 1000).first));
    EXPECT_FLOAT_EQ (cal.correctionAt (1000.0f), -3.0f);
    EXPECT_EQ (cal.getDescription(), utf8 ("20Hz ~ 20.0kHz  ·  31점"));
}

// From the first data line on, every line is read or the file is refused with the line and
// the reason: no line is left out without a word, no frequency is kept that is not the one
// written, and no correction is anything but a number. (Lines of words, a sign apart,
// quotes, a lone frequency, columns apart by a no-break or ideographic space and fullwidth
// digits were left out as comments; 1e-50 Hz became a 0 Hz point with NaN corrections
// below the next point; 1,000;3 became 1 Hz where no other number shows a decimal comma.)
TEST_F (MicCalibrationFiles, EveryDataLineIsReadOrRefusedWithItsLineAndEveryCorrectionIsANumber)
{
    // The number in the pair matters only for refused files, and hz and correction only for those
    // that load, which is why the last two have defaults.
    struct Case
    {
        const char* name;
        std::pair<std::string, int> file;   // the text, and the line refused (0: the file loads)
        const char* reason;                 // after "보정 파일 N번째 줄을 읽지 못했습니다: "
        float hz = 0.0f;                    // for a file that loads: the correction at hz
        float correction = 0.0f;
    };

    // Two ways to make a file: among() puts one line into the third-octave list and finds its
    // number itself, while whole() takes a complete text with a number counted by hand.
    const auto among = [] (const std::string& line, double hz) { return thirdOctaves (line, hz); };
    const auto whole = [] (const std::string& text, int line) { return std::make_pair (text, line); };
    const auto notANumber = [] (const char* text)
    {
        return std::string ("주파수 '") + text + "'는 숫자가 아닙니다.";
    };
    // U+FF11 followed by three times U+FF10, in UTF-8: the fullwidth forms of 1 and 0. They look
    // like 1000 but are not ASCII digits.
    const std::string fullwidth1000 = "\xef\xbc\x91\xef\xbc\x90\xef\xbc\x90\xef\xbc\x90";
    const std::string columnSpace = "열 사이에 일반 공백이 아닌 빈칸(U+";
    const std::string columnSpaceEnd = ")이 있습니다. 열은 공백, 탭, 쉼표나 세미콜론으로 나누세요.";
    const std::string ambiguousComma = ": 쉼표가 소수점인지 천 단위 구분 기호인지 알 수 없습니다 (";
    const std::string noOtherComma = " Hz; 파일의 다른 숫자에 소수점 쉼표가 없습니다).";

    // The cases below keep pointers from c_str(), so these strings need to be stored for as long
    // as the cases are used. The cases refer to them by index, so a new reason belongs at the end;
    // one inserted earlier would shift the rest.
    const std::string reasons[] = {
        notANumber ("l000"), notANumber ("O1000"), notANumber ("inf"), notANumber ("-"),
        notANumber ("\"2000\"") + " 따옴표 안의 숫자는 읽지 않습니다. 따옴표를 지우세요.",
        "주파수 '1000' 옆에 편차(dB) 값이 없습니다.",
        columnSpace + "00A0" + columnSpaceEnd,
        columnSpace + "3000" + columnSpaceEnd,
        notANumber (fullwidth1000.c_str()) + " 전각 숫자는 읽지 않습니다. 반각 숫자로 쓰세요.",
        notANumber ("End"),
        notANumber ("\xef\xbc\x92\xef\xbc\x90") + " 전각 숫자는 읽지 않습니다. 반각 숫자로 쓰세요.",
        "주파수 1e-50 Hz는 너무 작아 0 Hz와 구별되지 않습니다 (보정 범위: 0 Hz 초과 200000 Hz 미만).",
        "주파수 -1e-50 Hz는 보정 범위(0 Hz 초과 200000 Hz 미만) 밖입니다.",
        "주파수 '1,000'" + ambiguousComma + "1 Hz 또는 1000" + noOtherComma,
        "주파수 '1,500'" + ambiguousComma + "1.5 Hz 또는 1500" + noOtherComma,
    };

    const Case cases[] = {
        { "a letter l for the digit 1", among ("l000 3", 1000), reasons[0].c_str() },
        { "a letter O for the digit 0", among ("O1000 3", 1000), reasons[1].c_str() },
        { "an infinite frequency", among ("inf 3", 1000), reasons[2].c_str() },
        { "a sign apart from its digits", among ("- 2000 0.5", 2000), reasons[3].c_str() },
        { "quoted numbers", among ("\"2000\" \"0.5\"", 2000), reasons[4].c_str() },
        { "a frequency alone", among ("1000", 1000), reasons[5].c_str() },
        { "columns apart by a no-break space", among ("1000\xc2\xa0" "3", 1000), reasons[6].c_str() },
        { "columns apart by an ideographic space", among ("1000\xe3\x80\x80" "3", 1000), reasons[7].c_str() },
        { "fullwidth digits", among (fullwidth1000 + " 3", 1000), reasons[8].c_str() },
        { "words after the data", whole (among ("1000 0", 1000).first + "End of data\n", 32), reasons[9].c_str() },
        { "a file of fullwidth digits", whole ("\xef\xbc\x92\xef\xbc\x90 0\n\xef\xbc\x91\xef\xbc\x90\xef\xbc\x90 0\n"
                                               "\xef\xbc\x91\xef\xbc\x90\xef\xbc\x90\xef\xbc\x90 0\n", 1), reasons[10].c_str() },
        { "a frequency too small for a float", whole ("1e-50 3\n20 0\n100 0\n1000 0\n10000 0\n", 1), reasons[11].c_str() },
        { "a negative frequency too small for a float", among ("-1e-50 3", 20), reasons[12].c_str() },
        { "thousands commas where no number shows a decimal comma",
          whole ("20;0\n100;0\n1,000;3\n2,500;0\n10,000;0\n", 3), reasons[13].c_str() },
        { "one thousands comma among integers", whole ("20;0\n100;0\n1,500;0\n10000;0\n20000;0\n", 3), reasons[14].c_str() },
        // The file's own numbers settle the mark: these load.
        { "a decimal comma on another line", whole ("20;0,5\n100;0\n1,000;3\n10000;0\n", 0), nullptr, 1.0f, -3.0f },
        { "a decimal comma in the deviation", whole ("20;0\n100;0\n1,000;1,5\n10000;0\n", 0), nullptr, 1.0f, -1.5f },
        { "headings before the data, comments among it",
          whole ("Calibration of mic 1234\n\"Freq\" \"Level\"\nl000 3\n20 0\n# a comment\n100 0\n* another\n1000 -2\n10000 0\n", 0),
          nullptr, 1000.0f, 2.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MicCalibration cal;
        loadGood (cal, write ("good.txt", goodFile));
        juce::String error;
        const bool loaded = cal.load (write ("mic.txt", c.file.first), error);

        // A missing reason marks a file that has to load. For the others the whole message is
        // compared, put together from the line number and the reason.
        if (c.reason != nullptr)
        {
            EXPECT_FALSE (loaded);
            EXPECT_EQ (error, utf8 ("보정 파일 ") + juce::String (c.file.second) + utf8 ("번째 줄을 읽지 못했습니다: ") + utf8 (c.reason));
            EXPECT_EQ (cal.getFileName(), "good.txt") << "the previous curve stays";
        }
        else
        {
            ASSERT_TRUE (loaded) << error;
            EXPECT_FLOAT_EQ (cal.correctionAt (c.hz), c.correction);
        }

        // Whatever was loaded corrects every bin of a spectrum, and every frequency, by a number.
        std::vector<float> spectrum (32769, -40.0f);
        // This runs for refused files too, where the good curve is still in use. With 32769 bins
        // the spacing is 24000 / 32768 = 0.73 Hz, so bin 1 lies below 1 Hz, where the curve for
        // the 1 Hz point has to hold its first value.
        cal.applyTo (spectrum, 48000.0);
        // Counts the values that are NaN or infinite. One NaN in the curve would reach the bins
        // next to its point, even if the check at c.hz had passed.
        EXPECT_EQ (std::count_if (spectrum.begin(), spectrum.end(), [] (float v) { return ! std::isfinite (v); }), 0);
        // Goes far beyond both ends of the curves, down to 1e-30 and up to 1e30 Hz, where a
        // careless logarithm or division could leave the finite range.
        for (float hz : { 1e-30f, 0.01f, 1.0f, 10.0f, 19.0f, 1000.0f, 30000.0f, 1e30f })
            EXPECT_TRUE (std::isfinite (cal.correctionAt (hz))) << hz;
    }
}
