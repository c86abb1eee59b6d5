#include "session/CsvExport.h"
#include "session/DurableFile.h"
#include "session/HtmlReport.h"
#include "session/ReportPages.h"
#include "session/ReportText.h"
#include "tests/session/SessionTestSupport.h"

#include <complex>

// The reports print the level the guided level steps compare (a channel's level over its
// own pass band) and carry the time-alignment screen's warning about negative arrival
// times measured without a loopback calibration.

namespace
{
    std::string reportHtml (const Session::Data& d)
    {
        return sessiontest::asText (Session::crlfBytes (Session::htmlDocument (d, {}, juce::Time (2026, 11, 13, 9, 5)), false));
    }

    // The magnitude in dB at f of a loudspeaker of gain gainDb behind a second-order
    // Butterworth high-pass at 60 Hz and low-pass at 8 kHz, with a peaking resonance (RBJ
    // cookbook biquad at 48 kHz) of peakDb at 1 kHz, Q 4.
    double carResponseDb (double f, double gainDb, double peakDb)
    {
        const double hp = std::pow (f / 60.0, 4.0), lp = std::pow (f / 8000.0, 4.0);
        double db = gainDb + 10.0 * std::log10 (hp / (1.0 + hp) + 1e-300) - 10.0 * std::log10 (1.0 + lp);
        const double pi = 3.14159265358979323846;
        const double a = std::pow (10.0, peakDb / 40.0), w0 = 2.0 * pi * 1000.0 / 48000.0, alpha = std::sin (w0) / (2.0 * 4.0);
        const std::complex<double> z = std::exp (std::complex<double> (0.0, -2.0 * pi * f / 48000.0));
        const auto num = (1.0 + alpha * a) - 2.0 * std::cos (w0) * z + (1.0 - alpha * a) * z * z;
        const auto den = (1.0 + alpha / a) - 2.0 * std::cos (w0) * z + (1.0 - alpha / a) * z * z;
        return db + 20.0 * std::log10 (std::abs (num / den));
    }

    // The channel as the time-alignment analysis records it: the level at 1 kHz taken
    // off (levelDb), the magnitude referenced to it, 8193 bins from 0 Hz to 24 kHz.
    Session::Channel measuredChannel (const char* id, double gainDb, double peakDb)
    {
        Session::Channel c;
        c.id = id;
        c.name = id;
        c.sampleRate = 48000.0;
        const double atOneKilohertz = carResponseDb (1000.0, gainDb, peakDb);
        c.levelDb = (float) atOneKilohertz;
        c.magDb.resize (8193);
        for (std::size_t k = 0; k < c.magDb.size(); ++k)
            c.magDb[k] = (float) (carResponseDb (std::max (1.0, (double) k * 24000.0 / 8192.0), gainDb, peakDb) - atOneKilohertz);
        return c;
    }
}

TEST (ReportLevels, ThePassBandLevelNotTheOneAtOneKilohertz)
{
    struct LevelCase
    {
        const char* what;
        double gainDb, peakDb;
    };
    // Both cars play at -40 dB over their pass band: the resonance and the dip sit at
    // 1 kHz, where the level was read before (-30 and -50 dB).
    for (const auto& c : { LevelCase { "a resonance at 1 kHz", -40.0, 10.0 }, LevelCase { "a dip at 1 kHz", -40.0, -10.0 },
                           LevelCase { "a flat pass band", -40.0, 0.0 } })
    {
        SCOPED_TRACE (c.what);
        Session::Data d;
        d.channels = { measuredChannel ("fl_mw", c.gainDb, c.peakDb) };
        ASSERT_NEAR (*d.channels[0].levelDb, c.gainDb + c.peakDb, 0.05) << "the level the analysis took off at 1 kHz";

        const auto rows = juce::StringArray::fromLines (Session::csvText (d).trimEnd());
        ASSERT_EQ (rows.size(), 2);
        const auto csvLevel = rows[1].fromLastOccurrenceOf (",", false, false);
        // Read near the pass band's upper envelope: a narrow resonance lifts it a little.
        EXPECT_NEAR (csvLevel.getFloatValue(), c.gainDb, 0.5) << rows[1];
        EXPECT_NE (reportHtml (d).find (("<td class=\"num\">" + csvLevel + " dB</td>").toStdString()), std::string::npos)
            << "the HTML prints the same level";

        // The record the reports are made from holds no curves, only the level read off them.
        auto withoutCurves = d;
        float level = 0.0f;
        ASSERT_TRUE (Session::passBandLevelOf (d.channels[0], d.channels[0].magDb, level));
        withoutCurves.channels[0].bandLevelDb = level;
        withoutCurves.channels[0].magDb.clear();
        EXPECT_EQ (Session::levelText (withoutCurves.channels[0]), csvLevel);
    }

    // A level at 1 kHz without the curve it was read off is not the channel's level.
    Session::Channel bare;
    bare.levelDb = -31.0f;
    EXPECT_EQ (Session::levelText (bare), "");
}

TEST (ReportArrivals, ANegativeArrivalCarriesTheScreensWarning)
{
    const juce::Colour red (0xffb23a2f);
    struct ArrivalCase
    {
        const char* what;
        float first, second;   // arrival times, ms
        bool warned;
    };
    for (const auto& c : { ArrivalCase { "one arrival before the output sounded", -2.33f, 1.0f, true },
                           ArrivalCase { "within the analysis's tolerance", -0.4f, 1.0f, false },
                           ArrivalCase { "both positive", 0.5f, 1.0f, false } })
    {
        SCOPED_TRACE (c.what);
        Session::Data d;
        for (const auto& [id, ms] : { std::pair { "fl_tw", c.first }, std::pair { "fr_tw", c.second } })
        {
            Session::Channel ch;
            ch.id = id;
            ch.name = id;
            ch.delayMs = ms;
            ch.snrDb = 40.0f;
            d.channels.push_back (ch);
        }
        const auto warning = Session::negativeArrivalWarning (d);
        EXPECT_EQ (warning.isNotEmpty(), c.warned);
        const auto first = Session::fixedText (c.first, 2) + " ms";

        const auto html = reportHtml (d);
        EXPECT_EQ (html.find ("Negative delays (red)") != std::string::npos, c.warned);
        EXPECT_EQ (html.find (("<td class=\"num bad\">" + first + "</td>").toStdString()) != std::string::npos, c.warned);
        if (c.warned)
        {
            EXPECT_NE (html.find (("<p class=\"bad\" style=\"font-size:13px\">" + warning + "</p>").toStdString()), std::string::npos);
        }

        std::vector<Session::PageText> texts;
        Session::renderReportPages (d, {}, &texts);
        const Session::PageText* cell = nullptr;
        const Session::PageText* line = nullptr;
        for (const auto& t : texts)
        {
            if (t.text == first)
                cell = &t;
            if (t.text.startsWith ("Negative delays (red)"))
                line = &t;
        }
        ASSERT_NE (cell, nullptr);
        EXPECT_EQ (cell->colour == red, c.warned) << "the arrival drawn in red";
        EXPECT_EQ (line != nullptr, c.warned);
        if (line != nullptr)
        {
            EXPECT_EQ (line->colour, red);
            EXPECT_EQ (line->text, warning);
        }
    }
}
