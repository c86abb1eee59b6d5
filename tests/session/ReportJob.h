#pragma once

#include "session/SessionData.h"

// The synthetic jobs of the report tests and the report benchmark (no test framework here).
namespace reportjob
{
    inline juce::String u8 (const char* text) { return juce::String::fromUTF8 (text); }

    // A chart picture of one colour with a dark band across its top quarter.
    inline juce::Image chart (int w, int h, juce::Colour colour)
    {
        juce::Image image (juce::Image::RGB, w, h, true);
        juce::Graphics g (image);
        g.fillAll (colour);
        g.setColour (juce::Colour (0xff202020));
        g.fillRect (0, 0, w, h / 4);
        return image;
    }

    inline ChartImages fourCharts()
    {
        return { { "Time Alignment", chart (1230, 700, juce::Colour (0xff3060c0)) },
                 { "Crossover Align", chart (1230, 700, juce::Colour (0xffc06030)) },
                 { "Distortion Sweep", chart (1230, 700, juce::Colour (0xff30a050)) },
                 { "Room Acoustics", chart (1230, 700, juce::Colour (0xffa030a0)) } };
    }

    // Twenty-two charts: with the page of texts and tables, a report of twelve pages.
    inline ChartImages twentyTwoCharts()
    {
        ChartImages charts;
        for (int i = 0; i < 22; ++i)
            charts.push_back ({ "Chart " + juce::String (i + 1), chart (1230, 700, juce::Colour (0xff204080).withRotatedHue (0.04f * (float) i)) });
        return charts;
    }

    inline Session::Channel channel (const juce::String& id, const juce::String& name, float delayMs, float snrDb,
                                     bool positive, bool certain)
    {
        Session::Channel c;
        c.id = id;
        c.name = name;
        c.delayMs = delayMs;
        c.snrDb = snrDb;
        c.polarityPositive = positive;
        c.polarityCertain = certain;
        return c;
    }

    // Three channels (one inverted, one not judged), distortion, room acoustics with
    // twelve bands (one without T20), a calibration file and two lines of notes.
    inline Session::Data smallJob()
    {
        Session::Data d;
        d.title = u8 ("쏘나타 튜닝 리포트");
        d.vehicle = "Sonata DN8";
        d.engineer = u8 ("김민수");
        d.notes = u8 ("트위터 레벨 -2 dB\n서브 위상 180도");
        d.createdAt = "2025-03-14T09:05:33.120+09:00";
        d.app = "0.4.6";
        d.outputRefDBFS = -20.0f;
        d.targetSPL = 85.0f;
        d.inputTargetDBFS = -18.0f;
        d.micCalOffset = 3.4f;
        d.micCalibrated = true;
        d.micCalFile = "umik.txt";
        d.channels = { channel ("fl_tw", u8 ("앞 왼쪽 트위터"), 1.5f, 42.3f, true, true),
                       channel ("fr_tw", "Front Right TW", 3.25f, 30.0f, false, true),
                       channel ("sub_l", "Sub L", 2.016f, 12.04f, false, false) };

        auto& x = d.distortion;
        x.valid = true;
        x.channelName = "Out 1";
        x.freqs = { 100.0f, 1000.0f };
        x.thdPct = { 1.0f, 2.0f };
        x.rubBuzzPct = { 0.1f, 0.2f };
        x.worstThdPct = 12.0f;
        x.worstThdHz = 19999.9f;
        x.worstRubPct = 0.25f;
        x.worstRubHz = 20.0f;
        x.noiseFloorPct = 0.0125f;

        auto& a = d.acoustics;
        a.valid = true;
        a.edtMs = 85.5f;
        a.t20Ms = 120.0f;
        a.t30Ms = 130.25f;
        a.c50Db = 12.5f;
        a.c80Db = 18.0f;
        a.sti = 0.62f;
        a.bandCentres = { 63, 125, 250, 500, 1000, 1500, 2000, 4000, 8000, 16000, 20000, 25000 };
        a.bandT20Ms = { 210, 150, 0, 110, 100, 96, 90 };
        return d;
    }

    // Forty channels, both result blocks and notes of 120 numbered lines (more than a page).
    inline Session::Data bigJob()
    {
        auto d = smallJob();
        d.channels.clear();
        for (int i = 0; i < 40; ++i)
            d.channels.push_back (channel ("ch" + juce::String (i), "Channel " + juce::String (i + 1).paddedLeft ('0', 2),
                                           0.25f * (float) i, 40.0f, i % 2 == 0, true));
        juce::StringArray lines;
        for (int i = 1; i <= 120; ++i)
            lines.add (u8 ("메모 줄 ") + juce::String (i).paddedLeft ('0', 3) + u8 (": 조정 내용 기록"));
        d.notes = lines.joinIntoString ("\n");
        return d;
    }
}
