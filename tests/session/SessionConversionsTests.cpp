/*
 * Checks the conversions between a session record and the structs the screens work with, and the
 * value semantics of the record itself. Sweep results become channels and turn back into sweep
 * results, while levels, distortion and acoustics are gathered into one record. The last test
 * settles which reference level belongs to the record and which to a single channel, then reads
 * the answer back by channel id. Inputs are chosen to differ from the defaults, so that a field
 * left uncopied shows up as a failure.
 */
#include "session/SessionConversions.h"
#include "tests/session/SessionTestSupport.h"

using namespace sessiontest;

TEST (SessionConversions, SweepResultsAndChannelsCopyEveryField)
{
    SweepResult r;
    r.id = "fr_mr";
    r.name = u8 ("앞 오른쪽 미드");
    // The alpha is 0x80, so a conversion that forced the colour opaque or left the channel's
    // default 0xffffffff would fail.
    r.colour = 0x80112233;
    r.ir = { 0.25f, -1.0f };
    r.magDb = { -6.0f, 0.0f, 1.5f };
    r.phaseDeg = { 10.0f, 20.0f, 30.0f };
    // Differs from a channel's default of 48000, as the two false polarity flags below differ from
    // their default of true.
    r.sampleRate = 44100.0;
    r.delayMs = 3.125f;
    r.snrDb = 27.5f;
    r.levelDb = -11.25f;
    r.polarityPositive = false;
    r.polarityCertain = false;

    const auto c = Session::channelFromSweepResult (r);
    EXPECT_EQ (c.id, r.id);
    EXPECT_EQ (c.name, r.name);
    EXPECT_EQ (c.colour, r.colour);
    EXPECT_EQ (c.ir, r.ir);
    EXPECT_EQ (c.magDb, r.magDb);
    EXPECT_EQ (c.phaseDeg, r.phaseDeg);
    EXPECT_EQ (c.sampleRate, r.sampleRate);
    EXPECT_EQ (c.delayMs, r.delayMs);
    EXPECT_EQ (c.snrDb, r.snrDb);
    EXPECT_EQ (c.levelDb, r.levelDb);
    EXPECT_FALSE (c.polarityPositive);
    EXPECT_FALSE (c.polarityCertain);

    Session::Data d;
    // The second channel is left at its defaults, to show that they survive the way back to a
    // sweep result: opaque white and a certain, positive polarity.
    d.channels = { c, Session::Channel() };
    const auto back = Session::sweepResultsOf (d);
    // Stops the test here on a wrong count, since the lines below index both elements.
    ASSERT_EQ (back.size(), 2u);
    EXPECT_EQ (back[0].id, r.id);
    EXPECT_EQ (back[0].colour, r.colour);
    EXPECT_EQ (back[0].ir, r.ir);
    EXPECT_EQ (back[0].delayMs, 3.125f) << "the stored delay, not one from the impulse peak";
    EXPECT_EQ (back[0].levelDb, -11.25f) << "the measured level, which the crossover sums need";
    EXPECT_FALSE (back[0].polarityCertain);
    EXPECT_EQ (back[1].colour, 0xffffffffu);
    EXPECT_TRUE (back[1].polarityPositive && back[1].polarityCertain);
}

TEST (SessionConversions, RecordFromTheScreens)
{
    ReferenceLevels levels;
    levels.outputRefDBFS = -12.0f;
    levels.targetSPL = 90.0f;
    levels.inputTargetDBFS = -24.0f;
    levels.micCalOffset = 1.5f;
    levels.micCalibrated = true;

    // Neither result is marked valid yet, so the first conversion must leave both out of the
    // record.
    SweepDistortion distortion;
    AcousticsResult acoustics;
    std::vector<SweepResult> sweep (2);
    sweep[0].id = "fl_tw";
    sweep[1].id = "fr_tw";

    auto d = Session::dataFromScreens (levels, "mic.txt", sweep, distortion, "Out 1", acoustics);
    EXPECT_EQ (d.outputRefDBFS, -12.0f);
    EXPECT_EQ (d.targetSPL, 90.0f);
    EXPECT_EQ (d.inputTargetDBFS, -24.0f);
    EXPECT_EQ (d.micCalOffset, 1.5f);
    EXPECT_TRUE (d.micCalibrated);
    EXPECT_EQ (d.micCalFile, "mic.txt");
    ASSERT_EQ (d.channels.size(), 2u);
    EXPECT_EQ (d.channels[1].id, "fr_tw");
    // A default sweep result has colour 0 but a default channel has 0xffffffff, so 0 can only pass
    // if the field was really copied.
    EXPECT_EQ (d.channels[1].colour, 0u) << "the sweep result's colour, copied";
    EXPECT_FALSE (d.distortion.valid) << "invalid results are left out";
    // "Out 1" was passed in, yet it must not reach the record without a valid distortion result to
    // belong to.
    EXPECT_TRUE (d.distortion.channelName.isEmpty());
    EXPECT_FALSE (d.acoustics.valid);
    EXPECT_TRUE (d.title.isEmpty() && d.createdAt.isEmpty() && d.app.isEmpty());

    distortion.valid = true;
    distortion.freqs = { 100.0f, 200.0f };
    distortion.thdPct = { 1.0f, 2.0f };
    distortion.h2Pct = { 9.0f, 9.0f };
    distortion.rubBuzzPct = { 0.1f, 0.2f };
    distortion.worstThdPct = 2.0f;
    distortion.worstThdHz = 200.0f;
    distortion.worstRubPct = 0.2f;
    distortion.worstRubHz = 200.0f;
    distortion.noiseFloorPct = 0.01f;
    acoustics.valid = true;
    acoustics.t20Ms = 250.0f;
    acoustics.bandCentres = { 500.0f };
    acoustics.bandT20Ms = { 240.0f };

    // The same record is assigned again with an empty sweep, so the two channels from the first
    // call must be gone.
    d = Session::dataFromScreens (levels, {}, {}, distortion, "Out 2", acoustics);
    EXPECT_TRUE (d.channels.empty());
    EXPECT_TRUE (d.distortion.valid);
    EXPECT_EQ (d.distortion.channelName, "Out 2");
    EXPECT_EQ (d.distortion.freqs, distortion.freqs);
    EXPECT_EQ (d.distortion.thdPct, distortion.thdPct);
    EXPECT_EQ (d.distortion.rubBuzzPct, distortion.rubBuzzPct);
    EXPECT_EQ (d.distortion.worstThdHz, 200.0f);
    EXPECT_EQ (d.distortion.noiseFloorPct, 0.01f);
    EXPECT_TRUE (d.acoustics.valid);
    EXPECT_EQ (d.acoustics.t20Ms, 250.0f);
    EXPECT_EQ (d.acoustics.bandT20Ms, acoustics.bandT20Ms);
}

TEST (SessionData, CopiesAreDeep)
{
    // Both a curve inside a channel and a list inside the distortion block are changed in the
    // copy; shared storage in either would alter the first record too.
    auto a = goldenRecord();
    auto b = a;
    b.channels[0].ir[0] = 9.0f;
    b.distortion.freqs[0] = 9.0f;
    EXPECT_EQ (a.channels[0].ir[0], 0.5f);
    EXPECT_EQ (a.distortion.freqs[0], 20.0f);

    const Session::Channel c;
    EXPECT_EQ (c.colour, 0xffffffffu);
    EXPECT_EQ (c.sampleRate, 48000.0);
    EXPECT_TRUE (c.polarityPositive && c.polarityCertain);
}

namespace
{
    // Target SPL and input target are the same in each reference built here, so two of them differ
    // only by output level, calibration (with its offset) and file name.
    Session::Reference referenceOf (float outputRef, bool calibrated, const char* file)
    {
        Session::Reference r;
        r.outputRefDBFS = outputRef;
        r.targetSPL = 85.0f;
        r.inputTargetDBFS = -18.0f;
        r.micCalOffset = calibrated ? 3.25f : 0.0f;
        r.micCalibrated = calibrated;
        r.micCalFile = file;
        return r;
    }
}

// Each channel keeps what it was measured with where the channels differ: the loaded ones
// theirs, the ones measured now the program's (the record's own); one reference for all is
// the record's and no channel's.
TEST (SessionConversions, ChannelsKeepTheirOwnReferenceWhereTheyDiffer)
{
    const auto program = referenceOf (-20.0f, false, "");
    const auto loaded = referenceOf (-12.0f, true, "mic.txt");
    const auto other = referenceOf (-6.0f, true, "other.txt");

    struct Case
    {
        const char* what;
        Session::ChannelReferences loadedById;          // of the channels still holding their loaded result
        bool mixed;
        std::vector<std::optional<Session::Reference>> each;   // of channels a, b, c; when mixed
        Session::Reference record;
    };
    // In the fourth case a and b are in the map and c is not, so c was measured now: a and b keep
    // the -12 dBFS reference, c gets the program's -20, and the record stays at -20. With all
    // three loaded alike, the record itself moves from -20 to -12 and no channel holds its own.
    const Case cases[] = {
        { "nothing loaded", {}, false, {}, program },
        { "all loaded, one reference", { { "a", loaded }, { "b", loaded }, { "c", loaded } }, false, {}, loaded },
        { "loaded beside new ones, same reference", { { "a", program } }, false, {}, program },
        { "loaded beside a new one", { { "a", loaded }, { "b", loaded } }, true, { loaded, loaded, program }, program },
        { "loaded of two references", { { "a", loaded }, { "b", other }, { "c", other } }, true, { loaded, other, other }, program },
        { "loaded, not known (saved mixed before)", { { "a", std::nullopt }, { "b", loaded } }, true,
          { std::nullopt, loaded, program }, program },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Session::Data d;
        // Session::Data derives from Session::Reference, so the cast assigns just that part. It
        // has to come before settling, which takes the program's reference from the record.
        static_cast<Session::Reference&> (d) = program;
        for (const char* id : { "a", "b", "c" })
        {
            Session::Channel ch;
            ch.id = id;
            d.channels.push_back (ch);
        }
        Session::settleChannelReferences (d, c.loadedById);
        EXPECT_EQ (d.referenceMixed, c.mixed);
        EXPECT_TRUE (Session::sameReference (d, c.record));
        for (size_t i = 0; i < d.channels.size(); ++i)
        {
            SCOPED_TRACE (d.channels[i].id);
            const auto& own = d.channels[i].reference;
            // The order of the tests matters: `each` is empty in cases that are not mixed, and
            // must not be indexed there. In a mixed case an empty entry means the reference is
            // unknown, and the channel must then hold none.
            if (! c.mixed || ! c.each[i].has_value())
            {
                EXPECT_FALSE (own.has_value());
                continue;
            }
            // Must end the test when empty, as the next line dereferences it.
            ASSERT_TRUE (own.has_value());
            EXPECT_TRUE (Session::sameReference (*own, *c.each[i]));
        }

        // Read back from the record: what each was measured with.
        const auto read = Session::channelReferencesOf (d);
        for (size_t i = 0; i < d.channels.size(); ++i)
        {
            // Looked up by id, so each channel needs an entry, including one whose reference is
            // unknown.
            const auto& r = read.at (d.channels[i].id);
            // When not mixed, each channel reads back the record's reference although it holds
            // none itself. When mixed, an unknown one must stay empty and not fall back to the
            // record's, which would claim a measurement level nobody knows.
            const auto expected = c.mixed ? c.each[i] : std::optional<Session::Reference> (c.record);
            ASSERT_EQ (r.has_value(), expected.has_value());
            if (r.has_value())
                { EXPECT_TRUE (Session::sameReference (*r, *expected)); }
        }
    }
}
