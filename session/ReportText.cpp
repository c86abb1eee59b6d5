#include "session/ReportText.h"

#include "engine/analysis/DistortionSummary.h"
#include "engine/analysis/PassBandLevel.h"
#include "engine/analysis/TimeAlignment.h"

#include <charconv>
#include <cmath>

namespace Session
{
    juce::String fixedText (double value, int decimals)
    {
        if (! std::isfinite (value))
            return "-";

        char buffer[400];
        const auto r = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, decimals);
        return r.ec == std::errc() ? juce::String (std::string (buffer, r.ptr)) : juce::String ("-");
    }

    juce::String wholeText (double value)
    {
        if (! std::isfinite (value))
            return "-";
        return fixedText (std::trunc (value), 0);
    }

    RoomTexts roomTexts (const AcousticsResult& a)
    {
        const auto figure = [] (bool shown, double value, int decimals, const char* unit)
        {
            return shown ? fixedText (value, decimals) + unit : juce::String ("--");
        };
        const auto seconds = [&] (float ms, const char* unit) { return figure (ms > 0.0f, ms / 1000.0, 2, unit); };

        RoomTexts t;
        t.edt = seconds (a.edtMs, " s");
        t.t20 = seconds (a.t20Ms, " s");
        t.t30 = seconds (a.t30Ms, " s");
        t.c50 = figure (a.ratiosShown, a.c50Db, 1, " dB");
        t.c80 = figure (a.ratiosShown, a.c80Db, 1, " dB");
        t.sti = figure (a.sti > 0.0f, a.sti, 2, "");
        for (const auto ms : a.bandT20Ms)
            t.bandT20.add (seconds (ms, ""));
        return t;
    }

    juce::String bandLabel (double centreHz)
    {
        return centreHz < 1000.0 ? wholeText (centreHz) : wholeText (centreHz / 1000.0) + "k";
    }

    float latestArrivalMs (const Data& data)
    {
        float latest = -1.0e9f;
        for (const auto& c : data.channels)
            latest = std::fmax (latest, c.delayMs);
        return latest;
    }

    juce::String delayToAddText (float latestMs, float delayMs)
    {
        const double toAdd = (double) latestMs - (double) delayMs;
        return toAdd > 0.005 ? "+" + fixedText (toAdd, 2) + " ms" : juce::String::fromUTF8 ("기준 (0)");
    }

    bool passBandLevelOf (const Channel& channel, const std::vector<float>& magDb, float& levelDb)
    {
        float passBand = 0.0f;
        if (! channel.levelDb.has_value() || ! std::isfinite (*channel.levelDb)
            || ! passBandLevelDb (magDb, channel.sampleRate, passBand))
            return false;
        levelDb = *channel.levelDb + passBand;
        return true;
    }

    std::optional<float> channelLevelDb (const Channel& channel)
    {
        if (channel.bandLevelDb.has_value())
            return std::isfinite (*channel.bandLevelDb) ? channel.bandLevelDb : std::nullopt;
        float level = 0.0f;
        if (passBandLevelOf (channel, channel.magDb, level))
            return level;
        return std::nullopt;
    }

    juce::String levelText (const Channel& channel)
    {
        const auto level = channelLevelDb (channel);
        return level.has_value() ? fixedText (*level, 1) : juce::String();
    }

    bool negativeArrival (const Channel& channel)
    {
        return (double) channel.delayMs < -arrivalToleranceMs;
    }

    juce::String negativeArrivalWarning (const Data& data)
    {
        for (const auto& c : data.channels)
            if (negativeArrival (c))
                return "Negative delays (red): no loopback calibration for the device they were measured on -- run Calibrate Loopback and measure again";
        return {};
    }

    DistortionTexts distortionTexts (const Distortion& d)
    {
        const float thdLimit = d.limitsKept ? d.noiseFloorPct : 0.0f;
        const float rubLimit = d.limitsKept ? d.rubBuzzFloorPct : 0.0f;
        DistortionTexts t;
        t.worstThd = distortionWorstText (distortionWorst (d.worstThdPct, d.worstThdHz, thdLimit));
        t.worstRubBuzz = distortionWorstText (distortionWorst (d.worstRubPct, d.worstRubHz, rubLimit));
        t.limit = d.limitsKept ? distortionLimitText (d.noiseFloorPct, 2).substring (1) + "%"
                               : fixedText (d.noiseFloorPct, 3) + juce::String::fromUTF8 ("% (노이즈 플로어)");
        return t;
    }

    juce::String distortionValueText (const Distortion& d, std::size_t point, bool rubBuzz)
    {
        const auto& values = rubBuzz ? d.rubBuzzPct : d.thdPct;
        const float value = point < values.size() ? values[point] : 0.0f;
        if (! d.limitsKept)
            return fixedText (value, 3);
        const auto& limits = rubBuzz ? d.rubBuzzLimitPct : d.thdLimitPct;
        return distortionPointText (value, point < limits.size() ? limits[point] : 0.0f, false, 3);
    }

    juce::String polarityText (const Channel& channel)
    {
        if (! channel.polarityCertain)
            return juce::String::fromUTF8 ("판정 불가");
        return juce::String::fromUTF8 (channel.polarityPositive ? "정상" : "역상");
    }

    ReferenceTexts referenceTexts (const Data& d)
    {
        if (d.referenceMixed)
        {
            const auto differs = juce::String::fromUTF8 ("채널마다 다름");
            return { differs, differs, differs, differs, {} };
        }
        return { fixedText (d.outputRefDBFS, 1) + " dBFS", fixedText (d.targetSPL, 1) + " dB SPL",
                 fixedText (d.inputTargetDBFS, 1) + " dBFS",
                 d.micCalibrated ? fixedText (d.micCalOffset, 1) + juce::String::fromUTF8 (" dB 오프셋") : juce::String::fromUTF8 ("없음"),
                 d.micCalFile };
    }
}
