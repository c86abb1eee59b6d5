/*
 * Exercises the update check against a small HTTP server on the loopback address, from comparing
 * version strings and reading the JSON answer up to the dialog a user sees. The plain tests call
 * the static functions directly. The fixture points the checker at the local server and a scratch
 * home folder through environment variables, which have to be set before a check starts. A check
 * runs in the background and its callback arrives through the message loop, so the tests turn that
 * loop until the shared result is filled. A newer version then opens the dialog, whose skip button
 * leads back to the current checker and its settings file.
 */
#include <gtest/gtest.h>

#include "app/UpdateChecker.h"
#include "app/UpdateDialog.h"
#include "platform/Fonts.h"
#include "tests/support/Artifacts.h"
#include "tests/ui/LocalHttpServer.h"
#include "tests/ui/MessageLoop.h"
#include "tests/ui/UpdateTestSupport.h"

#include <cstring>
#include <optional>

namespace
{
    using Server = testsupport::LocalHttpServer;
    using Response = Server::Response;

    // The Korean literals hold bytes above 127, which juce::String's plain const char* constructor
    // does not take, so they are decoded as UTF-8 explicitly.
    juce::String u8 (const char* text) { return juce::String::fromUTF8 (text); }

    // The length comes from strlen, so a body cannot contain a NUL byte here; that case is served
    // over HTTP with an explicit length instead.
    UpdateChecker::Info parse (const char* bytes, bool korean)
    {
        return UpdateChecker::parseResponse (juce::MemoryBlock (bytes, std::strlen (bytes)), korean);
    }

    UpdateChecker::Info parse (const juce::String& text, bool korean)
    {
        return parse (text.toRawUTF8(), korean);
    }

    // A server answer as the update server would write it.
    juce::String versionJson (const juce::String& version, bool ok = true, const juce::String& page = "https://example.invalid/download")
    {
        // Of the four notes two are usable: one in both languages and one whose empty Korean text
        // falls back to English. The plain string and the note of blanks have to be dropped.
        // Version and page are pasted in unescaped, so a quote or backslash in them would break
        // the JSON.
        return juce::String (R"({"ok":)") + (ok ? "true" : "false")
             + R"(,"version":")" + version + R"(","date":"2024-05-01","page":")" + page + R"(",)"
             + u8 (R"("title":{"ko":"봄 업데이트","en":"Spring update"},)"
                   R"("notes":[{"ko":"측정이 빨라졌습니다","en":"Faster measuring"},)"
                   R"({"ko":"","en":"Only in English"},"not an object",{"ko":" ","en":" "}]})");
    }

    // Runs update checks as the application does: one checker at a time, a newer version
    // opens the update dialog whose skip goes to the current checker.
    class UpdateCheckerTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (server.isListening());
            Fonts::installDefaultTypefaces();

            // The settings file is looked for below HOME, so a scratch folder keeps a skipped
            // version out of the user's real settings and starts each test without one.
            home = testsupport::scratchDir ("update-home");
            env.set ("HOME", home.getFullPathName());
            // A proxy configured on the machine must not come between the checker and the loopback
            // server. Both spellings are set because programs differ in which one they read.
            env.set ("no_proxy", "127.0.0.1,localhost");
            env.set ("NO_PROXY", "127.0.0.1,localhost");
            // LC_ALL and LC_MESSAGES take precedence over LANG; a value inherited from the shell
            // would override the language the tests choose through LANG.
            env.unset ("LC_ALL");
            env.unset ("LC_MESSAGES");
            env.set ("LANG", "en_US.UTF-8");
            env.set ("TOLM_UPDATE_SERVER", server.baseUrl());

            // The launcher is shared by the whole program, so it is saved here and put back in
            // TearDown. The replacement records addresses and opens no browser.
            savedLauncher = UpdateDialog::pageLauncher();
            UpdateDialog::pageLauncher() = [this] (const juce::String& address) { launched.add (address); };
        }

        // The order matters. The windows go first because their skip callback refers to this
        // fixture, then the checker, so that no check is left running. The launcher is restored
        // because the replacement captures this fixture.
        void TearDown() override
        {
            testsupport::deleteUpdateWindows();
            checker = nullptr;
            UpdateDialog::pageLauncher() = savedLauncher;
            // Messages still queued are delivered while the fixture's members exist, and before
            // the home folder is deleted.
            testsupport::runMessageLoopFor (5);
            home.deleteRecursively();
        }

        // The text is captured by value because the handler runs later, for each request, when the
        // caller's string may be gone.
        void answer (const juce::String& json)
        {
            server.setHandler ([json] (const juce::String&) { return Response::json (json); });
        }

        void answer (Server::Handler handler) { server.setHandler (std::move (handler)); }

        // A new checker in place of the old one, as at a new start of the program.
        void startCheck()
        {
            // The old checker is destroyed before the new one is built. Assigning the new one
            // directly would construct it first, and two checkers would exist for a moment.
            checker = nullptr;
            checker = std::make_unique<UpdateChecker>();
            // Cleared so that a wait for the result cannot be satisfied by the previous check.
            result.reset();

            checker->checkInBackground ([this] (UpdateChecker::Info info)
            {
                result = info;

                // The dialog is opened from inside the callback, after the result is stored; a
                // check without a newer version leaves just the result behind.
                if (info.available)
                    UpdateDialog::show (info, [this] (juce::String version)
                    {
                        // The checker is looked up when the button is clicked, not when the dialog
                        // opens: the one that made the offer may have been replaced or destroyed
                        // by then.
                        if (checker != nullptr)
                            checker->skipVersion (version);
                    });
            });
        }

        // Starts a check and waits for its callback; then lets any dialog appear.
        void runCheck()
        {
            startCheck();
            // The 5 seconds are an upper bound; the wait ends as soon as the callback has stored a
            // result, whether or not an update is available.
            ASSERT_TRUE (testsupport::runMessageLoopUntil ([this] { return result.has_value(); }, 5000));
            testsupport::runMessageLoopFor (10);
        }

        juce::File settingsFile() const
        {
            return home.getChildFile (".config/Tolm/Tolm Updates.settings");
        }

        // The value stored under upd_skip in the settings file on disk.
        juce::String skipStoredOnDisk() const
        {
            // Reads the XML directly instead of asking the checker, so it shows what was really
            // written. A missing file, one that does not parse and one without the entry all give
            // an empty string.
            if (auto xml = juce::parseXML (settingsFile()))
                for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
                    if (value->getStringAttribute ("name") == "upd_skip")
                        return value->getStringAttribute ("val");

            return {};
        }

        // Declared first and therefore destroyed last, after the checker that talks to it. Until a
        // test calls answer(), it replies with an empty object, which has no "ok" and so offers
        // nothing.
        Server server { [] (const juce::String&) { return Response::json ("{}"); } };
        testsupport::ScopedEnvironment env;
        juce::File home;
        std::unique_ptr<UpdateChecker> checker;
        // Empty means the callback has not run yet, which differs from a callback that reported no
        // update. Several tests depend on telling the two apart.
        std::optional<UpdateChecker::Info> result;
        juce::StringArray launched;
        std::function<void (const juce::String&)> savedLauncher;
    };
}

//==============================================================================
TEST (UpdateCheckerVersions, CompareDottedNumbers)
{
    struct Case { const char* a; const char* b; int expected; };
    // The pieces are compared from left to right and the first difference decides: "1.2.3" against
    // "1.2.3.0.0.1" is equal for five pieces, then 0 is less than 1. The twenty-digit number must
    // still beat 2147483648, one more than a signed 32-bit integer holds, so saturating at 32 bits
    // would wrongly give 0.
    const Case cases[] = {
        { "0.4.6", "0.4.6", 0 },
        { "0.4.6", "0.4.7", -1 },
        { "0.4.6", "0.5", -1 },
        { "0.4.6", "0.4.5", 1 },
        { "0.4.10", "0.4.6", 1 },          // numbers, not text
        { "1.0", "1.0.0", 0 },             // missing pieces are 0
        { "1.2.3", "1.2.3.0.0.1", -1 },
        { "0.4.6-beta", "0.4.6", 0 },      // only the leading integer of a piece counts
        { " 0.4.7 ", "0.4.7", 0 },         // surrounding blanks are trimmed
        { "1..2", "1.0.2", 0 },            // an empty piece is 0
        { "1.-1", "1.0", -1 },             // signs are read
        { "+2", "2", 0 },
        { "1. 3", "1.3", 0 },              // blanks before the digits are skipped
        { "x.y", "0.0", 0 },               // no digits: 0
        { "", "", 0 },
        { "", "0.0.1", -1 },
        { "99999999999999999999", "2147483648", 1 },  // saturates, no overflow
        { "2.0", "10.0", -1 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (UpdateChecker::compareVersions (c.a, c.b), c.expected) << '"' << c.a << "\" vs \"" << c.b << '"';
        // Swapping the arguments has to flip the sign and leave 0 as it is, so each row checks
        // both directions.
        EXPECT_EQ (UpdateChecker::compareVersions (c.b, c.a), -c.expected) << '"' << c.b << "\" vs \"" << c.a << '"';
    }

    // The other expectations are built around this version: 0.4.7 counts as newer, 0.4.5 as older,
    // and the dialog texts contain it. When the program's version changes, those strings have to
    // change too.
    EXPECT_EQ (UpdateChecker::currentVersion(), "0.4.6");
}

TEST (UpdateCheckerEnvironment, ServerBaseLosesTrailingSlashes)
{
    testsupport::ScopedEnvironment env;

    env.unset ("TOLM_UPDATE_SERVER");
    // Kept for the last check, where an empty variable has to lead back to this same address. The
    // address itself is not spelled out; its form is tested instead.
    const auto builtIn = UpdateChecker::serverBase();
    EXPECT_TRUE (builtIn.startsWith ("https://")) << builtIn;
    EXPECT_FALSE (builtIn.endsWithChar ('/'));
    // The scheme's own slashes are cut off first, so a slash found in the rest would mean a path.
    EXPECT_FALSE (builtIn.fromFirstOccurrenceOf ("://", false, false).containsChar ('/')) << "an origin, no path";

    struct Case { const char* value; const char* expected; };
    const Case cases[] = {
        { "http://127.0.0.1:8080///", "http://127.0.0.1:8080" },
        { "https://example.invalid/updates/", "https://example.invalid/updates" },
        { "http://example.invalid", "http://example.invalid" },
        { "/", "" },   // set, so no built-in server: an empty base
    };

    for (const auto& c : cases)
    {
        env.set ("TOLM_UPDATE_SERVER", c.value);
        EXPECT_EQ (UpdateChecker::serverBase(), c.expected) << c.value;
    }

    env.set ("TOLM_UPDATE_SERVER", "");
    EXPECT_EQ (UpdateChecker::serverBase(), builtIn) << "an empty variable counts as unset";
}

TEST (UpdateCheckerEnvironment, KoreanFromTheMessageLocale)
{
    testsupport::ScopedEnvironment env;

    // A null pointer leaves the variable unset, while "" sets it to an empty value. The table
    // needs both, since the two have to give the same answer.
    struct Case { const char* lcAll; const char* lcMessages; const char* lang; bool korean; };
    const Case cases[] = {
        { nullptr, nullptr, nullptr, false },
        { nullptr, nullptr, "ko_KR.UTF-8", true },
        { nullptr, nullptr, "en_US.UTF-8", false },
        { nullptr, "ko_KR.UTF-8", "en_US.UTF-8", true },      // LC_MESSAGES before LANG
        { "en_US.UTF-8", "ko_KR.UTF-8", "ko_KR.UTF-8", false }, // LC_ALL before both
        { "", "", "ko_KR.UTF-8", true },                        // empty counts as unset
        { nullptr, nullptr, "KO", true },                       // case is ignored
        { "C", nullptr, "ko_KR.UTF-8", false },
        { nullptr, nullptr, "C.UTF-8", false },
    };

    for (const auto& c : cases)
    {
        // Every case goes through this for all three variables, so nothing carries over from the
        // previous case or from the machine's own locale.
        auto apply = [&env] (const char* name, const char* value)
        {
            if (value == nullptr) env.unset (name);
            else                  env.set (name, value);
        };

        apply ("LC_ALL", c.lcAll);
        apply ("LC_MESSAGES", c.lcMessages);
        apply ("LANG", c.lang);

        EXPECT_EQ (UpdateChecker::isKoreanLocale(), c.korean)
            << "LC_ALL=" << (c.lcAll ? c.lcAll : "-") << " LC_MESSAGES=" << (c.lcMessages ? c.lcMessages : "-")
            << " LANG=" << (c.lang ? c.lang : "-");
    }
}

//==============================================================================
TEST (UpdateCheckerParsing, ReadsTheServersAnswer)
{
    struct Case
    {
        const char* name;
        bool korean;
        // Null selects the standard answer of versionJson with version 0.4.7; an empty string is a
        // real, empty body.
        const char* body;
        bool available;
        const char* version;
        const char* title;
        std::vector<const char*> notes;
    };

    // Version and title are filled in even when the version is not newer, but a missing or false
    // "ok" or an empty version leaves everything empty. The two texts treat a missing language
    // differently: a title without the chosen language stays empty, while a note without Korean
    // text falls back to English.
    const Case cases[] = {
        { "newer, Korean", true, nullptr, true, "0.4.7", "봄 업데이트", { "측정이 빨라졌습니다", "Only in English" } },
        { "newer, English", false, nullptr, true, "0.4.7", "Spring update", { "Faster measuring", "Only in English" } },
        { "ok false", false, R"({"ok":false,"version":"9.9.9"})", false, "", "", {} },
        { "ok missing", false, R"({"version":"9.9.9"})", false, "", "", {} },
        { "same version", false, R"({"ok":true,"version":"0.4.6","title":{"en":"t"}})", false, "0.4.6", "t", {} },
        { "older version", false, R"({"ok":true,"version":"0.4.5"})", false, "0.4.5", "", {} },
        { "shorter newer", false, R"({"ok":true,"version":"0.5"})", true, "0.5", "", {} },
        { "number as version", false, R"({"ok":true,"version":0.5})", true, "0.5", "", {} },
        { "empty version stops early", false, R"({"ok":true,"version":"","title":{"en":"t"},"notes":[{"en":"n"}]})", false, "", "", {} },
        { "title without the chosen language", true, R"({"ok":true,"version":"1.0","title":{"en":"English only"}})", true, "1.0", "", {} },
        { "title that is not an object", false, R"({"ok":true,"version":"1.0","title":"plain"})", true, "1.0", "", {} },
        { "keys are case-sensitive", false, R"({"OK":true,"version":"1.0"})", false, "", "", {} },
        { "notes trimmed", false, R"({"ok":true,"version":"1.0","notes":[{"en":"  a  "},{"en":"b","ko":"c"}]})", true, "1.0", "", { "a", "b" } },
        { "Korean note of blanks falls back to English", true, R"({"ok":true,"version":"1.0","notes":[{"ko":" \t ","en":" word "}]})", true, "1.0", "", { "word" } },
        { "notes not an array", false, R"({"ok":true,"version":"1.0","notes":{"en":"x"}})", true, "1.0", "", {} },
        { "a JSON array", false, R"([{"ok":true,"version":"1.0"}])", false, "", "", {} },
        { "malformed JSON", false, R"({"ok":true,"version":"1.0")", false, "", "", {} },
        { "not JSON at all", false, "<html>captive portal</html>", false, "", "", {} },
        { "empty body", false, "", false, "", "", {} },
        { "byte-order mark", false, "\xef\xbb\xbf{\"ok\":true,\"version\":\"1.0\"}", true, "1.0", "", {} },
        { "exponent of three digits", false, R"({"ok":true,"version":"1.0","x":1E+308})", true, "1.0", "", {} },
        { "exponent too long for the parser", false, R"({"ok":true,"version":"1.0","x":8E888888888888888})", false, "", "", {} },
        { "exponent digits inside a string", false, R"({"ok":true,"version":"1.0","x":"8E888888888888888"})", true, "1.0", "", {} },
        { "brackets inside strings do not nest", false, R"({"ok":true,"version":"1.0","x":"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\"[[[["})", true, "1.0", "", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto info = c.body != nullptr ? parse (c.body, c.korean) : parse (versionJson ("0.4.7"), c.korean);

        EXPECT_EQ (info.available, c.available);
        EXPECT_EQ (info.version, u8 (c.version));
        EXPECT_EQ (info.title, u8 (c.title));

        // Built in the order of the table, so the comparison covers the order of the notes as well
        // as their text.
        juce::StringArray expectedNotes;
        for (auto* n : c.notes)
            expectedNotes.add (u8 (n));

        EXPECT_EQ (info.notes, expectedNotes) << info.notes.joinIntoString ("|");
    }

    // Nesting of arrays and objects, the whole object being one level.
    auto nested = [] (int levels)
    {
        // With levels = 3 this gives "x":[[1]] inside the object: one level for the braces and two
        // for the brackets.
        return R"({"ok":true,"version":"1.0","x":)" + juce::String::repeatedString ("[", levels - 1) + "1"
             + juce::String::repeatedString ("]", levels - 1) + "}";
    };

    // The pair pins the exact boundary: the greatest permitted depth is read, and one level more
    // is refused although the JSON is well formed.
    EXPECT_TRUE (parse (nested (UpdateChecker::maxJsonDepth), false).available);
    EXPECT_FALSE (parse (nested (UpdateChecker::maxJsonDepth + 1), false).available);

    // The parser also takes single-quoted strings: a double quote inside one hides no nesting.
    auto afterQuotes = [] (const juce::String& strings, int levels)
    {
        // The object and the array of x already make two levels, so levels - 2 brackets are opened
        // after the strings, and levels - 1 are closed to end that array too. With levels = 4 the
        // value is [strings,[[1]]].
        return R"({"ok":true,"version":"1.0","x":[)" + strings + "," + juce::String::repeatedString ("[", levels - 2) + "1"
             + juce::String::repeatedString ("]", levels - 1) + "}";
    };

    EXPECT_TRUE (parse (afterQuotes (R"('"', "'", '\'"')", UpdateChecker::maxJsonDepth), false).available);
    // A depth count that knew just double-quoted strings would take the quote inside '"' for the
    // start of a string and miss the brackets behind it. The next line does the same with an
    // apostrophe in double quotes and an escaped apostrophe.
    EXPECT_FALSE (parse (afterQuotes (R"('"')", UpdateChecker::maxJsonDepth + 1), false).available);
    EXPECT_FALSE (parse (afterQuotes (R"("'", '\'"')", UpdateChecker::maxJsonDepth + 1), false).available);
}

TEST_F (UpdateCheckerTest, AsksTheBaseAddressFollowedByVersion)
{
    answer (versionJson ("0.4.7"));
    // The trailing slashes are stripped but the path is kept, so the request has to go to
    // /beta/version.
    env.set ("TOLM_UPDATE_SERVER", server.baseUrl() + "/beta///");

    EXPECT_TRUE (UpdateChecker::fetchInfo().available);
    EXPECT_EQ (server.paths(), juce::StringArray ({ "/beta/version" }));

    env.set ("TOLM_UPDATE_SERVER", "/");
    EXPECT_FALSE (UpdateChecker::fetchInfo().available);
    // The count is still the 1 from the first fetch, so the empty base was turned down before a
    // connection was made.
    EXPECT_EQ (server.requestCount(), 1) << "an empty base asks nobody";
}

//==============================================================================
TEST_F (UpdateCheckerTest, NewerVersionOpensTheDialogInKorean)
{
    // Set before the check starts, because the language is read at that moment and not when the
    // answer arrives.
    env.set ("LANG", "ko_KR.UTF-8");
    answer (versionJson ("0.4.7"));

    runCheck();

    ASSERT_TRUE (result->available);
    const auto windows = testsupport::updateWindows();
    ASSERT_EQ (windows.size(), 1u);
    auto* dialog = testsupport::dialogOf (windows[0]);
    ASSERT_NE (dialog, nullptr);

    EXPECT_EQ (windows[0]->getName(), u8 ("Tolm - 업데이트"));
    EXPECT_EQ (testsupport::labelTexts (*dialog),
               testsupport::strings ({ u8 ("새 버전이 있습니다"), u8 ("0.4.6  →  0.4.7   (2024-05-01)"), u8 ("봄 업데이트") }));
    // Two of the four notes survive. The second has an empty Korean text and therefore appears in
    // English even here.
    EXPECT_EQ (testsupport::textEditorOf (*dialog)->getText(), u8 ("· 측정이 빨라졌습니다\n\n· Only in English"));
    EXPECT_NE (testsupport::buttonWithText (*dialog, "다운로드 페이지 열기"), nullptr);
    EXPECT_NE (testsupport::buttonWithText (*dialog, "나중에"), nullptr);
    EXPECT_NE (testsupport::buttonWithText (*dialog, "이 버전 건너뛰기"), nullptr);
}

TEST_F (UpdateCheckerTest, NewerVersionOpensTheDialogInEnglish)
{
    // LC_ALL has to win over the Korean LANG. The language chosen affects the release title and
    // the notes; the dialog's own labels and buttons are Korean in both tests.
    env.set ("LC_ALL", "en_GB.UTF-8");
    env.set ("LANG", "ko_KR.UTF-8");
    answer (versionJson ("0.5"));

    runCheck();

    const auto windows = testsupport::updateWindows();
    ASSERT_EQ (windows.size(), 1u);
    auto* dialog = testsupport::dialogOf (windows[0]);
    EXPECT_EQ (testsupport::labelTexts (*dialog),
               testsupport::strings ({ u8 ("새 버전이 있습니다"), u8 ("0.4.6  →  0.5   (2024-05-01)"), "Spring update" }));
    EXPECT_EQ (testsupport::textEditorOf (*dialog)->getText(), u8 ("· Faster measuring\n\n· Only in English"));

    // The download button hands the page to the browser and closes the window.
    testsupport::buttonWithText (*dialog, "다운로드 페이지 열기")->triggerClick();
    EXPECT_TRUE (testsupport::runMessageLoopUntil ([] { return testsupport::updateWindows().empty(); }, 2000));
    // Compared with the whole list, so the page must have been opened exactly once.
    EXPECT_EQ (launched, juce::StringArray ({ "https://example.invalid/download" }));
}

TEST_F (UpdateCheckerTest, ShowsNothingWithoutANewerVersion)
{
    struct Case { const char* name; Server::Handler handler; };

    // The first three answers are well formed and are turned down for their content; the last two
    // fail through their HTTP status.
    const Case cases[] = {
        { "same version", [] (const juce::String&) { return Response::json (versionJson ("0.4.6")); } },
        { "older version", [] (const juce::String&) { return Response::json (versionJson ("0.4.5")); } },
        { "ok false", [] (const juce::String&) { return Response::json (versionJson ("0.4.7", false)); } },
        { "not found", [] (const juce::String&) { Response r; r.status = 404; return r; } },
        { "server error", [] (const juce::String&) { Response r = Response::json ("oops"); r.status = 500; return r; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        answer (c.handler);
        runCheck();
        EXPECT_FALSE (result->available);
        EXPECT_TRUE (testsupport::updateWindows().empty());
    }
}

TEST_F (UpdateCheckerTest, ShowsNothingWhenNoServerAnswers)
{
    int closedPort = 0;
    {
        // This server lives just long enough to obtain a port number. Once the block ends nothing
        // should be listening there, so a connection is refused.
        Server gone ([] (const juce::String&) { return Response(); });
        closedPort = gone.port();
    }

    // The first base fails when connecting, the second is empty after its slash is stripped. In
    // both cases the callback still has to come, or runCheck would time out.
    for (const auto& base : { "http://127.0.0.1:" + juce::String (closedPort), juce::String ("/") })
    {
        SCOPED_TRACE (base);
        env.set ("TOLM_UPDATE_SERVER", base);
        runCheck();
        EXPECT_FALSE (result->available);
        EXPECT_TRUE (testsupport::updateWindows().empty());
    }
}

//==============================================================================
// Servers that misbehave: the check ends quietly, the message loop keeps running.
TEST_F (UpdateCheckerTest, HostileAnswersShowNothing)
{
    // Far larger than the accepted size, so the bytes sent show whether the client stopped early
    // or read on.
    const auto bigFiller = (juce::int64) 48 * 1024 * 1024;
    const auto limit = UpdateChecker::maxResponseBytes;

    // The blanks keep the JSON valid, so nothing but its length can be the reason for refusing it.
    // The total must not be smaller than the JSON itself.
    auto padded = [] (const juce::String& json, int totalBytes)
    {
        auto r = Response::json (json);
        const auto pad = totalBytes - (int) r.body.getSize();
        r.extraBodyBytes = pad;   // blanks after the object
        return r;
    };

    struct Case { const char* name; Server::Handler handler; };

    const Case cases[] = {
        { "malformed JSON", [] (const juce::String&) { return Response::json (R"({"ok":true,"version":"9.0","notes":[{"en":"x"})"); } },
        { "JSON with a NUL byte", [] (const juce::String&)
            {
                Response r;
                // The length is given because the text has a NUL after 11 characters: 11, the NUL
                // and 16 more make 28. Any function that looks for the terminator would send just
                // the first part.
                r.body.append ("{\"ok\":true,\0\"version\":\"9.0\"}", 28);
                return r;
            } },
        { "many megabytes with a length", [=] (const juce::String&)
            {
                auto r = Response::json (R"({"ok":true,"version":"9.0","title":{"en":")");
                r.extraBodyBytes = bigFiller;
                return r;
            } },
        { "many megabytes without a length", [=] (const juce::String&)
            {
                auto r = Response::json (R"({"ok":true,"version":"9.0","title":{"en":")");
                r.extraBodyBytes = bigFiller;
                // Without a Content-Length the client cannot refuse the body in advance; it has to
                // count the bytes while reading.
                r.sendContentLength = false;
                return r;
            } },
        { "valid JSON one byte over the limit", [=] (const juce::String&)
            {
                auto r = padded (versionJson ("9.0"), limit + 1);
                r.sendContentLength = false;
                return r;
            } },
        { "deeply nested JSON", [=] (const juce::String&)
            {
                // Each level takes two characters, so limit / 2 levels would fill the body and the
                // 40 fewer leave 80 characters for the rest, which needs 32. The body stays within
                // the size limit and has to be refused for its depth.
                const auto depth = limit / 2 - 40;
                return Response::json (R"({"ok":true,"version":"9.0","x":)" + juce::String::repeatedString ("[", depth)
                                       + juce::String::repeatedString ("]", depth) + "}");
            } },
        { "deeply nested JSON behind a quote in single quotes", [=] (const juce::String&)
            {
                // Here the rest needs 38 of the 80 spare characters. The quote in single quotes
                // comes before the brackets and must not hide them from the depth count.
                const auto depth = limit / 2 - 40;
                return Response::json (R"({"ok":true,"version":"9.0","x":['"',)" + juce::String::repeatedString ("[", depth)
                                       + juce::String::repeatedString ("]", depth) + "]}");
            } },
        { "redirects in a loop", [] (const juce::String& path) { return Response::redirect (path); } },
        { "redirects to another scheme", [] (const juce::String&) { return Response::redirect ("file:///etc/hostname"); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        answer (c.handler);
        startCheck();

        EXPECT_TRUE (testsupport::runMessageLoopUntil ([this] { return result.has_value(); }, 10000));
        // The result is tested first because a check that timed out leaves it empty, and the loop
        // goes on to the next case after such a failure.
        EXPECT_FALSE (result.has_value() && result->available);
        testsupport::runMessageLoopFor (10);
        EXPECT_TRUE (testsupport::updateWindows().empty());
    }

    // The count runs over all the cases. Two bodies of 48 MiB were offered, and together they must
    // have sent less than one of them.
    EXPECT_LT (server.bodyBytesSent(), bigFiller) << "the big bodies were not read to the end";
}

TEST_F (UpdateCheckerTest, ReadsABodyUpToTheLimit)
{
    // Exactly 64 KiB of valid JSON with trailing blanks is still read.
    answer ([] (const juce::String&)
    {
        auto r = Response::json (versionJson ("0.4.7"));
        // Fills the body to exactly the limit, the counterpart of the refused answer that is one
        // byte longer.
        r.extraBodyBytes = UpdateChecker::maxResponseBytes - (int) r.body.getSize();
        r.sendContentLength = false;
        return r;
    });

    EXPECT_TRUE (UpdateChecker::fetchInfo().available);
}

TEST_F (UpdateCheckerTest, FollowsUpToFiveRedirects)
{
    // "/hop<n>/version" sends the client on to "/hop<n-1>/version"; "/hop0/version" answers.
    answer ([] (const juce::String& path)
    {
        // getIntValue stops at the first character that is not a digit, so "/hop5/version" gives
        // 5.
        const auto hops = path.fromFirstOccurrenceOf ("/hop", false, false).getIntValue();
        if (hops > 0)
            return Response::redirect ("/hop" + juce::String (hops - 1) + "/version");
        return Response::json (versionJson ("0.4.7"));
    });

    // From hop5 down to hop0 takes five redirects and a sixth request for the answer. Starting at
    // hop6 needs one redirect more, which is refused.
    env.set ("TOLM_UPDATE_SERVER", server.baseUrl() + "/hop5");
    EXPECT_TRUE (UpdateChecker::fetchInfo().available);

    env.set ("TOLM_UPDATE_SERVER", server.baseUrl() + "/hop6");
    EXPECT_FALSE (UpdateChecker::fetchInfo().available);
}

TEST_F (UpdateCheckerTest, UnsafeDownloadPageOnlyCloses)
{
    // More addresses are in the dialog's own tests.
    const char* pages[] = {
        "https://example.invalid/$(touch /tmp/tolm-owned)",
        "file:///etc/passwd",
    };

    for (auto* page : pages)
    {
        SCOPED_TRACE (page);
        answer (versionJson ("0.4.7", true, page));
        runCheck();

        const auto windows = testsupport::updateWindows();
        ASSERT_EQ (windows.size(), 1u) << "the offer itself is still shown";
        testsupport::buttonWithText (*testsupport::dialogOf (windows[0]), "다운로드 페이지 열기")->triggerClick();
        EXPECT_TRUE (testsupport::runMessageLoopUntil ([] { return testsupport::updateWindows().empty(); }, 2000));
    }

    // Checked after both pages, so neither click may have reached the launcher, although each
    // closed its window.
    EXPECT_TRUE (launched.isEmpty()) << launched.joinIntoString ("\n");
}

TEST_F (UpdateCheckerTest, QuitsPromptlyWhileTheServerNeverAnswers)
{
    answer ([] (const juce::String&) { Response r; r.hang = true; return r; });
    startCheck();

    // Waits until the request has reached the server, so that the checker is destroyed in the
    // middle of a transfer and not before it began.
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([this] { return server.requestCount() > 0; }, 5000));

    // The request hangs in the background; the message loop is not held up.
    EXPECT_GT (testsupport::countMessageLoopTurns (200), 20);
    EXPECT_FALSE (result.has_value());

    // The clock covers the destructor alone, which has to stop the background request before it
    // returns.
    const auto before = juce::Time::getMillisecondCounterHiRes();
    checker = nullptr;
    const auto took = juce::Time::getMillisecondCounterHiRes() - before;

    EXPECT_LT (took, (double) UpdateChecker::jobStopTimeoutMs) << "the transfer was cancelled, not waited out";
    EXPECT_TRUE (testsupport::runMessageLoopUntil ([this] { return server.clientLeftHangingConnection(); }, 2000))
        << "the connection was dropped";

    // Gives a late callback the chance to show itself; without turning the loop the next check
    // would prove nothing.
    testsupport::runMessageLoopFor (50);
    EXPECT_FALSE (result.has_value()) << "no result after shutdown";
    EXPECT_TRUE (testsupport::updateWindows().empty());
}

TEST_F (UpdateCheckerTest, ResultArrivingAfterShutdownIsDropped)
{
    answer (versionJson ("0.4.7"));
    startCheck();

    // Without turning the message loop the result can only be posted; the checker goes first.
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([this] { return server.requestCount() > 0; }, 5000));
    // A plain sleep does not dispatch messages on this thread, so the background job gets time to
    // finish while its result stays undelivered.
    juce::Thread::sleep (100);
    checker = nullptr;

    testsupport::runMessageLoopFor (100);
    EXPECT_FALSE (result.has_value());
    EXPECT_TRUE (testsupport::updateWindows().empty());
}

//==============================================================================
TEST_F (UpdateCheckerTest, SkippedVersionIsSavedAndHonouredOnTheNextStart)
{
    answer (versionJson ("0.4.7"));
    runCheck();

    auto windows = testsupport::updateWindows();
    ASSERT_EQ (windows.size(), 1u);
    testsupport::buttonWithText (*testsupport::dialogOf (windows[0]), "이 버전 건너뛰기")->triggerClick();
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([] { return testsupport::updateWindows().empty(); }, 2000));

    // Saved at once, before the program ends.
    EXPECT_EQ (skipStoredOnDisk(), "0.4.7");
    EXPECT_TRUE (launched.isEmpty());

    // Next start: the same version is not offered ...
    runCheck();
    EXPECT_FALSE (result->available);
    // The version is still reported for a skipped release; just the availability is withdrawn.
    EXPECT_EQ (result->version, "0.4.7");
    EXPECT_TRUE (testsupport::updateWindows().empty());

    // ... but a newer one is.
    answer (versionJson ("0.4.8"));
    runCheck();
    EXPECT_TRUE (result->available);
    EXPECT_EQ (testsupport::updateWindows().size(), 1u);
    // Offering 0.4.8 must not touch the stored skip; that changes when the user skips again.
    EXPECT_EQ (skipStoredOnDisk(), "0.4.7");
}

TEST_F (UpdateCheckerTest, LaterOffersTheSameVersionOnTheNextStart)
{
    answer (versionJson ("0.4.7"));
    runCheck();

    auto windows = testsupport::updateWindows();
    ASSERT_EQ (windows.size(), 1u);
    testsupport::buttonWithText (*testsupport::dialogOf (windows[0]), "나중에")->triggerClick();
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([] { return testsupport::updateWindows().empty(); }, 2000));

    runCheck();
    EXPECT_TRUE (result->available);
    EXPECT_EQ (testsupport::updateWindows().size(), 1u);
    // Choosing "later" stores nothing, which is why the second start makes the same offer.
    EXPECT_TRUE (skipStoredOnDisk().isEmpty());
}

TEST_F (UpdateCheckerTest, UnreadableSettingsCountAsEmpty)
{
    answer (versionJson ("0.4.7"));

    struct Case { const char* name; std::function<void (const juce::File&)> spoil; const char* storedAfterSkip; };
    // The cut-off file breaks in the middle of the value, and that fragment must not be taken for
    // a skipped version. A damaged file is replaced at the next skip, but a folder under that name
    // cannot be written as a file, so nothing is stored and the dialog still closes normally.
    const Case cases[] = {
        { "not XML", [] (const juce::File& f) { f.replaceWithText ("\x01 not <settings"); }, "0.4.7" },
        { "cut off", [] (const juce::File& f) { f.replaceWithText (R"(<?xml version="1.0"?><PROPERTIES><VALUE name="upd_skip" val="0.4)"); }, "0.4.7" },
        { "a folder in its place", [] (const juce::File& f) { f.createDirectory(); }, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The previous case's checker goes before its file is replaced, so it cannot interfere
        // with the new contents. Deleting recursively removes a folder left in the file's place as
        // well.
        checker = nullptr;
        settingsFile().deleteRecursively();
        ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());
        c.spoil (settingsFile());

        runCheck();
        EXPECT_TRUE (result->available);

        const auto windows = testsupport::updateWindows();
        ASSERT_EQ (windows.size(), 1u);
        testsupport::buttonWithText (*testsupport::dialogOf (windows[0]), "이 버전 건너뛰기")->triggerClick();
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([] { return testsupport::updateWindows().empty(); }, 2000));
        EXPECT_EQ (skipStoredOnDisk(), c.storedAfterSkip);
    }

    checker = nullptr;
    settingsFile().deleteRecursively();
}

TEST_F (UpdateCheckerTest, ReadsWhatItNeedsBeforeTheRequest)
{
    // The language and the skipped version are read on this thread when the check starts;
    // changes made while the request is under way count from the next check on.
    auto requested = std::make_shared<juce::WaitableEvent>();
    // Both events are shared pointers because the handler keeps copies and stays in the server
    // after this test's local variables are gone.
    auto release = std::make_shared<juce::WaitableEvent>();
    const auto json = versionJson ("0.4.7");

    answer ([=] (const juce::String&)
    {
        requested->signal();
        // The answer is held back until the test has changed the settings. The time limit keeps
        // the server's thread from waiting forever if the test stops early.
        release->wait (5000);
        return Response::json (json);
    });

    env.set ("LANG", "ko_KR.UTF-8");
    startCheck();
    // Blocks without turning the message loop, so whatever the check uses must have been read
    // before this point.
    ASSERT_TRUE (requested->wait (5000));

    env.set ("LANG", "en_US.UTF-8");
    checker->skipVersion ("0.4.7");
    release->signal();

    ASSERT_TRUE (testsupport::runMessageLoopUntil ([this] { return result.has_value(); }, 5000));
    // The skip stored meanwhile names this very version, yet the running check still offers it,
    // with the title in the language set at the start.
    EXPECT_TRUE (result->available);
    EXPECT_EQ (result->title, u8 ("봄 업데이트"));
}

TEST_F (UpdateCheckerTest, SkipNeedsAVersion)
{
    checker = std::make_unique<UpdateChecker>();
    checker->skipVersion ({});
    // Skipping an empty version must not even create the settings file.
    EXPECT_FALSE (settingsFile().exists());
    EXPECT_TRUE (checker->skippedVersion().isEmpty());

    checker->skipVersion ("1.2.3");
    EXPECT_EQ (skipStoredOnDisk(), "1.2.3");
    EXPECT_EQ (checker->skippedVersion(), "1.2.3");
}

TEST_F (UpdateCheckerTest, SkipIsComparedExactly)
{
    checker = std::make_unique<UpdateChecker>();
    // The trailing blank is deliberate. Version comparison trims blanks and would call the two
    // equal, but the stored skip is matched character by character.
    checker->skipVersion ("0.4.7 ");
    answer (versionJson ("0.4.7"));

    runCheck();
    EXPECT_TRUE (result->available) << "\"0.4.7 \" is not \"0.4.7\"";
}

TEST_F (UpdateCheckerTest, CallbackIsOptional)
{
    answer (versionJson ("0.4.7"));
    checker = std::make_unique<UpdateChecker>();
    checker->checkInBackground ({});
    testsupport::runMessageLoopFor (50);
    // With nobody to receive the result, no request is sent at all.
    EXPECT_EQ (server.requestCount(), 0);
}
