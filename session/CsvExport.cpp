/*
 * Turns measured channels and an optional distortion sweep into comma-separated text and saves it.
 * toCsv has csvText build the whole text in memory, with csvTextCell quoting the channel names,
 * then converts the line ends and hands the bytes to the file replacement. The target is therefore
 * not touched until the text is complete.
 */
#include "session/CsvExport.h"

#include "session/DurableFile.h"
#include "session/ReportText.h"

#include <regex>

namespace
{
    // A decimal number as spreadsheets read one: a sign, digits with at most one point, and
    // an exponent.
    bool isPlainNumber (const juce::String& text)
    {
        // The whole text must match: "-3.5" and "+.5" pass, "-3.5 dB" does not.
        static const std::regex number (R"([-+]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][-+]?[0-9]+)?)");
        return std::regex_match (text.toStdString(), number);
    }
}

namespace Session
{
    juce::String csvText (const Data& d)
    {
        juce::MemoryOutputStream out;
        out << "\xef\xbb\xbf" << "채널,도달시간(ms),추가지연(ms),SNR(dB),극성,레벨(dB)\n";

        // Starts far below zero so that a list of negative delays still yields its own largest.
        float latest = -1.0e9f;
        for (const auto& c : d.channels)
            latest = juce::jmax (latest, c.delayMs);

        for (const auto& c : d.channels)
        {
            // The delay that brings this channel level with the latest one: with channels at 2.0
            // and 5.5 ms, the first gets 3.5 and the second 0.
            const double toAdd = juce::jmax (0.0, (double) latest - (double) c.delayMs);
            const char* polarity = ! c.polarityCertain ? "판정불가" : c.polarityPositive ? "정상" : "역상";
            out << csvTextCell (c.name) << "," << fixedText (c.delayMs, 2) << ","
                << fixedText (toAdd, 2) << "," << fixedText (c.snrDb, 1) << "," << polarity << "," << levelText (c) << "\n";
        }

        const auto& x = d.distortion;
        if (x.valid && ! x.freqs.empty())
        {
            // Each value as the screen showed it: a reading, or "<" and the limit it stays below.
            out << "\n" << "주파수(Hz),THD(%),RubBuzz(%)\n";
            for (size_t i = 0; i < x.freqs.size(); ++i)
                out << wholeText (x.freqs[i]) << "," << distortionValueText (x, i, false) << ","
                    << distortionValueText (x, i, true) << "\n";
        }

        return out.toUTF8();
    }

    juce::String csvTextCell (const juce::String& text)
    {
        const auto first = text[0];
        // The apostrophe goes inside the quotes: =A"1 becomes "'=A""1". An empty text has a null
        // first character, so it becomes an empty quoted cell.
        const bool formula = (first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' || first == '\r')
                             && text != "-" && ! isPlainNumber (text);
        return "\"" + juce::String (formula ? "'" : "") + text.replace ("\"", "\"\"") + "\"";
    }

    bool toCsv (const Data& data, const juce::File& target, juce::String& error, const std::function<bool()>& stillWanted)
    {
        // The byte-order mark is part of the text already.
        int failure = 0;
        switch (replaceFileIfStillWanted (target, crlfBytes (csvText (data), false), stillWanted, &failure))
        {
            case Replaced::yes:       return true;
            case Replaced::notWanted: error = notWantedText(); return false;
            case Replaced::failed:    break;
        }
        // The general message is only the fallback: a name that is too long or a full disk gets
        // its own text.
        error = writeFailureText (target, juce::String::fromUTF8 ("CSV를 저장할 수 없습니다."), failure);
        return false;
    }
}
