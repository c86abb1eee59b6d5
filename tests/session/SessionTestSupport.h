#pragma once

#include "session/SessionData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

// Records and folders shared by the session tests.
namespace sessiontest
{
    inline juce::String u8 (const char* text) { return juce::String::fromUTF8 (text); }

    // A fresh folder of the test's own, removed with the object.
    struct ScratchFolder
    {
        ScratchFolder()
        {
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getNonexistentChildFile ("tolm-session-test", "", false);
            folder.createDirectory();
        }
        ~ScratchFolder() { folder.deleteRecursively(); }

        juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

        juce::File folder;
    };

    // n floats from bit patterns spread over the whole range, never NaN or infinity (the
    // same list as tests/data/session/make_session_golden.py makes).
    inline std::vector<float> patternFloats (size_t n)
    {
        std::vector<float> v (n);
        for (size_t i = 0; i < n; ++i)
        {
            auto bits = (std::uint32_t) ((std::uint64_t) i * 2654435761u + 0x3f800000u);
            if (((bits >> 23) & 0xffu) == 0xffu)
                bits ^= 0x40000000u;
            std::memcpy (&v[i], &bits, 4);
        }
        return v;
    }

    inline Session::Channel channel (const char* id, const juce::String& name, std::uint32_t colour, double sampleRate,
                                     float delayMs, float snrDb, bool positive, bool certain)
    {
        Session::Channel c;
        c.id = id;
        c.name = name;
        c.colour = colour;
        c.sampleRate = sampleRate;
        c.delayMs = delayMs;
        c.snrDb = snrDb;
        c.polarityPositive = positive;
        c.polarityCertain = certain;
        return c;
    }

    // The golden record, field for field the one of tests/data/session/make_session_golden.py:
    // three channels (Korean name, quotes and a comma in a name, colour 0 and opaque ones),
    // job texts with line breaks, quotes, a backslash, a tab and a control character, lists
    // of 1 and of 65,536 floats, number forms from 1e-40 to 1.2e6, a NaN, distortion and
    // acoustics blocks.
    inline Session::Data goldenRecord()
    {
        Session::Data d;
        d.title = u8 ("소나타 \"튜닝\" 1차");
        d.vehicle = "Hyundai Sonata <DN8> & amp";
        d.engineer = u8 ("김민수");
        d.notes = u8 ("첫 줄\n둘째 줄 \"따옴표\" 와 \\ 백슬래시\r\n탭\t끝 \x07");
        d.outputRefDBFS = -20.0f;
        d.targetSPL = 85.0f;
        d.inputTargetDBFS = -18.0f;
        d.micCalOffset = 3.25f;
        d.micCalibrated = true;
        d.micCalFile = u8 ("UMIK-1 보정.txt");
        d.app = "0.4.6";

        auto a = channel ("fl_tw", u8 ("앞 왼쪽 트위터"), 0, 48000.0, 1.5f, 42.25f, true, true);
        a.levelDb = -7.5f;
        a.ir = { 0.5f };
        a.magDb = patternFloats (65536);
        a.phaseDeg = { -179.5f, -0.0f, 1.0e7f };
        auto sub = channel ("sub_l", "Sub \"L\", low", 0xff30d158, 44100.5, 3.25f, 0.1f, false, false);
        sub.levelDb = 12.125f;
        d.channels = { a, sub,
                       channel ("ce_tw", "Center <TW>", 0xff0a84ff, 96000.0, 2.0f, 30.0f, false, true) };

        auto& x = d.distortion;
        x.valid = true;
        x.channelName = "Out 1 + 2";
        x.freqs = { 20.0f, 1000.0f, 19999.9f, 1234567.0f };
        x.thdPct = { 1.5f, 1.0e-6f, 12.0f, 1.0e-40f };
        x.rubBuzzPct = { 0.25f };
        x.worstThdPct = 12.0f;
        x.worstThdHz = 19999.9f;
        x.worstRubPct = 0.25f;
        x.worstRubHz = 20.0f;
        x.noiseFloorPct = 0.0125f;

        auto& r = d.acoustics;
        r.valid = true;
        r.edtMs = 85.5f;
        r.t20Ms = 120.0f;
        r.t30Ms = 130.25f;
        r.c50Db = 12.5f;
        r.c80Db = 18.0f;
        r.d50Pct = std::numeric_limits<float>::quiet_NaN();
        r.tsMs = -0.0f;
        r.sti = 0.8125f;
        r.bandCentres = { 125.0f, 250.0f, 500.0f, 1000.0f, 2000.0f, 4000.0f };
        r.bandT20Ms = { 150.0f, 140.5f, 0.0f, 110.0f, 100.0f };
        return d;
    }

    inline juce::MemoryBlock bytesOf (const juce::File& f)
    {
        juce::MemoryBlock m;
        f.loadFileAsData (m);
        return m;
    }

    inline juce::MemoryBlock goldenBytes (const char* name)
    {
        return bytesOf (juce::File (TOLM_TEST_DATA_DIR).getChildFile ("session").getChildFile (name));
    }

    inline std::string asText (const juce::MemoryBlock& m) { return std::string (static_cast<const char*> (m.getData()), m.getSize()); }

    // Bitwise equality of float lists (NaN-safe, tells -0 from 0).
    inline bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
    {
        return a.size() == b.size() && (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0);
    }
}
