/*
 * Tests the store of reference levels against real settings files: where the file lives, what is
 * written and when, and what is loaded from missing, damaged or out-of-range content. The store is
 * a single object shared by the whole process, so its values outlive each test. The fixture
 * therefore binds it to a scratch file and hands it back afterwards, and tests put known values in
 * memory before a load they want to observe. What reached the disk is checked through a separate
 * PropertiesFile or XML parse, not through the store itself.
 */
#include "engine/stores/ReferenceLevels.h"

#include "tests/engine/SettingsSandbox.h"
#include "tests/support/Artifacts.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
    // Binds the store to a settings file in a fresh folder for one test, and back to the
    // process's sandbox file afterwards.
    class ReferenceLevelsStore : public ::testing::Test
    {
    protected:
        // The file is only named here, not created, so a test that writes nothing starts without
        // one. The store is not bound to it either; each test does that when its own preparation
        // is done.
        void SetUp() override
        {
            testsupport::sandboxSettingsFile();
            folder = testsupport::scratchDir ("reflevels");
            file = folder.getChildFile ("Tolm Reference Levels.settings");
        }

        // The store is bound elsewhere before the folder goes, so that it is not left pointing at
        // a deleted location.
        void TearDown() override
        {
            store().useSettingsFile (testsupport::sandboxSettingsFile());
            folder.deleteRecursively();
        }

        static ReferenceLevels& store() { return ReferenceLevels::getInstance(); }

        // Writes a settings file holding the given key/text pairs, as the program would.
        void writeSettings (const juce::StringPairArray& values)
        {
            // This uses the store's own options, so the format and key handling match what the
            // store expects to read.
            juce::PropertiesFile props (file, ReferenceLevels::getSettingsOptions());
            for (const auto& key : values.getAllKeys())
                props.setValue (key, values[key]);
            // A failure here leaves only this helper; the calling test goes on.
            ASSERT_TRUE (props.saveIfNeeded());
        }

        // Sets every value to something other than its default.
        static void setNonDefaults()
        {
            // These numbers are exact in binary, so they survive the trip through text and can be
            // compared with ==. They also lie inside the ranges applied on load, so no clamping
            // alters them.
            auto& s = store();
            s.outputRefDBFS = -12.5f;
            s.targetSPL = 90.25f;
            s.micRefSPL = 114.0f;
            s.micCalOffset = 121.75f;
            s.micCalibrated = true;
            s.inputTargetDBFS = -9.5f;
            s.micInputChannel = 1;
        }

        // The channel is a parameter because it depends on the route: loading a file without the
        // key gives 0, while resetToDefaults leaves the current channel alone.
        static void expectDefaults (int micChannel)
        {
            auto& s = store();
            EXPECT_EQ (s.outputRefDBFS.load(), -20.0f);
            EXPECT_EQ (s.targetSPL.load(), 85.0f);
            EXPECT_EQ (s.micRefSPL.load(), 94.0f);
            EXPECT_EQ (s.micCalOffset.load(), 0.0f);
            EXPECT_FALSE (s.micCalibrated.load());
            EXPECT_EQ (s.inputTargetDBFS.load(), -18.0f);
            EXPECT_EQ (s.micInputChannel.load(), micChannel);
        }

        juce::File folder, file;
    };
}

TEST_F (ReferenceLevelsStore, SettingsLiveInConfigTolmOfTheHomeFolder)
{
    // Copied into a String at once, since the pointer from getenv may not survive the setenv that
    // follows.
    const juce::String savedHome = std::getenv ("HOME");
    ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    // HOME is changed for this one lookup and restored before the first check, so a failed
    // expectation can't leave the process with the wrong home.
    const auto location = ReferenceLevels::getSettingsOptions().getDefaultFile();
    ::setenv ("HOME", savedHome.toRawUTF8(), 1);

    EXPECT_EQ (location, folder.getChildFile (".config/Tolm/Tolm Reference Levels.settings"));

    const auto options = ReferenceLevels::getSettingsOptions();
    // Left to itself, a PropertiesFile with this delay writes three seconds after a change. The
    // tests that look at the file straight after a save rely on the store not waiting for that.
    EXPECT_EQ (options.millisecondsBeforeSaving, 3000);
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_FALSE (options.ignoreCaseOfKeyNames);
}

TEST_F (ReferenceLevelsStore, SaveWritesEveryValueAndReloadReadsThemBack)
{
    // Binding loads from the file, and a missing file gives defaults, so the values must be set
    // after it.
    store().useSettingsFile (file);
    setNonDefaults();
    store().save();

    // The file is written at once, under the documented keys.
    ASSERT_TRUE (file.existsAsFile());
    {
        // A fresh PropertiesFile reads what is on disk, independent of the values the store holds
        // in memory.
        juce::PropertiesFile props (file, ReferenceLevels::getSettingsOptions());
        EXPECT_DOUBLE_EQ (props.getDoubleValue ("outputRefDBFS"), -12.5);
        EXPECT_DOUBLE_EQ (props.getDoubleValue ("targetSPL"), 90.25);
        EXPECT_DOUBLE_EQ (props.getDoubleValue ("micRefSPL"), 114.0);
        EXPECT_DOUBLE_EQ (props.getDoubleValue ("micCalOffset"), 121.75);
        EXPECT_TRUE (props.getBoolValue ("micCalibrated"));
        EXPECT_DOUBLE_EQ (props.getDoubleValue ("inputTargetDBFS"), -9.5);
        EXPECT_EQ (props.getIntValue ("micInputChannel"), 1);
        // With no calibration path set, the key is left out altogether.
        EXPECT_FALSE (props.containsKey ("micCalPath"));
    }

    // The reset does not touch the channel, so it is cleared by hand below; otherwise the final
    // check for 1 would pass even if reload ignored it.
    store().resetToDefaults();
    store().micInputChannel = 0;
    store().reload();
    EXPECT_EQ (store().outputRefDBFS.load(), -12.5f);
    EXPECT_EQ (store().targetSPL.load(), 90.25f);
    EXPECT_EQ (store().micRefSPL.load(), 114.0f);
    EXPECT_EQ (store().micCalOffset.load(), 121.75f);
    EXPECT_TRUE (store().micCalibrated.load());
    EXPECT_EQ (store().inputTargetDBFS.load(), -9.5f);
    EXPECT_EQ (store().micInputChannel.load(), 1);

    // A second binding of the same file (as in the next run of the program) loads them too.
    store().resetToDefaults();
    store().useSettingsFile (file);
    EXPECT_EQ (store().micCalOffset.load(), 121.75f);
    EXPECT_TRUE (store().micCalibrated.load());
}

TEST_F (ReferenceLevelsStore, MissingFileGivesTheDefaults)
{
    // Set before binding, so that the defaults found afterwards must come from the load and not
    // from an untouched store.
    setNonDefaults();
    store().useSettingsFile (file);
    expectDefaults (0);
    EXPECT_EQ (store().getMicCalPath(), "");
}

// Each row stores one key as text and expects the nearest limit when it is out of range, so -80
// loads as -60. Values that aren't finite are not clamped: "inf" as an offset gives the default 0,
// not the upper limit 200.
TEST_F (ReferenceLevelsStore, ValuesOutOfRangeAreClampedOnLoad)
{
    struct Case
    {
        const char* key;
        const char* stored;
        float expected;
    };

    const Case cases[] = {
        { "outputRefDBFS", "6", 0.0f },        { "outputRefDBFS", "-80", -60.0f },
        { "outputRefDBFS", "-12.5", -12.5f },  { "targetSPL", "30", 50.0f },
        { "targetSPL", "120", 110.0f },        { "micRefSPL", "40", 50.0f },
        { "micRefSPL", "140", 130.0f },        { "micCalOffset", "250", 200.0f },
        { "micCalOffset", "-70", -60.0f },     { "inputTargetDBFS", "0", -3.0f },
        { "inputTargetDBFS", "-70", -60.0f },  { "micInputChannel", "3", 1.0f },
        { "micInputChannel", "-2", 0.0f },     { "micInputChannel", "1", 1.0f },
        // Not a number at all: the default, not NaN.
        { "targetSPL", "nan", 85.0f },         { "micCalOffset", "inf", 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.key) + " = " + c.stored);
        // Removes the previous row's file, so that its key is not carried into this one.
        file.deleteFile();
        juce::StringPairArray values;
        values.set (c.key, c.stored);
        writeSettings (values);

        store().useSettingsFile (file);
        const auto& s = store();
        const juce::String key (c.key);
        // The channel is an integer and takes the last branch, converted to float so that one
        // column can hold all expected values.
        const float loaded = key == "outputRefDBFS"     ? s.outputRefDBFS.load()
                           : key == "targetSPL"         ? s.targetSPL.load()
                           : key == "micRefSPL"         ? s.micRefSPL.load()
                           : key == "micCalOffset"      ? s.micCalOffset.load()
                           : key == "inputTargetDBFS"   ? s.inputTargetDBFS.load()
                                                        : (float) s.micInputChannel.load();
        EXPECT_EQ (loaded, c.expected);
    }
}

TEST_F (ReferenceLevelsStore, BrokenFileIsReplacedByDefaults)
{
    // The strings are std::string because one contains zero bytes: its length, 10, is passed
    // explicitly, as a plain literal would end at the first zero. Several mention a target of 100,
    // which would show up against the default of 85 if a damaged file were partly read.
    const std::string contents[] = {
        "<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"targetSPL\" val=\"100",   // cut short
        "not xml at all: targetSPL=100",
        "<?xml version=\"1.0\"?>\n<OTHER><VALUE name=\"targetSPL\" val=\"100\"/></OTHER>", // wrong root
        "\x01\x02PROP\xff\xfe garbage",
        std::string ("\0\0\0\0binary", 10),
        "",
    };

    for (const auto& text : contents)
    {
        // PrintToString escapes the unprintable bytes for the failure message.
        SCOPED_TRACE (testing::PrintToString (text));
        file.deleteFile();
        ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));
        setNonDefaults();
        store().micInputChannel = 1;

        store().useSettingsFile (file);
        expectDefaults (0);
        EXPECT_EQ (store().getMicCalPath(), "");

        // The next save replaces the broken file with a valid one.
        store().targetSPL = 101.0f;
        store().save();
        // Parsed directly, so this shows that the file itself is well-formed again and not merely
        // accepted by the store.
        const auto xml = juce::parseXML (file);
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));
        // Memory is moved away from 101 so that only the reload can bring it back.
        store().targetSPL = 85.0f;
        store().reload();
        EXPECT_EQ (store().targetSPL.load(), 101.0f);
    }
}

TEST_F (ReferenceLevelsStore, MicCalPathIsStoredAndRemoved)
{
    store().useSettingsFile (file);
    // Korean letters and a space check that the path keeps its characters through the XML. The
    // file need not exist, as only its path is stored.
    const auto path = folder.getChildFile (juce::String::fromUTF8 ("마이크 보정.txt")).getFullPathName();

    store().setMicCalPath (path);
    EXPECT_EQ (store().getMicCalPath(), path);
    {
        // Written at once.
        juce::PropertiesFile props (file, ReferenceLevels::getSettingsOptions());
        EXPECT_EQ (props.getValue ("micCalPath"), path);
    }

    // An empty path removes the key instead of storing an empty value.
    store().setMicCalPath ({});
    EXPECT_EQ (store().getMicCalPath(), "");
    juce::PropertiesFile props (file, ReferenceLevels::getSettingsOptions());
    EXPECT_FALSE (props.containsKey ("micCalPath"));
}

TEST_F (ReferenceLevelsStore, ResetToDefaultsKeepsMicChannelAndCalibrationPathAndSavesNothing)
{
    store().useSettingsFile (file);
    setNonDefaults();
    store().save();
    // This writes the path to the file at once, so both the levels and the path are on disk before
    // the reset.
    store().setMicCalPath ("/tmp/mic.txt");

    store().resetToDefaults();
    // The channel stays at the 1 given by setNonDefaults, while the other values return to their
    // defaults.
    expectDefaults (1);
    EXPECT_EQ (store().getMicCalPath(), "/tmp/mic.txt");

    // Nothing was saved: the file still holds the earlier values.
    store().reload();
    // Had the reset been saved, the reload would give 85 here.
    EXPECT_EQ (store().targetSPL.load(), 90.25f);
}
