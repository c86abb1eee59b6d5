#pragma once

#include "session/SessionData.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// Number texts and table cells shared by the reports (pages, HTML): a point as decimal
// mark whatever the locale.
namespace Session
{
    // Fixed notation with exactly `decimals` digits after the point, a leading minus sign
    // for negatives. A value that is not finite gives "-" (nothing a measurement can show).
    juce::String fixedText (double value, int decimals);

    // The value truncated towards zero to an integer ("whole Hz"); "-" when not finite.
    juce::String wholeText (double value);

    // A band's label: whole Hz below 1000, else whole kHz followed by "k" (1500 gives 1k).
    juce::String bandLabel (double centreHz);

    // The latest arrival time of the record's channels, in ms (-1e9 when it has none).
    float latestArrivalMs (const Data& data);

    // The delay a channel needs to meet the latest arrival: "+d ms" (2 decimals) when it
    // arrives more than 0.005 ms earlier, else "기준 (0)".
    juce::String delayToAddText (float latestMs, float delayMs);

    // A channel's level over its own pass band as recorded: levelDb (the response as
    // recorded against the sweep as played, microphone correction included) plus the
    // pass-band level of magDb (PassBand::levelOf), so that drivers of every kind, behind
    // whatever filters, compare by their gains; what the guided level steps compare. False
    // (nothing written) when levelDb is unknown or not finite or the curve has no level.
    bool passBandLevelOf (const Channel& channel, const std::vector<float>& magDb, float& levelDb);

    // The same from the record: its bandLevelDb when it holds one, else off its magDb;
    // empty when neither gives a level.
    std::optional<float> channelLevelDb (const Channel& channel);

    // A channel's level (channelLevelDb), 1 decimal, without a unit; empty when the record
    // does not know it.
    juce::String levelText (const Channel& channel);

    // A channel whose arrival lies before the output sounded by more than the analysis
    // allows: its delay was taken off a latency the driver reported wrongly, as only a
    // run without a loopback calibration can give (a calibrated run refuses it).
    bool negativeArrival (const Channel& channel);

    // The warning the reports print beside the arrival times when some channel's is
    // negative (the time-alignment screen's warning), or empty when none is.
    juce::String negativeArrivalWarning (const Data& data);

    // The items of a reference as the reports show them, in their order.
    enum class ReferenceItem { outputRef, targetSpl, inputTarget, micCal };
    constexpr ReferenceItem referenceItems[] { ReferenceItem::outputRef, ReferenceItem::targetSpl,
                                               ReferenceItem::inputTarget, ReferenceItem::micCal };

    // "출력 기준", "목표 음압", "입력 목표", "마이크 보정".
    juce::String referenceItemLabel (ReferenceItem item);

    // One item of a reference with its unit ("-20.0 dBFS", "85.0 dB SPL"; the calibration's
    // offset, "3.4 dB 오프셋", or "없음" when uncalibrated, followed with withFile by the
    // calibration file's name in parentheses when one is named); "모름" for none.
    juce::String referenceItemText (const std::optional<Reference>& reference, ReferenceItem item, bool withFile);

    // What each channel of a record was measured with, in channel order: the record's own
    // reference, unless the record is mixed; then each channel's own, none where not known.
    std::vector<std::optional<Reference>> channelReferences (const Data& data);

    // The item (the calibration with its file) reads the same in every channel, each known:
    // always so for a record that is not mixed or has no channels.
    bool sameInEveryChannel (const Data& data, ReferenceItem item);

    // The reference cells the reports show: each value with its unit, the calibration's
    // offset ("없음" when uncalibrated) and file name (empty when none). A mixed job (its
    // channels measured with different references) shows what is the same in every channel
    // as it is, and "채널마다 다름" only for an item two channels differ in (that item's
    // channels are named in referenceSpread); an item known for some channels only shows
    // their value followed by " (일부 채널 모름)", one known for none "모름". The file is
    // named only where the calibration is the same in every channel.
    struct ReferenceTexts
    {
        juce::String outputRef, targetSpl, inputTarget, micCal, micFile;
    };
    ReferenceTexts referenceTexts (const Data& data);

    // A mixed job's channel references where they are not the same in every channel: the
    // items that are not (in item order; empty when every item is), and per channel its
    // name and one text per such item (referenceItemText, the calibration with its file).
    struct ReferenceSpread
    {
        std::vector<ReferenceItem> items;
        juce::StringArray labels;                 // referenceItemLabel of each item
        std::vector<juce::StringArray> rows;      // per channel: name, then the items' texts
    };
    ReferenceSpread referenceSpread (const Data& data);

    // One item over the channels, grouped by value in the order values first appear:
    // "-20.0 dBFS: FL TW, FR TW · -18.0 dBFS: Sub L".
    juce::String referenceGroupsText (const Data& data, ReferenceItem item);

    // The room-acoustics figures as the reports print them, with their units ("0.42 s",
    // "12.5 dB", "0.81"; a band's T20 in s without the unit): "--" for a figure the screen
    // showed as "--" (a decay time or speech index of 0, ratios not shown), never a 0 that
    // reads as measured. bandT20 has one text per value of the record's bandT20Ms.
    struct RoomTexts
    {
        juce::String edt, t20, t30, c50, c80, sti;
        juce::StringArray bandT20;
    };
    RoomTexts roomTexts (const AcousticsResult& a);

    // The distortion block as the reports print it, as the distortion screen showed it:
    // the worst THD and rub & buzz with their frequency only where they stood above the
    // sweep's limit, else "< limit%" (distortionWorstText); the limit ("7.71%", rounded up
    // as the screen writes it; for a job saved before limits were kept, the noise floor it
    // held, 3 decimals, named so). A value per frequency as the CSV writes it (3 decimals):
    // a reading, "<" and its limit, or "-" where nothing was measured; a job without
    // limits gives its values as readings, 0.000 where it holds none.
    struct DistortionTexts
    {
        juce::String worstThd, worstRubBuzz, limit;
    };
    DistortionTexts distortionTexts (const Distortion& d);
    juce::String distortionValueText (const Distortion& d, std::size_t point, bool rubBuzz);

    // "정상", "역상", or "판정 불가" when the polarity could not be judged (whatever the
    // positive flag says).
    juce::String polarityText (const Channel& channel);
}
