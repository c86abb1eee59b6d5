/*
 * Turns the numbers of a job record into the strings its reports print. The reference functions
 * build on each other: channelReferences tells what each channel was measured with, itemValues
 * gathers the distinct texts of one item over the channels, and sameInEveryChannel, referenceTexts
 * and referenceSpread decide from that set whether the item is shared, partly unknown or
 * different. No state is kept between calls, so their order is free.
 */
#include "session/ReportText.h"

#include "engine/analysis/DistortionSummary.h"
#include "engine/analysis/SweepResults.h"
#include "engine/tuning/PassBand.h"
#include "engine/analysis/TimeAlignment.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace Session
{
    juce::String fixedText (double value, int decimals)
    {
        if (! std::isfinite (value))
            return "-";

        // The largest double takes 309 digits in fixed notation, 311 characters with sign and
        // point, which leaves room for 89 decimals. A text that does not fit makes to_chars report
        // an error and gives "-".
        char buffer[400];
        const auto r = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, decimals);
        return r.ec == std::errc() ? juce::String (std::string (buffer, r.ptr)) : juce::String ("-");
    }

    juce::String wholeText (double value)
    {
        if (! std::isfinite (value))
            return "-";
        // Truncated first, because zero decimals alone would round: 1999.7 gives 1999, not 2000.
        return fixedText (std::trunc (value), 0);
    }

    RoomTexts roomTexts (const AcousticsResult& a)
    {
        const auto figure = [] (bool shown, double value, int decimals, const char* unit)
        {
            return shown ? fixedText (value, decimals) + unit : juce::String ("--");
        };
        // A time of 0 or less counts as no figure; 420 ms gives "0.42 s". The unit is a parameter
        // because the band values go without one.
        const auto seconds = [&] (float ms, const char* unit) { return figure (ms > 0.0f, ms / 1000.0, 2, unit); };

        RoomTexts t;
        t.edt = seconds (a.edtMs, " s");
        t.t20 = seconds (a.t20Ms, " s");
        t.t30 = seconds (a.t30Ms, " s");
        // A ratio of 0 dB is a real result, so a flag decides here, where the times and the speech
        // index are judged by their own value.
        t.c50 = figure (a.ratiosShown, a.c50Db, 1, " dB");
        t.c80 = figure (a.ratiosShown, a.c80Db, 1, " dB");
        t.sti = figure (a.sti > 0.0f, a.sti, 2, "");
        // A band without a decay time still adds its "--", so that each text keeps the index of
        // its value in bandT20Ms.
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
        // Starts far below real arrivals so that negative delays can still win; fmax passes over a
        // delay that is NaN.
        float latest = -1.0e9f;
        for (const auto& c : data.channels)
            latest = std::fmax (latest, c.delayMs);
        return latest;
    }

    juce::String delayToAddText (float latestMs, float delayMs)
    {
        const double toAdd = (double) latestMs - (double) delayMs;
        // 0.005 is half of the last printed digit: a gap of 0.004 ms would read "+0.00 ms", so it
        // counts as the reference. Arrivals at 3.95 and 5.20 ms give the earlier channel "+1.25
        // ms".
        return toAdd > 0.005 ? "+" + fixedText (toAdd, 2) + " ms" : juce::String::fromUTF8 ("기준 (0)");
    }

    bool passBandLevelOf (const Channel& channel, const std::vector<float>& magDb, float& levelDb)
    {
        return PassBand::recordedLevelOf (channel.levelDb, magDb, channel.sampleRate, { sweepBandLowHz, sweepBandHighHz }, levelDb);
    }

    std::optional<float> channelLevelDb (const Channel& channel)
    {
        // A recorded level has priority even when it is not finite: that means no level, and the
        // curve is not consulted in its place.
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
        // A job without kept limits passes 0, so that its noise floor is not taken for a limit;
        // the floor is printed under its own name below.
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
        // A point past the end of the values, or of the limits below, counts as 0 instead of being
        // read out of bounds.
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

    juce::String referenceItemLabel (ReferenceItem item)
    {
        switch (item)
        {
            case ReferenceItem::outputRef:   return juce::String::fromUTF8 ("출력 기준");
            case ReferenceItem::targetSpl:   return juce::String::fromUTF8 ("목표 음압");
            case ReferenceItem::inputTarget: return juce::String::fromUTF8 ("입력 목표");
            case ReferenceItem::micCal:      return juce::String::fromUTF8 ("마이크 보정");
        }
        return {};
    }

    juce::String referenceItemText (const std::optional<Reference>& reference, ReferenceItem item, bool withFile)
    {
        if (! reference.has_value())
            return juce::String::fromUTF8 ("모름");
        const auto& r = *reference;
        switch (item)
        {
            case ReferenceItem::outputRef:   return fixedText (r.outputRefDBFS, 1) + " dBFS";
            case ReferenceItem::targetSpl:   return fixedText (r.targetSPL, 1) + " dB SPL";
            case ReferenceItem::inputTarget: return fixedText (r.inputTargetDBFS, 1) + " dBFS";
            case ReferenceItem::micCal:
            {
                auto t = r.micCalibrated ? fixedText (r.micCalOffset, 1) + juce::String::fromUTF8 (" dB 오프셋")
                                         : juce::String::fromUTF8 ("없음");
                // The name depends on withFile and on a name being there, not on micCalibrated: an
                // uncalibrated reference that names a file differs in this text from one that
                // names none.
                if (withFile && r.micCalFile.isNotEmpty())
                    t << " (" << r.micCalFile << ")";
                return t;
            }
        }
        return {};
    }

    std::vector<std::optional<Reference>> channelReferences (const Data& d)
    {
        std::vector<std::optional<Reference>> each;
        each.reserve (d.channels.size());
        // In a record that is not mixed, a channel's own reference is ignored even when it has
        // one; the Reference part of the record is copied for each channel instead.
        for (const auto& c : d.channels)
            each.push_back (! d.referenceMixed ? std::optional<Reference> (d) : c.reference);
        return each;
    }

    namespace
    {
        // The item's distinct texts over the channels, in the order they first appear, and
        // whether some channel's is not known.
        struct ItemValues
        {
            juce::StringArray known;
            bool unknown = false;
        };

        // Values are compared as printed, not as numbers: -20.04 and -19.96 both read "-20.0 dBFS"
        // and count as one. The calibration is compared with its file name, so equal offsets from
        // two files count as two.
        ItemValues itemValues (const Data& d, ReferenceItem item)
        {
            ItemValues v;
            for (const auto& r : channelReferences (d))
            {
                if (r.has_value())
                    v.known.addIfNotAlreadyThere (referenceItemText (r, item, true));
                else
                    v.unknown = true;
            }
            return v;
        }

        // A mixed record without channels has no channel to ask, so the callers treat it as not
        // mixed and use the record's own reference.
        bool mixedWithChannels (const Data& d) { return d.referenceMixed && ! d.channels.empty(); }
    }

    bool sameInEveryChannel (const Data& d, ReferenceItem item)
    {
        if (! mixedWithChannels (d))
            return true;
        const auto v = itemValues (d, item);
        return v.known.size() == 1 && ! v.unknown;
    }

    ReferenceTexts referenceTexts (const Data& d)
    {
        if (! mixedWithChannels (d))
            return { referenceItemText (d, ReferenceItem::outputRef, false), referenceItemText (d, ReferenceItem::targetSpl, false),
                     referenceItemText (d, ReferenceItem::inputTarget, false), referenceItemText (d, ReferenceItem::micCal, false),
                     d.micCalFile };

        const auto each = channelReferences (d);
        // Makes one cell from the item's set over the channels: target levels of 85, unknown and
        // 85 give "85.0 dB SPL (일부 채널 모름)".
        const auto cell = [&] (ReferenceItem item)
        {
            const auto v = itemValues (d, item);
            if (v.known.isEmpty())
                return juce::String::fromUTF8 ("모름");
            if (v.known.size() > 1)
                return juce::String::fromUTF8 ("채널마다 다름");
            // The one value, as the item shows it without the file (the file has its own cell).
            const auto first = std::find_if (each.begin(), each.end(), [] (const auto& r) { return r.has_value(); });
            // The first channel may be an unknown one, hence the search. It finds a reference,
            // since at least one known text exists here.
            auto t = referenceItemText (*first, item, false);
            if (v.unknown)
                t << juce::String::fromUTF8 (" (일부 채널 모름)");
            return t;
        };

        ReferenceTexts t { cell (ReferenceItem::outputRef), cell (ReferenceItem::targetSpl), cell (ReferenceItem::inputTarget),
                           cell (ReferenceItem::micCal), {} };
        // One known text and no unknown channel mean that the first channel has a reference, so it
        // can be dereferenced for its file.
        if (const auto v = itemValues (d, ReferenceItem::micCal); v.known.size() == 1 && ! v.unknown)
            t.micFile = each.front()->micCalFile;
        return t;
    }

    ReferenceSpread referenceSpread (const Data& d)
    {
        ReferenceSpread spread;
        if (! mixedWithChannels (d))
            return spread;

        for (const auto item : referenceItems)
        {
            const auto v = itemValues (d, item);
            // Named channel by channel only where two channels differ, or where the value
            // is known for some channels and not for others.
            if (v.known.size() > 1 || (v.known.size() == 1 && v.unknown))
            {
                spread.items.push_back (item);
                spread.labels.add (referenceItemLabel (item));
            }
        }
        if (spread.items.empty())
            return spread;

        const auto each = channelReferences (d);
        for (size_t i = 0; i < d.channels.size(); ++i)
        {
            juce::StringArray row { d.channels[i].name };
            for (const auto item : spread.items)
                row.add (referenceItemText (each[i], item, true));
            spread.rows.push_back (row);
        }
        return spread;
    }

    // values and names run in parallel, one entry per group. Channels A at -20, B at -18 and C at
    // -20 dBFS give "-20.0 dBFS: A, C · -18.0 dBFS: B"; channels without a known reference form a
    // group under "모름".
    juce::String referenceGroupsText (const Data& d, ReferenceItem item)
    {
        juce::StringArray values;
        std::vector<juce::StringArray> names;
        const auto each = channelReferences (d);
        for (size_t i = 0; i < d.channels.size(); ++i)
        {
            const auto value = referenceItemText (each[i], item, true);
            auto at = values.indexOf (value);
            if (at < 0)
            {
                values.add (value);
                names.emplace_back();
                at = values.size() - 1;
            }
            names[(size_t) at].add (d.channels[i].name);
        }

        juce::StringArray groups;
        for (int k = 0; k < values.size(); ++k)
            groups.add (values[k] + ": " + names[(size_t) k].joinIntoString (", "));
        return groups.joinIntoString (juce::String::fromUTF8 (" · "));
    }
}
