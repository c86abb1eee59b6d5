#include "session/CsvExport.h"
#include "session/DurableFile.h"
#include "session/HtmlReport.h"
#include "session/PdfWriter.h"
#include "session/SessionConversions.h"
#include "session/JsonWriter.h"
#include "session/SessionFile.h"
#include "tests/session/CountingAllocator.h"
#include "tests/session/SessionTestSupport.h"
#include "tests/support/CpuSeconds.h"

#include <atomic>
#include <csignal>
#include <functional>
#include <fcntl.h>
#include <future>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <regex>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace sessiontest;

namespace
{
    const char* const createdAt = "2026-12-13T10:00:00.000+09:00";

    juce::String notASession() { return u8 ("측정 파일 형식이 아닙니다."); }
    juce::String notFound()    { return u8 ("파일을 찾을 수 없습니다."); }
    juce::String cannotSave()  { return u8 ("파일을 저장할 수 없습니다. 경로와 쓰기 권한을 확인하세요."); }

    // A record with something in every part, to see that a refused load changes nothing.
    Session::Data recordBefore()
    {
        auto d = goldenRecord();
        d.createdAt = "before";
        return d;
    }

    // Everything the file keeps, as text (createdAt, which the file replaces, apart).
    std::string fingerprint (const Session::Data& d)
    {
        return Session::toJsonText (d, d.createdAt).toStdString();
    }

    juce::File writeText (const ScratchFolder& s, const juce::String& name, const std::string& text)
    {
        auto f = s.file (name);
        f.replaceWithData (text.data(), text.size());  // deletes the file when text is empty
        f.create();
        return f;
    }

    std::string minimalFile (const std::string& channelMembers, const std::string& extraTop = {})
    {
        return R"({"format":1,"channels":[{)" + channelMembers + "}]" + extraTop + "}";
    }
}

TEST (SessionFile, WritesTheGoldenTextByteForByte)
{
    const auto written = Session::crlfBytes (Session::toJsonText (goldenRecord(), createdAt), false);
    const auto golden = goldenBytes ("golden.tolm");
    ASSERT_GT (golden.getSize(), 300000u);
    EXPECT_EQ (asText (written), asText (golden));

    // Spot checks of the format (the golden file itself is made by an outside script).
    const auto text = asText (written);
    EXPECT_EQ (text.rfind ("{\r\n  \"format\": 1,\r\n", 0), 0u) << "no byte-order mark, CR LF";
    EXPECT_NE (text.find ("\"sampleRate\": 48000.0,"), std::string::npos);
    EXPECT_NE (text.find ("\"colour\": \"0\","), std::string::npos);
    EXPECT_NE (text.find ("\"colour\": \"ff30d158\","), std::string::npos);
    EXPECT_NE (text.find ("1.234567e6"), std::string::npos);
    EXPECT_NE (text.find ("9.999999974752427e-7"), std::string::npos);
    EXPECT_NE (text.find ("\"d50Pct\": null,"), std::string::npos);
    EXPECT_NE (text.find (u8 ("\"engineer\": \"김민수\"").toStdString()), std::string::npos) << "Korean as raw UTF-8";
    EXPECT_EQ (std::regex_search (text, std::regex ("[^\r]\n")), false) << "every line ends with CR LF";
}

TEST (SessionFile, NumberForms)
{
    struct Case { double value; const char* text; };
    const Case cases[] = {
        { 48000.0, "48000.0" }, { 0.0, "0.0" }, { -0.0, "-0.0" }, { 1.5, "1.5" }, { -20.0, "-20.0" },
        { 999999.0, "999999.0" }, { 1.0e6, "1.0e6" }, { 1.0e7, "1.0e7" }, { -2.5e8, "-2.5e8" },
        { 1.0e-5, "1.0e-5" }, { 1.5e-5, "0.000015" }, { 0.1, "0.1" },
        { (double) 0.1f, "0.100000001490116" }, { (double) 19999.9f, "19999.900390625" },
        { (double) 3.0e38f, "3.000000005497756e38" },
        { std::numeric_limits<double>::quiet_NaN(), "null" }, { std::numeric_limits<double>::infinity(), "null" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (JsonWriter::numberText (c.value), juce::String (c.text)) << c.text;
}

TEST (SessionFile, SaveAndLoadGiveTheRecordBack)
{
    ScratchFolder s;
    const auto file = s.file ("job.tolm");
    const auto original = goldenRecord();

    juce::String error = "untouched";
    const auto before = juce::Time::getCurrentTime();
    ASSERT_TRUE (Session::save (original, file, error));
    EXPECT_EQ (error, "untouched");

    // The file is the golden text but for the time of writing.
    auto text = asText (bytesOf (file));
    const std::string key = "\"createdAt\": \"";
    const auto from = text.find (key) + key.size();
    const auto stamp = text.substr (from, text.find ('"', from) - from);
    const auto written = juce::Time::fromISO8601 (juce::String (stamp));
    EXPECT_LE (std::abs ((written - before).inSeconds()), 5.0) << stamp;
    EXPECT_TRUE (std::regex_match (stamp, std::regex (R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d))"))) << stamp;
    text.replace (from, stamp.size(), createdAt);
    EXPECT_EQ (text, asText (goldenBytes ("golden.tolm")));
    EXPECT_EQ (s.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (s.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "no temporary file left";

    // Read as written: the golden channels hold curves no measurement makes (number forms
    // over the whole float range), which the screens' rules would not take.
    Session::Data loaded;
    ASSERT_TRUE (Session::load (loaded, file, error, nullptr, {}, Session::ChannelRules::asWritten));
    EXPECT_EQ (error, "untouched");
    EXPECT_EQ (loaded.createdAt, juce::String (stamp));
    EXPECT_EQ (loaded.title, original.title);
    EXPECT_EQ (loaded.vehicle, original.vehicle);
    EXPECT_EQ (loaded.engineer, original.engineer);
    EXPECT_EQ (loaded.notes, original.notes);
    EXPECT_EQ (loaded.micCalFile, original.micCalFile);
    EXPECT_EQ (loaded.micCalOffset, original.micCalOffset);
    EXPECT_TRUE (loaded.micCalibrated);
    ASSERT_EQ (loaded.channels.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        const auto& a = original.channels[i];
        const auto& b = loaded.channels[i];
        EXPECT_EQ (b.id, a.id);
        EXPECT_EQ (b.name, a.name);
        EXPECT_EQ (b.colour, a.colour);
        EXPECT_TRUE (sameBits (b.ir, a.ir));
        EXPECT_TRUE (sameBits (b.magDb, a.magDb));
        EXPECT_TRUE (sameBits (b.phaseDeg, a.phaseDeg));
        EXPECT_EQ (b.sampleRate, a.sampleRate);
        EXPECT_EQ (b.delayMs, a.delayMs);
        EXPECT_EQ (b.snrDb, a.snrDb);
        EXPECT_EQ (b.levelDb, a.levelDb);
        EXPECT_EQ (b.polarityPositive, a.polarityPositive);
        EXPECT_EQ (b.polarityCertain, a.polarityCertain);
    }
    EXPECT_TRUE (loaded.distortion.valid);
    EXPECT_TRUE (sameBits (loaded.distortion.freqs, original.distortion.freqs));
    EXPECT_TRUE (sameBits (loaded.distortion.thdPct, original.distortion.thdPct)) << "1e-6 and a subnormal read back bit for bit";
    EXPECT_EQ (loaded.distortion.worstThdHz, 19999.9f);
    EXPECT_TRUE (loaded.acoustics.valid);
    EXPECT_EQ (loaded.acoustics.d50Pct, 0.0f) << "a NaN is written null and read as 0";
    EXPECT_TRUE (sameBits (loaded.acoustics.bandT20Ms, original.acoustics.bandT20Ms));
    EXPECT_TRUE (std::signbit (loaded.acoustics.tsMs));

    // Reading back and writing again changes nothing.
    EXPECT_EQ (Session::toJsonText (loaded, createdAt), Session::toJsonText (original, createdAt).replace ("\"d50Pct\": null", "\"d50Pct\": 0.0"));
}

// Room figures not shown read back as not shown; a file of shown ratios is written as
// before (without the flag), and a file without it reads its ratios as shown.
TEST (SessionFile, RoomFiguresNotShownReadBackSo)
{
    for (const bool ratiosShown : { true, false })
    {
        SCOPED_TRACE (ratiosShown ? "ratios shown" : "ratios not shown");
        Session::Data original;
        original.acoustics = goldenRecord().acoustics;
        original.acoustics.ratiosShown = ratiosShown;
        original.acoustics.t20Ms = 0.0f;
        original.acoustics.sti = 0.0f;
        const auto text = Session::toJsonText (original, createdAt);
        EXPECT_EQ (text.contains ("ratiosShown"), ! ratiosShown);

        Session::Data loaded;
        juce::String error;
        ASSERT_TRUE (Session::fromJsonText (loaded, text, error)) << error;
        EXPECT_EQ (loaded.acoustics.ratiosShown, ratiosShown);
        EXPECT_EQ (loaded.acoustics.t20Ms, 0.0f);
        EXPECT_EQ (loaded.acoustics.sti, 0.0f);
        EXPECT_EQ (Session::toJsonText (loaded, createdAt), text.replace ("\"d50Pct\": null", "\"d50Pct\": 0.0"));
    }
}

TEST (SessionFile, RecordWithoutResultsAndColourDefaults)
{
    Session::Data empty;
    const auto text = Session::toJsonText (empty, "t");
    EXPECT_TRUE (text.contains ("\"channels\": []\n}")) << text;
    EXPECT_FALSE (text.contains ("distortion"));
    EXPECT_FALSE (text.contains ("acoustics"));

    ScratchFolder s;
    juce::String error;
    Session::Data d;
    ASSERT_TRUE (Session::load (d, writeText (s, "a.tolm", minimalFile (R"("colour":"0")")), error));
    EXPECT_EQ (d.channels.at (0).colour, 0u);
    ASSERT_TRUE (Session::load (d, writeText (s, "b.tolm", minimalFile ("")), error));
    const auto& c = d.channels.at (0);
    EXPECT_EQ (c.colour, 0xffffffffu);
    EXPECT_EQ (c.sampleRate, 48000.0);
    EXPECT_TRUE (c.polarityPositive && c.polarityCertain);
    EXPECT_FALSE (d.distortion.valid || d.acoustics.valid);
}

TEST (SessionFile, RefusedFilesChangeNothing)
{
    ScratchFolder s;
    s.file ("folder.tolm").createDirectory();
    const auto formatMessage = [] (const char* n) { return u8 ("이 버전에서 열 수 없는 측정 파일입니다 (형식 ") + n + ")."; };

    // A name given twice in one object, named with the object and where the second starts
    // (once loaded with the last value: three channels then an empty list loaded as no
    // channels); an escape that names a character no text holds, named with where it
    // starts (once refused as a byte that is not UTF-8 at the end of its string).
    const auto twice = [&s] (const char* name, const std::string& json, const char* key, const char* object)
    {
        const auto at = json.rfind ("\"" + std::string (key) + "\"");
        return std::make_tuple (name, writeText (s, juce::String (name).replaceCharacter (' ', '_') + ".tolm", json),
                                notASession() + u8 (" 키 \"") + u8 (key) + u8 ("\"가 한 객체(") + u8 (object)
                                    + u8 (")에 두 번 있습니다 (두 번째는 ") + juce::String ((juce::int64) at)
                                    + u8 ("바이트째부터). 어느 값이 맞는지 알 수 없습니다."));
    };
    const auto escape = [&s] (const char* name, const std::string& json, const char* escaped, const char* what)
    {
        const auto at = json.find (escaped);
        return std::make_tuple (name, writeText (s, juce::String (name).replaceCharacter (' ', '_') + ".tolm", json),
                                notASession() + u8 (" 문자열에 ") + u8 (what) + u8 (" 이스케이프(") + u8 (escaped)
                                    + u8 (")가 있습니다 (") + juce::String ((juce::int64) at) + u8 ("바이트째부터)."));
    };
    const std::string threeChannels = R"({"id":"fl_tw","sampleRate":48000},{"id":"fl_wf","sampleRate":48000},)"
                                      R"({"id":"sub_l","sampleRate":48000})";
    const std::tuple<const char*, juce::File, juce::String> namedCases[] = {
        twice ("channels then no channels", R"({"format":1,"title":"t","channels":[)" + threeChannels + R"(],"channels":[]})",
               "channels", "최상위"),
        twice ("a title twice", R"({"format":1,"title":"one","channels":[],"title":"two"})", "title", "최상위"),
        twice ("a delay twice", minimalFile (R"("id":"fl_wf","delayMs":1e39,"delayMs":2.5)"), "delayMs", "channels[0]"),
        twice ("a level twice", minimalFile (R"("id":"fl_wf","levelDb":1e39,"levelDb":0,"levelKnown":true)"), "levelDb", "channels[0]"),
        twice ("a list twice", R"({"format":1,"channels":[],"distortion":{"freqs":[1,2],"freqs":[3]}})", "freqs", "distortion"),
        twice ("in a channel's reference", R"({"format":1,"channels":[{"id":"a"},{"id":"b","reference":{"targetSPL":85,"targetSPL":90}}]})",
               "targetSPL", "channels[1].reference"),
        twice ("in an object the reader skips", R"({"format":1,"channels":[],"x":[0,{"a":1,"b":{},"a":2}]})", "a", "x[1]"),
        twice ("format twice", R"({"format":1,"format":1,"channels":[]})", "format", "최상위"),
        escape ("an escaped zero character", R"({"format":1,"channels":[],"notes":"a\u0000b"})", "\\u0000", "NUL 문자"),
        escape ("an escaped zero in a name", R"({"format":1,"channels":[],"no\u0000tes":"ab"})", "\\u0000", "NUL 문자"),
        escape ("a second half alone", R"({"format":1,"channels":[],"title":"x\uDC00"})", "\\uDC00", "짝이 없는 서로게이트"),
        escape ("a first half alone", R"({"format":1,"channels":[],"title":"x\ud83d y"})", "\\ud83d", "짝이 없는 서로게이트"),
        escape ("a first half before another first half", R"({"format":1,"channels":[],"title":"\ud83d\ud83d"})", "\\ud83d",
                "짝이 없는 서로게이트"),
    };
    for (const auto& [name, file, message] : namedCases)
    {
        SCOPED_TRACE (name);
        auto d = recordBefore();
        juce::String error;
        EXPECT_FALSE (Session::load (d, file, error));
        EXPECT_EQ (error, message);
        EXPECT_EQ (fingerprint (d), fingerprint (recordBefore()));
    }

    struct Case { const char* name; juce::File file; juce::String message; };
    const Case cases[] = {
        { "format 2", writeText (s, "f2.tolm", R"({"format":2,"channels":[]})"), formatMessage ("2") },
        { "no format", writeText (s, "f0.tolm", R"({"channels":[]})"), formatMessage ("0") },
        { "format as text", writeText (s, "ft.tolm", R"({"format":"3"})"), formatMessage ("\"3\"") },
        // Format 1 is the number 1, whole: not 1.5 or 1.9 read as 1, nor "1" or true.
        { "format 1.5", writeText (s, "f15.tolm", R"({"format":1.5,"channels":[]})"), formatMessage ("1.5") },
        { "format 1.9", writeText (s, "f19.tolm", R"({"format":1.9,"channels":[]})"), formatMessage ("1.9") },
        { "format \"1\"", writeText (s, "f1t.tolm", R"({"format":"1","channels":[]})"), formatMessage ("\"1\"") },
        { "format true", writeText (s, "ftrue.tolm", R"({"format":true,"channels":[]})"), formatMessage ("true") },
        { "format null", writeText (s, "fnull.tolm", R"({"format":null,"channels":[]})"), formatMessage ("null") },
        { "format 1e400", writeText (s, "fbig.tolm", R"({"format":1e400,"channels":[]})"), formatMessage ("1e400") },
        { "nested 33 deep", writeText (s, "deep.tolm", R"({"format":1,"x":)" + std::string (32, '[') + std::string (32, ']') + "}"),
          notASession() + u8 (" 값이 32단계보다 깊게 겹쳐 있습니다 (47바이트째).") },
        { "an array", writeText (s, "arr.tolm", "[]"), notASession() },
        { "an empty file", writeText (s, "empty.tolm", ""), notASession() },
        { "not JSON", writeText (s, "text.tolm", "format: 1"), notASession() },
        { "cut short", writeText (s, "cut.tolm", R"({"format":1,"channels":[{"id":"fl)"),
          u8 ("측정 파일이 중간에 끝납니다 (33바이트까지만 있음). 저장이나 복사가 끝나지 않은 잘린 파일입니다.") },
        { "a folder", s.file ("folder.tolm"), notFound() },
        { "a missing file", s.file ("missing.tolm"), notFound() },
        { "a file in a missing folder", s.file ("no/such.tolm"), notFound() },
        { "no path", juce::File(), notFound() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto d = recordBefore();
        juce::String error;
        EXPECT_FALSE (Session::load (d, c.file, error));
        EXPECT_EQ (error, c.message);
        EXPECT_EQ (fingerprint (d), fingerprint (recordBefore()));
    }
}

namespace
{
    // Takes from this thread (only) the capabilities that let root read any file, so that
    // permission bits hold for it as for any user. False when they cannot be dropped.
    bool dropFileReadOverrideOnThisThread()
    {
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        __user_cap_data_struct caps[2] {};
        if (::syscall (SYS_capget, &header, caps) != 0)
            return false;
        for (int cap : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH })
            caps[cap / 32].effective &= ~(1u << (cap % 32));
        return ::syscall (SYS_capset, &header, caps) == 0;
    }

    struct Loaded
    {
        bool finished = false;   // within five seconds
        bool loaded = false;
        juce::String error;
    };

    // Loads on a thread of its own (with the read override dropped when asked), waiting at
    // most five seconds; a load held by a pipe is released by writing to it.
    Loaded loadOnThread (const juce::File& file, bool withoutReadOverride)
    {
        auto result = std::make_shared<Loaded>();
        std::promise<void> done;
        auto finished = done.get_future();
        std::thread loader ([result, file, withoutReadOverride, &done]
        {
            if (withoutReadOverride && ! dropFileReadOverrideOnThisThread())
                result->error = "capabilities could not be dropped";
            else
            {
                Session::Data d;
                result->loaded = Session::load (d, file, result->error);
            }
            done.set_value();
        });
        result->finished = finished.wait_for (std::chrono::seconds (5)) == std::future_status::ready;
        if (! result->finished)
        {
            const int w = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            if (w >= 0)
                ::close (w);
        }
        loader.join();
        return *result;
    }
}

// Only a regular file is read: a named pipe or a device is refused at once (a pipe would
// hold the program for ever), and a file that exists but cannot be read says so.
TEST (SessionFile, LoadSaysWhyAChosenPathCannotBeRead)
{
    ScratchFolder s;
    juce::String error;
    const auto good = s.file ("good.tolm");
    ASSERT_TRUE (Session::save (goldenRecord(), good, error)) << error;

    const auto pipe = s.file ("pipe.tolm");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0644), 0);
    const auto locked = s.file ("locked.tolm");
    ASSERT_TRUE (good.copyFileTo (locked));
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0), 0);
    const auto link = s.file ("link.tolm");
    ASSERT_TRUE (good.createSymbolicLink (link, true));

    const auto notAFile = u8 ("일반 파일이 아니어서 열 수 없습니다.");
    const auto unreadable = u8 ("파일을 읽을 수 없습니다. 읽기 권한을 확인하세요.");
    struct Case { const char* what; juce::File file; bool loads; juce::String message; };
    const Case cases[] = {
        { "a named pipe", pipe, false, notAFile },
        { "a character device", juce::File ("/dev/zero"), false, notAFile },
        { "the null device", juce::File ("/dev/null"), false, notAFile },
        { "a file without read permission", locked, false, unreadable },
        { "a link to a session file", link, true, {} },
        { "a missing file", s.file ("missing.tolm"), false, notFound() },
    };

    // As root, permission bits bind only a thread without the capabilities that override
    // them: every load runs on such a thread (for any other user nothing changes).
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto r = loadOnThread (c.file, true);
        EXPECT_TRUE (r.finished) << "the load was held";
        EXPECT_EQ (r.loaded, c.loads);
        EXPECT_EQ (r.error, c.message);
    }
}

TEST (SessionFile, LoadReplacesTheWholeRecord)
{
    ScratchFolder s;
    auto d = recordBefore();
    juce::String error;
    ASSERT_TRUE (Session::load (d, writeText (s, "one.tolm", minimalFile (R"("id":"sub_r","ir":"AAAAPw==")")), error));
    ASSERT_EQ (d.channels.size(), 1u);
    EXPECT_EQ (d.channels[0].id, "sub_r");
    EXPECT_EQ (d.channels[0].ir, std::vector<float> { 0.5f });
    EXPECT_FALSE (d.distortion.valid);
    EXPECT_FALSE (d.acoustics.valid);
    EXPECT_TRUE (d.title.isEmpty() && d.createdAt.isEmpty() && d.micCalFile.isEmpty());
    EXPECT_EQ (d.outputRefDBFS, 0.0f);
}

TEST (SessionFile, Base64FloatLists)
{
    EXPECT_EQ (Session::floatsToBase64 ({}), "");
    EXPECT_EQ (Session::floatsToBase64 ({ 0.5f }), "AAAAPw==");
    EXPECT_EQ (Session::floatsToBase64 ({ 1.0f, -2.0f }), "AACAPwAAAMA=");
    EXPECT_EQ (Session::base64ToFloats ("AAAAPw=="), std::vector<float> { 0.5f });
    EXPECT_EQ (Session::base64ToFloats ("AAAAPwAA"), std::vector<float> { 0.5f }) << "six bytes: one float";
    EXPECT_TRUE (Session::base64ToFloats ("").empty());
    EXPECT_TRUE (Session::base64ToFloats ("AAA").empty()) << "not whole groups";
    EXPECT_TRUE (Session::base64ToFloats ("AA*APw==").empty()) << "a character outside the alphabet";
    EXPECT_EQ (Session::base64ToFloats (Session::floatsToBase64 (patternFloats (10)), 3).size(), 3u);

    const auto many = patternFloats (1001);
    EXPECT_TRUE (sameBits (Session::base64ToFloats (Session::floatsToBase64 (many)), many));

    // One float of a file survives a save and load; a six-byte "ir" reads as one float.
    ScratchFolder s;
    Session::Data d, loaded;
    d.channels.push_back ({});
    d.channels[0].ir = { -1.25f };
    juce::String error;
    ASSERT_TRUE (Session::save (d, s.file ("a.tolm"), error));
    ASSERT_TRUE (Session::load (loaded, s.file ("a.tolm"), error));
    EXPECT_EQ (loaded.channels.at (0).ir, std::vector<float> { -1.25f });
    ASSERT_TRUE (Session::load (loaded, writeText (s, "b.tolm", minimalFile (R"("ir":"AAAAPwAA")")), error));
    EXPECT_EQ (loaded.channels.at (0).ir, std::vector<float> { 0.5f });

    EXPECT_EQ (Session::varToFloats (Session::floatsToVar ({ 1.5f, -0.25f })), (std::vector<float> { 1.5f, -0.25f }));
}

// A value of another type than its member's is never converted: a number written as text,
// a boolean where a number belongs, a colour with other characters in it, a block that is
// not its object. The member keeps its default and the report names the value as the file
// holds it.
TEST (SessionFile, WrongTypesInsideAnAcceptedFile)
{
    ScratchFolder s;
    const std::string file = R"({"format":1.0,"app":5,"title":["x"],"notes":true,"reference":[1,2],
        "channels":[7,{"id":"fl_wf","colour":"#FF-12-34-56","sampleRate":"44100","delayMs":true,"snrDb":"abc",
                       "polarityPositive":0,"polarityCertain":"false","ir":[1,2],"magDb":5,"phaseDeg":"@@@@"}],
        "distortion":{"freqs":[1,"2.5",true,null,{},"1e99999"],"thdPct":"abc","worstThdPct":"1e400"},
        "acoustics":[]})";

    // As written: the screens' rules would leave out the channel of unreadable curves.
    Session::Data d;
    juce::String error;
    Session::LoadReport report;
    ASSERT_TRUE (Session::load (d, writeText (s, "w.tolm", file), error, &report, {}, Session::ChannelRules::asWritten)) << error;
    EXPECT_EQ (report.repaired.joinIntoString ("\n"),
               u8 ("reference: 객체가 아닌 값 […] → 기본값\n"
                   "fl_wf.colour: 색이 아닌 값 \"#FF-12-34-56\" → ffffffff\n"
                   "fl_wf.sampleRate: 수가 아닌 값 \"44100\" → 0\n"
                   "fl_wf.delayMs: 수가 아닌 값 true → 0\n"
                   "fl_wf.snrDb: 수가 아닌 값 \"abc\" → 0\n"
                   "fl_wf.polarityPositive: 참/거짓이 아닌 값 0 → true\n"
                   "fl_wf.polarityCertain: 참/거짓이 아닌 값 \"false\" → true\n"
                   "distortion.freqs: 수가 아닌 값 4개 (처음 값 \"2.5\") → 0\n"
                   "distortion.thdPct: 수의 목록이 아닌 값 \"abc\" → 빈 목록\n"
                   "distortion.worstThdPct: 수가 아닌 값 \"1e400\" → 0\n"
                   "acoustics: 객체가 아닌 값 […] → 없음"));
    EXPECT_EQ (d.app, "5");
    EXPECT_EQ (d.title, "");
    EXPECT_EQ (d.notes, "true");
    EXPECT_EQ (d.outputRefDBFS, 0.0f);
    ASSERT_EQ (d.channels.size(), 2u);
    EXPECT_EQ (d.channels[0].id, "");
    EXPECT_EQ (d.channels[0].colour, 0xffffffffu) << "an element that is not an object gives a default channel";
    const auto& c = d.channels[1];
    EXPECT_EQ (c.colour, 0xffffffffu);
    EXPECT_EQ (c.sampleRate, 0.0) << "no rate of another's";
    EXPECT_EQ (c.delayMs, 0.0f);
    EXPECT_EQ (c.snrDb, 0.0f);
    EXPECT_FALSE (c.levelDb.has_value()) << "a file written before levels were kept: not known";
    EXPECT_TRUE (c.polarityPositive);
    EXPECT_TRUE (c.polarityCertain);
    EXPECT_TRUE (c.ir.empty() && c.magDb.empty() && c.phaseDeg.empty());
    EXPECT_TRUE (d.distortion.valid);
    EXPECT_EQ (d.distortion.freqs, (std::vector<float> { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f }));
    EXPECT_TRUE (d.distortion.thdPct.empty());
    EXPECT_EQ (d.distortion.worstThdPct, 0.0f);
    EXPECT_FALSE (d.acoustics.valid);
}

TEST (SessionFile, SaveFailsWithoutTouchingAnything)
{
    ScratchFolder s;
    s.file ("folder.tolm").createDirectory();
    const auto record = goldenRecord();

    for (const auto& target : { s.file ("no/such/folder/x.tolm"), s.file ("folder.tolm"), juce::File() })
    {
        SCOPED_TRACE (target.getFullPathName());
        juce::String error;
        EXPECT_FALSE (Session::save (record, target, error));
        EXPECT_EQ (error, cannotSave());
    }
    EXPECT_FALSE (s.file ("no").exists());
    EXPECT_TRUE (s.file ("folder.tolm").isDirectory());
    EXPECT_EQ (s.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

// Saving over a file changes its contents only: its permission bits stay, and a symbolic
// link (absolute, relative, or a link to a link) stays a link to the file, which is the one
// replaced.
TEST (SessionFile, SavingOverAFileKeepsItsModeAndWritesThroughItsLink)
{
    ScratchFolder s;
    const auto mode = [] (const juce::File& f)
    {
        struct stat info {};
        return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
    };
    const auto title = [] (const juce::File& f)
    {
        Session::Data d;
        juce::String error;
        return Session::load (d, f, error) ? d.title : "(" + error + ")";
    };
    auto record = goldenRecord();
    juce::String error;

    // The mode of the file replaced, not the umask's.
    const auto shared = s.file ("shared.tolm");
    ASSERT_TRUE (Session::save (record, shared, error)) << error;
    for (int bits : { 0600, 0640, 0664, 0444 })
    {
        SCOPED_TRACE (bits);
        ASSERT_EQ (::chmod (shared.getFullPathName().toRawUTF8(), (mode_t) bits), 0);
        record.title = "mode " + juce::String (bits);
        ASSERT_TRUE (Session::save (record, shared, error)) << error;
        EXPECT_EQ (mode (shared), bits);
        EXPECT_EQ (title (shared), record.title);
    }

    // Through links: the links stay, the file they point to is the one written.
    ASSERT_TRUE (s.file ("jobs").createDirectory());
    const auto real = s.file ("jobs/real.tolm");
    ASSERT_TRUE (Session::save (record, real, error)) << error;
    ASSERT_EQ (::chmod (real.getFullPathName().toRawUTF8(), 0640), 0);
    const auto absolute = s.file ("absolute.tolm");
    const auto relative = s.file ("relative.tolm");
    const auto chained = s.file ("chained.tolm");
    ASSERT_EQ (::symlink (real.getFullPathName().toRawUTF8(), absolute.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("jobs/real.tolm", relative.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("relative.tolm", chained.getFullPathName().toRawUTF8()), 0);
    for (const auto& link : { absolute, relative, chained })
    {
        SCOPED_TRACE (link.getFileName());
        record.title = "through " + link.getFileName();
        ASSERT_TRUE (Session::save (record, link, error)) << error;
        EXPECT_TRUE (link.isSymbolicLink());
        EXPECT_EQ (title (real), record.title);
        EXPECT_EQ (mode (real), 0640);
    }
    EXPECT_EQ (s.file ("jobs").getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "no temporary file left";
}

// Every name the file system takes can be written: the temporary file beside the target
// has a short name of its own, whatever the target's length. A name one byte longer is
// refused by every writer with a message about the name, not about the folder.
TEST (SessionFile, NamesUpToTheFileSystemsLimitAreWritten)
{
    ScratchFolder s;
    ASSERT_EQ (Session::maxFileNameBytes (s.folder), 255);
    const auto korean = [] (int syllables)
    {
        juce::String name;
        for (int i = 0; i < syllables; ++i)
            name << juce::String::charToString ((juce::juce_wchar) (0xac00 + 37 * i));
        return name;
    };

    // ASCII and Korean names of 236 to 255 bytes, extension included.
    std::vector<juce::String> names;
    for (int bytes : { 236, 240, 241, 250, 254, 255 })
        names.push_back (juce::String::repeatedString ("a", bytes - 5) + ".tolm");
    names.push_back (korean (83) + "a.tolm");   // 249 + 6 = 255 bytes

    const auto record = goldenRecord();
    for (const auto& name : names)
    {
        SCOPED_TRACE ((int) name.getNumBytesAsUTF8());
        ASSERT_LE ((int) name.getNumBytesAsUTF8(), 255);
        const auto target = s.file (name);
        juce::String error;
        ASSERT_TRUE (Session::save (record, target, error)) << error;
        Session::Data back;
        ASSERT_TRUE (Session::load (back, target, error, nullptr, {}, Session::ChannelRules::asWritten)) << error;
        EXPECT_EQ (back.channels.size(), record.channels.size());
        target.deleteFile();
    }
    EXPECT_EQ (s.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 0);
    EXPECT_EQ (s.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0) << "a temporary file was left";

    // One byte over: each writer says the name is too long and writes nothing.
    const auto nameTooLong = u8 ("파일 이름이 너무 깁니다. 더 짧은 이름으로 저장하세요.");
    const auto over = [&] (const char* extension) { return s.file (korean (84) + "." + extension); };   // 252 + 1 + ext
    juce::String error;
    EXPECT_FALSE (Session::save (record, over ("tolm"), error));
    EXPECT_EQ (error, nameTooLong);
    error.clear();
    EXPECT_FALSE (Session::toCsv (record, over ("csv"), error));
    EXPECT_EQ (error, nameTooLong);
    error.clear();
    EXPECT_FALSE (Session::toHtml (record, over ("html"), {}, error));
    EXPECT_EQ (error, nameTooLong);
    error.clear();
    juce::Image page (juce::Image::RGB, 124, 175, true);
    EXPECT_FALSE (PdfWriter::write ({ page }, over ("pdf"), error, 0.92f));
    EXPECT_EQ (error, nameTooLong);
    EXPECT_EQ (s.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);

    // A folder that does not exist is still the folder's fault.
    error.clear();
    EXPECT_FALSE (Session::save (record, s.file ("no/such.tolm"), error));
    EXPECT_EQ (error, cannotSave());
}

// A save whose process dies after the temporary file is complete but before it replaces
// the target leaves the old file exactly as it was.
TEST (SessionFile, SaveKilledBeforeTheReplaceLeavesTheOldFile)
{
    ScratchFolder s;
    const auto target = s.file ("job.tolm");
    Session::Data old;
    old.title = "old";
    juce::String error;
    ASSERT_TRUE (Session::save (old, target, error));
    const auto oldBytes = bytesOf (target);

    const pid_t child = fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        Session::setBeforeReplaceHook ([] (const juce::File&) { ::raise (SIGKILL); });
        juce::String e;
        Session::save (goldenRecord(), target, e);
        _exit (3);  // not reached
    }

    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL);
    EXPECT_EQ (asText (bytesOf (target)), asText (oldBytes));

    Session::Data reread;
    ASSERT_TRUE (Session::load (reread, target, error));
    EXPECT_EQ (reread.title, "old");
}

namespace
{
    // The program's choice to close without the file, made while the bytes are written
    // (after the first "still wanted?" and before the replace).
    std::atomic<bool> closedWithoutTheFile { false };
    void closeWithoutTheFileNow (const juce::File&) { closedWithoutTheFile = true; }
}

// A choice made while a file is written (its temporary file complete and flushed, the
// replace still to come) counts: every writer asks again right before the replace, and the
// old file stays byte for byte, with no temporary file beside it and the message that says
// the file was not saved.
TEST (SessionFile, AChoiceMadeDuringTheWriteLeavesTheOldFile)
{
    ScratchFolder s;
    const auto record = goldenRecord();
    const std::function<bool()> stillWanted = [] { return ! closedWithoutTheFile.load(); };
    using Write = std::function<bool (const juce::File&, juce::String&)>;
    const std::pair<const char*, Write> writers[] = {
        { "tolm", [&] (const juce::File& f, juce::String& e) { return Session::save (record, f, e, stillWanted); } },
        { "csv", [&] (const juce::File& f, juce::String& e) { return Session::toCsv (record, f, e, stillWanted); } },
        { "html", [&] (const juce::File& f, juce::String& e) { return Session::toHtml (record, f, {}, e, stillWanted); } },
        { "pdf", [&] (const juce::File& f, juce::String& e)
          {
              return PdfWriter::writeEncoded ({ PdfWriter::encodePage (juce::Image (juce::Image::RGB, 124, 175, true), 0.92f) }, f, e,
                                              stillWanted);
          } },
    };
    for (const auto& [extension, write] : writers)
    {
        SCOPED_TRACE (extension);
        const auto target = s.file (juce::String ("old.") + extension);
        ASSERT_TRUE (target.replaceWithText ("the old file\r\n"));
        const auto oldBytes = bytesOf (target);

        closedWithoutTheFile = false;
        Session::setBeforeReplaceHook (closeWithoutTheFileNow);
        juce::String error;
        EXPECT_FALSE (write (target, error));
        Session::setBeforeReplaceHook (nullptr);
        EXPECT_EQ (error, Session::notWantedText());
        EXPECT_EQ (asText (bytesOf (target)), asText (oldBytes));

        // Wanted throughout: written.
        closedWithoutTheFile = false;
        error.clear();
        EXPECT_TRUE (write (target, error)) << error;
        EXPECT_NE (asText (bytesOf (target)), asText (oldBytes));
        target.deleteFile();
    }
    EXPECT_EQ (s.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0) << "a temporary file was left";
}

namespace
{
    // Resident memory of this process now, kB.
    long residentKb()
    {
        long pages = 0, resident = 0;
        if (FILE* f = std::fopen ("/proc/self/statm", "r"))
        {
            if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
                resident = 0;
            std::fclose (f);
        }
        return resident * (sysconf (_SC_PAGESIZE) / 1024);
    }

    struct LoadOutcome
    {
        bool loaded = false;
        bool refused = false;   // false, with the "not a session file" message (and its reason)
        juce::String error;
        long peakGrowthKb = 0;  // the child's peak resident size over this process's size
        Session::Data data;
        Session::LoadReport report;
    };

    // Loads the file in a child process (its peak memory is its own) and in this one.
    LoadOutcome loadMeasured (const juce::File& file)
    {
        LoadOutcome out;
        const long before = residentKb();
        const pid_t child = fork();
        if (child == 0)
        {
            Session::Data d;
            juce::String e;
            Session::load (d, file, e);
            _exit (0);
        }

        int status = 0;
        rusage usage {};
        if (wait4 (child, &status, 0, &usage) != child || ! WIFEXITED (status))
            ADD_FAILURE() << "the loading process failed";
        out.peakGrowthKb = usage.ru_maxrss - before;

        out.loaded = Session::load (out.data, file, out.error, &out.report);
        out.refused = ! out.loaded && out.error.startsWith (notASession());
        return out;
    }

    std::string repeated (const std::string& piece, size_t n)
    {
        std::string s;
        s.reserve (piece.size() * n);
        for (size_t i = 0; i < n; ++i)
            s += piece;
        return s;
    }
}

TEST (SessionFile, HostileFilesAreRefusedOrClamped)
{
    ScratchFolder s;

    // Refused, in bounded memory.
    {
        auto big = s.file ("big.tolm");
        big.create();
        ASSERT_EQ (truncate (big.getFullPathName().toRawUTF8(), 70 * 1000 * 1000), 0);

        struct Case { const char* name; juce::File file; long maxGrowthKb; };
        const Case cases[] = {
            { "70 MB", big, 16 * 1024 },
            { "nesting 10,000 deep", writeText (s, "deep.tolm", R"({"format":1,"x":)" + repeated ("[", 10000) + repeated ("]", 10000) + "}"), 16 * 1024 },
            { "nesting 33 deep", writeText (s, "deep33.tolm", R"({"format":1,"x":)" + repeated ("[", 32) + repeated ("]", 32) + "}"), 16 * 1024 },
            { "NaN as a number", writeText (s, "nan.tolm", R"({"format":1,"channels":[{"delayMs":NaN}]})"), 16 * 1024 },
            { "Infinity as a number", writeText (s, "inf.tolm", R"({"format":1,"channels":[{"delayMs":-Infinity}]})"), 16 * 1024 },
            { "a 10-million-element array", writeText (s, "array.tolm", R"({"format":1,"distortion":{"freqs":[)" + repeated ("0,", 10000000) + "0]}}"), 128 * 1024 },
            { "a zero byte", writeText (s, "zero.tolm", std::string ("{\"format\":1,\"title\":\"a\0b\"}", 26)), 16 * 1024 },
            { "a lone surrogate escape", writeText (s, "sur.tolm", R"({"format":1,"title":"\ud800"})"), 16 * 1024 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            const auto r = loadMeasured (c.file);
            EXPECT_TRUE (r.refused);
            EXPECT_LT (r.peakGrowthKb, c.maxGrowthKb);
        }
    }

    // Accepted, with values clamped.
    {
        // Sample rates the time-alignment screen cannot take drop their channel (and say so);
        // a missing one is the default.
        const auto rates = writeText (s, "rates.tolm", R"({"format":1,"channels":[{"id":"a","sampleRate":0},{"id":"b","sampleRate":-1},)"
                                                       R"({"id":"c","sampleRate":1e300},{"id":"d","sampleRate":1000000},{"id":"e","sampleRate":null},)"
                                                       R"({"id":"f","sampleRate":8000},{"id":"g","sampleRate":768000},{"id":"h","sampleRate":7999.9}]})");
        const auto r = loadMeasured (rates);
        ASSERT_TRUE (r.loaded);
        ASSERT_EQ (r.data.channels.size(), 3u);
        const std::pair<const char*, double> expected[] = { { "e", 48000 }, { "f", 8000 }, { "g", 768000 } };
        for (size_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ (r.data.channels[i].id, expected[i].first);
            EXPECT_EQ (r.data.channels[i].sampleRate, expected[i].second) << i;
        }
        EXPECT_EQ (r.report.dropped.size(), 5);

        // Numbers beyond the float range in float members read as 0, and are named.
        const auto infinite = writeText (s, "inf300.tolm", R"({"format":1,"reference":{"targetSPL":1e300,"micCalOffset":-1e300},)"
                                                          R"("distortion":{"freqs":[1e300,2,-1e300]}})");
        const auto i = loadMeasured (infinite);
        ASSERT_TRUE (i.loaded);
        EXPECT_EQ (i.data.targetSPL, 0.0f);
        EXPECT_EQ (i.data.micCalOffset, 0.0f);
        EXPECT_EQ (i.data.distortion.freqs, (std::vector<float> { 0.0f, 2.0f, 0.0f }));
        EXPECT_EQ (i.report.repaired, juce::StringArray (u8 ("targetSPL: float 범위를 넘는 수 1e300 → 0"),
                                                       u8 ("micCalOffset: float 범위를 넘는 수 -1e300 → 0"),
                                                       u8 ("distortion.freqs: float 범위를 넘는 수 2개 (처음 값 1e300) → 0")))
            << i.report.repaired.joinIntoString (" | ");

        // So do numbers beyond the double range whose exponent RapidJSON passes (5e308): they
        // are not taken for numbers too small for a double, which do read as 0.
        const auto beyond = writeText (s, "inf308.tolm", R"({"format":1,"reference":{"targetSPL":5e308,"micCalOffset":-0.00099e312},)"
                                                        R"("distortion":{"freqs":[123.5e306,2,1e-400]}})");
        const auto b = loadMeasured (beyond);
        ASSERT_TRUE (b.loaded);
        EXPECT_EQ (b.data.targetSPL, 0.0f);
        EXPECT_EQ (b.data.micCalOffset, 0.0f);
        EXPECT_EQ (b.data.distortion.freqs, (std::vector<float> { 0.0f, 2.0f, 0.0f }));
        EXPECT_EQ (b.report.repaired.size(), 3) << b.report.repaired.joinIntoString (" | ");

        // And so do the valid numbers RapidJSON alone refuses (an exponent over 308, an
        // integer part of over 308 digits); a zero with a large exponent is 0, and such
        // numbers inside strings are text. Tried at every place about the reader's 64 kB
        // fills, where a number can start in one fill and end in the next.
        const auto manyDigits = "1" + repeated ("0", 310);
        for (int shift = -12; shift <= 12; shift += 3)
        {
            SCOPED_TRACE (shift);
            const std::string head = R"({"format":1,"notes":")";
            const std::string number = "1e999";
            const auto pad = (size_t) (65536 + shift) - head.size() - std::string (R"(","reference":{"targetSPL":)").size();
            const auto refused = writeText (s, "refusedByRapidJson.tolm",
                                            head + repeated ("x", pad) + R"(","reference":{"targetSPL":)" + number
                                                + R"(,"micCalOffset":0e400,"outputRefDBFS":-1e)" + repeated ("9", 400) + "},"
                                                + R"("title":"1e999 \"1e999\"","x":-)" + manyDigits + ","
                                                + R"("distortion":{"freqs":[)" + manyDigits + ",2,0.1e-99999]}}");
            const auto r = loadMeasured (refused);
            ASSERT_TRUE (r.loaded) << r.error;
            EXPECT_EQ (r.data.targetSPL, 0.0f);
            EXPECT_EQ (r.data.micCalOffset, 0.0f);
            EXPECT_EQ (r.data.outputRefDBFS, 0.0f);
            EXPECT_EQ (r.data.title, "1e999 \"1e999\"");
            EXPECT_EQ (r.data.distortion.freqs, (std::vector<float> { 0.0f, 2.0f, 0.0f }));
            EXPECT_EQ (r.report.repaired.size(), 3) << r.report.repaired.joinIntoString (" | ");
            EXPECT_TRUE (r.report.repaired.joinIntoString (" ").contains ("targetSPL")) << r.report.repaired.joinIntoString (" | ");
        }

        // Lists beyond their caps are cut.
        const auto longLists = writeText (s, "long.tolm", R"({"format":1,"distortion":{"freqs":[)" + repeated ("1,", 150000) + "2]},"
                                                         R"("acoustics":{"bandCentres":[)" + repeated ("3,", 100000) + "4]}}");
        const auto l = loadMeasured (longLists);
        ASSERT_TRUE (l.loaded);
        EXPECT_EQ (l.data.distortion.freqs.size(), Session::maxResultFloats);
        EXPECT_EQ (l.data.acoustics.bandCentres.size(), Session::maxResultFloats);
        EXPECT_EQ (l.data.acoustics.bandCentres.back(), 3.0f);

        const auto wide = Session::floatsToBase64 (std::vector<float> (Session::maxChannelFloats + 1000, 0.25f)).toStdString();
        const auto wideFile = writeText (s, "wide.tolm", minimalFile ("\"magDb\":\"" + wide + "\",\"phaseDeg\":\"" + wide + "\""));
        const auto w = loadMeasured (wideFile);
        ASSERT_TRUE (w.loaded);
        EXPECT_EQ (w.data.channels.at (0).magDb.size(), Session::maxChannelFloats);
        EXPECT_EQ (w.data.channels.at (0).magDb.back(), 0.25f);
        EXPECT_EQ (w.data.channels.at (0).phaseDeg.size(), Session::maxChannelFloats);
        EXPECT_EQ (w.report.repaired.size(), 2) << "both cut lists are named";
        EXPECT_LT (w.peakGrowthKb, 256 * 1024);

        // A curve holding NaN or infinity is never read as clean data: an impulse response
        // is emptied, and magnitude and phase together as the time-alignment screen empties
        // them; the channel keeps its delay, as one saved without curves does. The load says so.
        const auto nanList = Session::floatsToBase64 ({ 1.0f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity() }).toStdString();
        const auto fine = Session::floatsToBase64 ({ 1.0f, 2.0f, 3.0f }).toStdString();
        const auto n = loadMeasured (writeText (s, "nanlist.tolm", R"({"format":1,"channels":[{"id":"fl","name":"FL","delayMs":2.5,"ir":")" + nanList
                                                                       + R"(","magDb":")" + nanList + R"(","phaseDeg":")" + fine + R"("},)"
                                                                       + R"({"id":"fr","name":"FR","ir":")" + nanList + R"(","magDb":")" + fine
                                                                       + R"(","phaseDeg":")" + fine + R"("}]})"));
        ASSERT_TRUE (n.loaded);
        ASSERT_EQ (n.data.channels.size(), 2u);
        EXPECT_EQ (n.data.channels[0].name, "FL");
        EXPECT_EQ (n.data.channels[0].delayMs, 2.5f);
        EXPECT_TRUE (n.data.channels[0].magDb.empty() && n.data.channels[0].phaseDeg.empty() && n.data.channels[0].ir.empty());
        EXPECT_EQ (n.data.channels[1].name, "FR");
        EXPECT_TRUE (n.data.channels[1].ir.empty());
        EXPECT_EQ (n.data.channels[1].magDb.size(), 3u);
        EXPECT_TRUE (n.report.dropped.isEmpty()) << n.report.dropped.joinIntoString (", ");
        EXPECT_EQ (n.report.repaired, juce::StringArray (u8 ("FL.magDb/phaseDeg: NaN 또는 무한대 값이 있음 → 비웠습니다"),
                                                           u8 ("FL.ir: NaN 또는 무한대 값이 있어 비웠습니다"),
                                                           u8 ("FR.ir: NaN 또는 무한대 값이 있어 비웠습니다")));
    }
}

// Writes the golden record's session file, CSV export and the raw bytes of every float list
// for tests/session/check_session_files.py (run by ctest), which reads them back with
// Python's json and csv modules. Does nothing unless TOLM_SESSION_PYTHON_DIR is set.
TEST (SessionFilesForPython, Write)
{
    const auto dirName = juce::SystemStats::getEnvironmentVariable ("TOLM_SESSION_PYTHON_DIR", {});
    if (dirName.isEmpty())
        GTEST_SKIP() << "run by check_session_files.py";

    const juce::File dir (dirName);
    dir.createDirectory();
    const auto d = goldenRecord();
    juce::String error;
    ASSERT_TRUE (Session::save (d, dir.getChildFile ("job.tolm"), error));
    ASSERT_TRUE (Session::toCsv (d, dir.getChildFile ("job.csv"), error));

    auto dump = [&] (const juce::String& name, const std::vector<float>& v)
    {
        const auto f = dir.getChildFile (name + ".f32");
        f.replaceWithData (v.data(), v.size() * sizeof (float));  // deletes the file when v is empty
        ASSERT_TRUE (f.create());
    };
    for (size_t i = 0; i < d.channels.size(); ++i)
    {
        dump ("channel" + juce::String ((int) i) + "-ir", d.channels[i].ir);
        dump ("channel" + juce::String ((int) i) + "-magDb", d.channels[i].magDb);
        dump ("channel" + juce::String ((int) i) + "-phaseDeg", d.channels[i].phaseDeg);
    }
    dump ("freqs", d.distortion.freqs);
    dump ("thdPct", d.distortion.thdPct);
    dump ("rubBuzzPct", d.distortion.rubBuzzPct);
    dump ("bandCentres", d.acoustics.bandCentres);
    dump ("bandT20Ms", d.acoustics.bandT20Ms);
}

// Files crafted against the reader: it parses in linear time, reads every valid JSON number
// and escape exactly, refuses bytes that are not UTF-8, and names every channel it drops
// and every value it repairs.
TEST (SessionFile, CraftedFiles)
{
    ScratchFolder s;
    juce::String error;

    // A million distinct member names (12 MB): read in linear time.
    {
        std::string file = R"({"format":1,"x":{)";
        file.reserve (14 * 1000 * 1000);
        for (int i = 0; i < 1000000; ++i)
            file += (i > 0 ? ",\"k" : "\"k") + std::to_string (i) + "\":0";
        file += "},\"title\":\"t\"}";
        const auto f = writeText (s, "names.tolm", file);

        // About 1 s of CPU under the sanitizers; a reader gone quadratic in the names takes
        // hours. (The speed itself: BM_SessionLoadMillionNames.)
        Session::Data d;
        bool loaded = false;
        EXPECT_LT (testsupport::threadCpuSecondsOf ([&] { loaded = Session::load (d, f, error); }), 20.0);
        EXPECT_TRUE (loaded) << error;
        EXPECT_EQ (d.title, "t");
    }

    // One byte that is not UTF-8 refuses the file, saying where; nothing is garbled.
    {
        const std::string good = u8 (R"({"format":1,"title":"소나타","notes":"메모)").toStdString();
        const auto f = writeText (s, "byte.tolm", good + "\xff" + "\"}");
        auto d = recordBefore();
        EXPECT_FALSE (Session::load (d, f, error));
        EXPECT_EQ (error, u8 ("측정 파일 형식이 아닙니다. UTF-8이 아닌 글자가 있습니다 (") + juce::String ((int) good.size())
                              + u8 ("바이트째)."));
        EXPECT_EQ (fingerprint (d), fingerprint (recordBefore()));

        // A lone surrogate escape, whichever half, and an escaped zero character likewise.
        for (const char* t : { R"({"format":1,"title":"\ud800"})", R"({"format":1,"title":"\udc00"})", R"({"format":1,"title":"a\u0000b"})" })
        {
            SCOPED_TRACE (t);
            auto e = recordBefore();
            EXPECT_FALSE (Session::load (e, writeText (s, "sur.tolm", t), error));
            EXPECT_TRUE (error.startsWith (u8 ("측정 파일 형식이 아닙니다."))) << error;
            EXPECT_EQ (fingerprint (e), fingerprint (recordBefore()));
        }
    }

    // Valid numbers and escapes, as Python's json module and other writers make them.
    {
        const auto f = writeText (s, "numbers.tolm", R"({"format":1e0,"title":"\ud83d\ude00 \u00e9\/\"","engineer":"\uD55C",)"
                                                     R"("reference":{"outputRefDBFS":1.5e0000,"targetSPL":0.0000000000000000001e19,)"
                                                     R"("inputTargetDBFS":-18E+0,"micCalOffset":1e-400},)"
                                                     R"("channels":[{"id":"fl_tw","sampleRate":96000,"delayMs":1234567890123456,)"
                                                     R"("snrDb":12345678901234567890,"levelDb":-0.0}]})");
        Session::Data d;
        ASSERT_TRUE (Session::load (d, f, error)) << error;
        EXPECT_EQ (d.title, u8 ("😀 é/\""));
        EXPECT_EQ (d.engineer, u8 ("한"));
        EXPECT_EQ (d.outputRefDBFS, 1.5f);
        EXPECT_EQ (d.targetSPL, 1.0f) << "18 zeros after the point, read exactly";
        EXPECT_EQ (d.inputTargetDBFS, -18.0f);
        EXPECT_EQ (d.micCalOffset, 0.0f);
        ASSERT_EQ (d.channels.size(), 1u);
        EXPECT_EQ (d.channels[0].sampleRate, 96000.0);
        EXPECT_EQ (d.channels[0].delayMs, (float) 1234567890123456.0);
        EXPECT_EQ (d.channels[0].snrDb, (float) 12345678901234567890.0);
        EXPECT_FALSE (d.channels[0].levelDb.has_value()) << "0 without \"levelKnown\": what older programs wrote for a level they did not know";
    }

    // Channels the time-alignment screen cannot take are dropped, each named, and the
    // status line counts what was loaded of what the file held.
    {
        const auto f = writeText (s, "dropped.tolm", R"({"format":1,"channels":[)"
                                                     R"({"id":"fl_tw","name":"FL Tweeter","sampleRate":48000},)"
                                                     R"({"id":"fl_wf","name":"FL Woofer","sampleRate":1000000},)"
                                                     R"({"id":"sub_l","name":"Sub L","sampleRate":4000},)"
                                                     R"({"id":"fl_tw","name":"FL Tweeter 2","sampleRate":48000}]})");
        Session::Data d;
        Session::LoadReport report;
        ASSERT_TRUE (Session::load (d, f, error, &report));
        ASSERT_EQ (d.channels.size(), 1u);
        EXPECT_EQ (d.channels[0].name, "FL Tweeter 2") << "a later channel of the same id replaces an earlier one";
        EXPECT_EQ (report.channelsInFile, 4);
        EXPECT_EQ (Session::loadReportText (report, 1),
                   u8 ("측정 채널 4개 중 1개를 불러왔습니다 - 뺀 채널: FL Tweeter: 같은 채널 (fl_tw)이 파일 뒤쪽에 다시 있음, "
                       "FL Woofer: 표본율 1.0e6 Hz (8000-768000 Hz 밖), Sub L: 표본율 4000.0 Hz (8000-768000 Hz 밖)"));

        Session::LoadReport clean;
        clean.channelsInFile = 3;
        EXPECT_EQ (Session::loadReportText (clean, 3), "") << "nothing left out: nothing to say";
    }
}

// The largest job the screens make (19 channels swept for 4 s at 768 kHz) saves and loads
// back equal, in a file within the stated limit; a file one byte over it is refused.
TEST (SessionFile, LargestJobSavesAndLoadsBackEqual)
{
    Session::Data job;
    job.title = u8 ("가장 큰 작업");
    job.distortion.valid = true;
    job.distortion.freqs.assign (Session::maxResultFloats, 1000.0f);
    for (int i = 0; i < Session::maxChannels; ++i)
    {
        auto c = channel ("x", {}, 0xff30d158, Session::maxSampleRate, 0.5f * (float) i, 60.0f, true, true);
        c.id = "ch" + juce::String (i);
        c.name = "Channel " + juce::String (i);
        c.ir.resize (Session::maxImpulseFloats);
        c.magDb.resize (Session::maxChannelFloats);
        c.phaseDeg.resize (Session::maxChannelFloats);
        // Values spread over the ranges the screen takes, every float a different pattern.
        for (size_t k = 0; k < c.ir.size(); ++k)
            c.ir[k] = (float) std::sin (0.001 * (double) (k + (size_t) i));
        for (size_t k = 0; k < c.magDb.size(); ++k)
        {
            c.magDb[k] = (float) (std::fmod ((double) (k * 7919 + (size_t) i), 60000.0) / 100.0 - 300.0);
            c.phaseDeg[k] = (float) (std::fmod ((double) (k * 104729 + (size_t) i), 36000.0) / 100.0 - 180.0);
        }
        job.channels.push_back (std::move (c));
    }

    ScratchFolder s;
    const auto file = s.file ("largest.tolm");
    juce::String error;
    ASSERT_TRUE (Session::save (job, file, error)) << error;
    EXPECT_LE (file.getSize(), Session::maxFileBytes);
    EXPECT_GT (file.getSize(), Session::maxFileBytes - Session::maxTextBytes - Session::maxResultBytes
                                   - Session::maxChannels * Session::maxChannelMemberBytes)
        << "the limit is this job's size, not more";

    {
        Session::Data loaded;
        Session::LoadReport report;
        ASSERT_TRUE (Session::load (loaded, file, error, &report)) << error;
        EXPECT_TRUE (report.dropped.isEmpty() && report.repaired.isEmpty()) << Session::loadReportText (report, 0);
        ASSERT_EQ (loaded.channels.size(), job.channels.size());
        for (size_t i = 0; i < job.channels.size(); ++i)
        {
            const auto& a = job.channels[i];
            const auto& b = loaded.channels[i];
            EXPECT_EQ (b.id, a.id);
            EXPECT_EQ (b.sampleRate, a.sampleRate);
            EXPECT_EQ (b.delayMs, a.delayMs);
            EXPECT_TRUE (sameBits (b.ir, a.ir)) << i;
            EXPECT_TRUE (sameBits (b.magDb, a.magDb)) << i;
            EXPECT_TRUE (sameBits (b.phaseDeg, a.phaseDeg)) << i;
        }
        EXPECT_TRUE (sameBits (loaded.distortion.freqs, job.distortion.freqs));
        EXPECT_EQ (loaded.title, job.title);
    }

    // One byte over the limit: refused at once, before a byte is parsed.
    file.deleteFile();
    file.create();
    ASSERT_EQ (truncate (file.getFullPathName().toRawUTF8(), Session::maxFileBytes + 1), 0);
    Session::Data d;
    EXPECT_FALSE (Session::load (d, file, error));
    EXPECT_EQ (error, u8 ("파일이 너무 큽니다. 측정 파일은 832.9 MiB (873,355,944바이트)까지 읽습니다."));
}

namespace
{
    juce::File hostileSession (const char* name)
    {
        return juce::File (TOLM_TEST_DATA_DIR).getChildFile ("hostile").getChildFile ("session").getChildFile (name);
    }
}

// Number tokens are checked against JSON's grammar whole before anything reads them, and
// read whole, however long: what Python's json module refuses is refused, and what it
// reads (the values below are Python's) is read the same.
TEST (SessionFile, NumbersAreCheckedAndReadWhole)
{
    struct Case
    {
        const char* file;
        bool loads;
        double sampleRate = 48000.0, targetSpl = 0.0;
        int repaired = 0;
    };
    const Case cases[] = {
        { "number-two-exponents.tolm", false },    // 48000ee999
        { "number-minus-inside.tolm", false },     // 1-1e999
        { "number-minus-exponent.tolm", false },   // -e999
        { "number-two-points.tolm", false },       // 1.5.5e999
        { "number-leading-zeros.tolm", false },    // 301 zeros, then 1
        { "number-long-fraction.tolm", true, 44100.0 },         // 44100.000...96000, 70,000 characters
        { "number-long-one.tolm", true, 48000.0, 1.0 },          // 1.000..., 70,002 characters
        { "number-long-integer.tolm", true, 48000.0, 1.0 },      // 1 and 70,000 zeros, e-70000
        { "number-exponent-int64.tolm", true, 48000.0, 0.0, 1 }, // 100e9223372036854775807: infinite, named
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        auto d = recordBefore();
        juce::String error;
        Session::LoadReport report;
        ASSERT_EQ (Session::load (d, hostileSession (c.file), error, &report), c.loads) << error;
        if (! c.loads)
        {
            EXPECT_EQ (error, notASession());
            EXPECT_EQ (fingerprint (d), fingerprint (recordBefore()));
            continue;
        }
        ASSERT_EQ (d.channels.size(), 1u);
        EXPECT_EQ (d.channels[0].sampleRate, c.sampleRate);
        EXPECT_EQ (d.targetSPL, (float) c.targetSpl);
        EXPECT_EQ (d.micCalOffset, 0.0f);
        EXPECT_EQ (report.repaired.size(), c.repaired) << report.repaired.joinIntoString (" | ");
        if (c.repaired > 0)
            { EXPECT_EQ (report.repaired[0], u8 ("targetSPL: float 범위를 넘는 수 100e9223372036854775807 → 0")); }
    }
}

// A million empty channel objects (3.1 MB, within the size limit) are refused as soon as
// the value count says so: a channel counts as much as the work it makes.
TEST (SessionFile, ManyChannelsAreRefusedAtOnce)
{
    const auto file = hostileSession ("channels-1m-empty.tolm");
    ASSERT_LT (file.getSize(), Session::maxFileBytes);
    auto d = recordBefore();
    juce::String error;
    bool refused = false;
    EXPECT_LT (testsupport::threadCpuSecondsOf ([&] { refused = ! Session::load (d, file, error); }), 5.0);
    EXPECT_TRUE (refused);
    EXPECT_EQ (error, notASession() + u8 (" 값이 1048576개보다 많습니다 (채널 하나는 1024개로 셉니다)."));
    EXPECT_EQ (fingerprint (d), fingerprint (recordBefore()));

    // Far more channels than a job holds still load.
    ScratchFolder s;
    std::string most = R"({"format":1,"channels":[)";
    const auto count = (int) (Session::maxValues / Session::valuesPerChannel) / 2;
    for (int i = 0; i < count; ++i)
        most += (i > 0 ? R"(,{"id":"c)" : R"({"id":"c)") + std::to_string (i) + "\"}";
    most += "]}";
    Session::Data loaded;
    ASSERT_TRUE (Session::load (loaded, writeText (s, "most.tolm", most), error)) << error;
    EXPECT_EQ ((int) loaded.channels.size(), count);
}

// Every channel the time-alignment screen would not take is left out, and every curve it
// would empty is emptied, by its own rules, by the reader and named: the screen then takes
// what is left unchanged. A channel whose curves are emptied keeps its delay, polarity and
// level, as one saved without curves does.
TEST (SessionFile, ChannelsAndCurvesTheScreenWouldNotTakeAreNamed)
{
    Session::Data d;
    juce::String error;
    Session::LoadReport report;
    ASSERT_TRUE (Session::load (d, hostileSession ("channels-damaged-curves.tolm"), error, &report)) << error;
    EXPECT_EQ (report.channelsInFile, 6);
    EXPECT_TRUE (report.dropped.isEmpty()) << report.dropped.joinIntoString (", ");
    EXPECT_EQ (report.repaired, juce::StringArray (u8 ("FL WF.magDb/phaseDeg: 길이가 다름 (3개와 2개) → 비웠습니다"),
                                                     u8 ("FR TW.magDb/phaseDeg: magDb Base64로 읽을 수 없음 → 비웠습니다"),
                                                     u8 ("FR WF.magDb/phaseDeg: ±300 dB 또는 ±1000000도를 넘는 값이 있음 → 비웠습니다"),
                                                     u8 ("Sub L.magDb/phaseDeg: phaseDeg Base64로 읽을 수 없음 → 비웠습니다"),
                                                     u8 ("Sub R.ir: Base64로 읽을 수 없어 비웠습니다"),
                                                     u8 ("Sub R.levelDb: ±300 dB 밖의 값 → 모름")));
    ASSERT_EQ (d.channels.size(), 6u);
    for (size_t i = 0; i < d.channels.size(); ++i)
    {
        const auto& c = d.channels[i];
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.magDb.empty(), i >= 1 && i <= 4);
        EXPECT_EQ (c.phaseDeg.size(), c.magDb.size());
    }
    EXPECT_EQ (d.channels[5].name, "Sub R");
    EXPECT_FALSE (d.channels[5].levelDb.has_value());

    // The screen's import then drops and empties nothing more.
    int changed = -1;
    const auto store = importSweepResults (Session::takeSweepResults (d), &changed);
    EXPECT_EQ (changed, 0);
    EXPECT_EQ (store.size(), 6u);

    // A golden channel's curves (lengths that differ, a phase of 1e7 degrees) are not
    // measurement curves: the program's load empties them and says why.
    ScratchFolder s;
    const auto record = goldenRecord();
    ASSERT_TRUE (Session::save (record, s.file ("golden.tolm"), error));
    Session::LoadReport golden;
    ASSERT_TRUE (Session::load (d, s.file ("golden.tolm"), error, &golden));
    EXPECT_TRUE (golden.dropped.isEmpty()) << golden.dropped.joinIntoString (", ");
    EXPECT_TRUE (golden.repaired.contains (u8 ("앞 왼쪽 트위터.magDb/phaseDeg: ±300 dB 또는 ±1000000도를 넘는 값이 있음 → 비웠습니다")))
        << golden.repaired.joinIntoString (", ");
    EXPECT_EQ (d.channels.size(), record.channels.size());
}

// A member is read whole as its type or named with the value the file holds: a number written
// as text ("1e999" read 0, "48000abc" 48000), a boolean where a number belongs (true read 1),
// and a sample rate beyond the double range (named "0.0 Hz").
TEST (SessionFile, MembersAreReadWholeOrNamedWithTheirValue)
{
    struct Case
    {
        const char* members;
        const char* dropped;   // the channel's line of the report, or nullptr: kept
        const char* repaired;  // the one repair line, or nullptr: none
    };
    const auto base = [] (const std::string& members)
    {
        // A member stands once in its object: the rate of the cases that give one is theirs.
        return std::string (R"("id":"fl_wf","name":"FL WF",)")
               + (members.find ("\"sampleRate\"") == std::string::npos ? R"("sampleRate":48000,)" : "") + members;
    };
    const Case cases[] = {
        { R"("delayMs":"1e999")", nullptr, "FL WF.delayMs: 수가 아닌 값 \"1e999\" → 0" },
        { R"("delayMs":true)", nullptr, "FL WF.delayMs: 수가 아닌 값 true → 0" },
        // A control character is shown by its code (it once drew nothing: "ab").
        { R"("delayMs":"a\u0007b")", nullptr, "FL WF.delayMs: 수가 아닌 값 \"a<U+0007>b\" → 0" },
        { R"("snrDb":"12")", nullptr, "FL WF.snrDb: 수가 아닌 값 \"12\" → 0" },
        { R"("delayMs":1e39)", nullptr, "FL WF.delayMs: float 범위를 넘는 수 1e39 → 0" },
        { R"("polarityPositive":1)", nullptr, "FL WF.polarityPositive: 참/거짓이 아닌 값 1 → true" },
        { R"("colour":"ff00zz00")", nullptr, "FL WF.colour: 색이 아닌 값 \"ff00zz00\" → ffffffff" },
        { R"("sampleRate":"48000abc")", "FL WF: 표본율이 수가 아님 (\"48000abc\")", nullptr },
        { R"("sampleRate":true)", "FL WF: 표본율이 수가 아님 (true)", nullptr },
        { R"("sampleRate":1e400)", "FL WF: 표본율 1e400 Hz (8000-768000 Hz 밖)", nullptr },
        { R"("sampleRate":-1e400)", "FL WF: 표본율 -1e400 Hz (8000-768000 Hz 밖)", nullptr },
        { R"("sampleRate":4000)", "FL WF: 표본율 4000.0 Hz (8000-768000 Hz 밖)", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.members);
        Session::Data d;
        juce::String error;
        Session::LoadReport report;
        ASSERT_TRUE (Session::fromJsonText (d, juce::String::fromUTF8 (minimalFile (base (c.members)).c_str()),
                                            error, &report)) << error;
        EXPECT_EQ (report.dropped, c.dropped != nullptr ? juce::StringArray (u8 (c.dropped)) : juce::StringArray());
        EXPECT_EQ (report.repaired, c.repaired != nullptr ? juce::StringArray (u8 (c.repaired)) : juce::StringArray());
        EXPECT_EQ (d.channels.size(), c.dropped != nullptr ? 0u : 1u);
    }

    // The reference levels: a level written as text is not taken.
    Session::Data d;
    juce::String error;
    Session::LoadReport report;
    ASSERT_TRUE (Session::fromJsonText (d, R"({"format":1,"reference":{"targetSPL":"85","micCalibrated":"true"},"channels":[]})",
                                        error, &report)) << error;
    EXPECT_EQ (d.targetSPL, 0.0f);
    EXPECT_FALSE (d.micCalibrated);
    EXPECT_EQ (report.repaired, juce::StringArray (u8 ("targetSPL: 수가 아닌 값 \"85\" → 0"),
                                                     u8 ("micCalibrated: 참/거짓이 아닌 값 \"true\" → false")));

    // A block given as something else than its object or list: what it held is named, never
    // dropped without a word (a channel list given as an object once loaded as no channels).
    const std::pair<const char*, const char*> blocks[] = {
        { R"({"format":1,"channels":{"id":"fl_wf","sampleRate":48000}})", "channels: 목록이 아닌 값 {…} → 채널 없음" },
        { R"({"format":1,"channels":"fl_wf"})", "channels: 목록이 아닌 값 \"fl_wf\" → 채널 없음" },
        { R"({"format":1,"channels":[],"reference":[-20,85]})", "reference: 객체가 아닌 값 […] → 기본값" },
        { R"({"format":1,"channels":[],"distortion":[1,2]})", "distortion: 객체가 아닌 값 […] → 없음" },
        { R"({"format":1,"channels":[],"acoustics":true})", "acoustics: 객체가 아닌 값 true → 없음" },
        { R"({"format":1,"channels":[{"id":"fl_wf","name":"FL WF","reference":5}]})", "FL WF.reference: 객체가 아닌 값 5 → 없음" },
        { R"({"format":1,"channels":null,"reference":null,"distortion":null})", nullptr },
    };
    for (const auto& [file, line] : blocks)
    {
        SCOPED_TRACE (file);
        ASSERT_TRUE (Session::fromJsonText (d, file, error, &report)) << error;
        EXPECT_EQ (report.repaired, line != nullptr ? juce::StringArray (u8 (line)) : juce::StringArray());
        EXPECT_FALSE (d.distortion.valid || d.acoustics.valid);
    }

    // 32 levels of nesting are read; the 33rd is refused (RefusedFilesChangeNothing).
    ASSERT_TRUE (Session::fromJsonText (d, R"({"format":1,"x":)" + juce::String::repeatedString ("[", 31)
                                               + juce::String::repeatedString ("]", 31) + "}", error)) << error;
}

namespace
{
    // Valid jobs that once took minutes and a gigabyte to open: the report made a channel's
    // name into a text for every member read and kept a line per repaired value.
    std::string repeatedMembers (size_t nameChars, const std::string& member, int times)
    {
        std::string text = R"({"format":1,"channels":[{"id":"fl_wf","name":")" + std::string (nameChars, 'x') + "\"";
        for (int i = 0; i < times; ++i)
            text += "," + member;
        return text + "}]}";
    }

    std::string repeatedLists (int lists, int values)
    {
        std::string list = "[";
        for (int i = 0; i < values; ++i)
            list += i > 0 ? ",1e39" : "1e39";
        list += "]";
        std::string text = R"({"format":1,"channels":[],"distortion":{"channelName":"Out 1")";
        for (int i = 0; i < lists; ++i)
            text += R"(,"freqs":)" + list;
        return text + "}}";
    }
}

// A load's work and memory are linear in the file with a small constant: a name is made
// only for a line of the report, and values of one kind in one place make one line. Peak
// heap of each load below ten times the file's size (the time is in BM_SessionLoadRepeatedMembers).
// Members given again and again are refused at the second (they once loaded, the last
// counting), without reading on.
TEST (SessionFile, RepeatedMembersLoadInMemoryLinearInTheFile)
{
    struct Case
    {
        const char* name;
        std::string text;
        const char* repaired;   // the one line of the report, after the name; nullptr: none
        const char* refusedKey = nullptr;   // refused for this name given twice
    };
    const Case cases[] = {
        { "100,000 delays beyond the float range, a name of 10,000 characters",
          repeatedMembers (10000, R"("delayMs":1e39)", 100000), nullptr, "delayMs" },
        { "6,000 SNRs, a name of a million characters", repeatedMembers (1000000, R"("snrDb":1)", 6000), nullptr, "snrDb" },
        { "250 lists of 4,096 frequencies beyond the float range", repeatedLists (250, 4096), nullptr, "freqs" },
        { "a list of 4,096 frequencies beyond the float range, a name of a million characters",
          R"({"format":1,"channels":[{"id":"fl_wf","name":")" + std::string (1000000, 'x') + R"("}],)"
              + repeatedLists (1, 4096).substr (std::string (R"({"format":1,"channels":[],)").size()),
          "distortion.freqs: float 범위를 넘는 수 4096개 (처음 값 1e39) → 0" },
    };

    ScratchFolder s;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = writeText (s, "repeated.tolm", c.text);
        Session::Data d;
        juce::String error;
        Session::LoadReport report;
        bool loaded = false;
        const auto peak = peakBytesDuring ([&] { loaded = Session::load (d, file, error, &report); });
        if (c.refusedKey != nullptr)
        {
            EXPECT_FALSE (loaded);
            EXPECT_TRUE (error.contains (u8 ("키 \"") + c.refusedKey + u8 ("\"가 한 객체("))) << error;
            EXPECT_LT (error.length(), 200);
            if (heapIsCounted())
                { EXPECT_LT ((double) peak, 10.0 * (double) c.text.size()) << "peak heap " << peak << " bytes"; }
            continue;
        }
        ASSERT_TRUE (loaded) << error;

        if (c.repaired == nullptr)
        {
            EXPECT_TRUE (report.repaired.isEmpty()) << report.repaired.joinIntoString ("\n");
        }
        else
        {
            ASSERT_EQ (report.repaired.size(), 1) << report.repaired.joinIntoString ("\n").substring (0, 2000);
            EXPECT_TRUE (report.repaired[0].endsWith (u8 (c.repaired))) << report.repaired[0].substring (0, 200);
            EXPECT_LT (report.repaired[0].length(), 200) << "a long name is cut in the report";
        }
        EXPECT_LT (Session::loadReportText (report, (int) d.channels.size()).length(), 400);
        if (heapIsCounted())
            { EXPECT_LT ((double) peak, 10.0 * (double) c.text.size()) << "peak heap " << peak << " bytes"; }
    }
}

// A mixed job keeps each channel's own reference through a save and a load; a file saved
// mixed before channels kept their own loads with none (not known), and one written
// without "mixed" as before.
TEST (SessionFile, ChannelsOwnReferencesReadBack)
{
    auto record = goldenRecord();
    record.referenceMixed = true;
    Session::Reference own;
    own.outputRefDBFS = -12.5f;
    own.targetSPL = 90.0f;
    own.inputTargetDBFS = -24.0f;
    own.micCalOffset = 3.25f;
    own.micCalibrated = true;
    own.micCalFile = u8 ("측정 마이크.txt");
    record.channels.at (0).reference = own;
    record.channels.at (1).reference = Session::Reference();   // all zero, uncalibrated: still its own

    ScratchFolder s;
    juce::String error;
    ASSERT_TRUE (Session::save (record, s.file ("mixed.tolm"), error)) << error;
    Session::Data d;
    ASSERT_TRUE (Session::load (d, s.file ("mixed.tolm"), error, nullptr, {}, Session::ChannelRules::asWritten)) << error;
    EXPECT_TRUE (d.referenceMixed);
    ASSERT_EQ (d.channels.size(), record.channels.size());
    for (size_t i = 0; i < d.channels.size(); ++i)
    {
        SCOPED_TRACE (i);
        ASSERT_EQ (d.channels[i].reference.has_value(), record.channels[i].reference.has_value());
        if (d.channels[i].reference.has_value())
            { EXPECT_TRUE (Session::sameReference (*d.channels[i].reference, *record.channels[i].reference)); }
    }
    record.createdAt = d.createdAt;   // the time of writing
    record.acoustics.d50Pct = 0.0f;    // not finite: written null, read 0
    EXPECT_EQ (fingerprint (d), fingerprint (record));

    // Older files: no channel reference.
    for (const char* file : { R"({"format":1,"reference":{"outputRefDBFS":-12,"mixed":true},"channels":[{"id":"fl_wf"}]})",
                              R"({"format":1,"reference":{"outputRefDBFS":-12},"channels":[{"id":"fl_wf"}]})" })
    {
        SCOPED_TRACE (file);
        ASSERT_TRUE (Session::fromJsonText (d, file, error)) << error;
        ASSERT_EQ (d.channels.size(), 1u);
        EXPECT_FALSE (d.channels[0].reference.has_value());
        EXPECT_EQ (d.outputRefDBFS, -12.0f);
    }
}
