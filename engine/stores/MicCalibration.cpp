#include "engine/stores/MicCalibration.h"

#include "engine/io/DecimalText.h"
#include "engine/stores/ReferenceLevels.h"
#include "engine/io/TextFromBytes.h"

#include <algorithm>
#include <cmath>

namespace
{
    juce::String messageNotFound()
    {
        return juce::String::fromUTF8 ("파일을 찾을 수 없습니다.");
    }

    juce::String messageTooLarge()
    {
        return juce::String::fromUTF8 ("보정 파일이 너무 큽니다. 마이크 보정 파일이 맞는지 확인하세요.");
    }

    juce::String messageNoData()
    {
        return juce::String::fromUTF8 ("보정 데이터를 읽지 못했습니다. '주파수  dB' 두 열로 된 마이크 보정 파일인지 확인하세요.");
    }

    juce::String messageDecimalComma()
    {
        return juce::String::fromUTF8 ("보정 파일의 숫자를 읽지 못했습니다: 소수점 쉼표(20,5)는 열이 세미콜론이나 탭으로 나뉜 파일에서만 읽을 수 있습니다.");
    }

    bool isDigit (juce::juce_wchar c) { return c >= '0' && c <= '9'; }

    // True when a comma stands between two digits ("20,5").
    bool hasCommaBetweenDigits (const juce::String& text)
    {
        for (int i = 1; i + 1 < text.length(); ++i)
            if (text[i] == ',' && isDigit (text[i - 1]) && isDigit (text[i + 1]))
                return true;
        return false;
    }

    // A comma between digits becomes a decimal point.
    juce::String withDecimalPoints (const juce::String& text)
    {
        if (! hasCommaBetweenDigits (text))
            return text;

        juce::String out;
        for (int i = 0; i < text.length(); ++i)
        {
            const bool decimalComma = text[i] == ',' && i > 0 && i + 1 < text.length()
                                      && isDigit (text[i - 1]) && isDigit (text[i + 1]);
            out << juce::String::charToString (decimalComma ? (juce::juce_wchar) '.' : text[i]);
        }
        return out;
    }

    bool isHeaderLine (const juce::String& line)
    {
        const auto first = line[0];
        return first == '*' || first == '#' || first == '"' || line.startsWithIgnoreCase ("sens");
    }

    // Control characters never appear in a text file; tab, line and page breaks and the
    // old end-of-file mark do.
    bool isBinaryCharacter (juce::juce_wchar c)
    {
        return c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f' && c != 0x1a;
    }

    // A token that spells "not a number" (nan, -nan, NaN(ind), ...), as number writers print it.
    bool spellsNotANumber (const juce::String& token)
    {
        const auto t = token.trimCharactersAtStart ("+-");
        return t.startsWithIgnoreCase ("nan") && ! juce::CharacterFunctions::isLetter (t[3]);
    }
}

MicCalibration& MicCalibration::getInstance()
{
    static MicCalibration instance;
    return instance;
}

MicCalibration::ParsedFile MicCalibration::parse (const juce::String& text)
{
    ParsedFile result;
    std::vector<std::pair<float, float>> points; // frequency, deviation

    for (auto c = text.getCharPointer(); ! c.isEmpty(); ++c)
    {
        if (isBinaryCharacter (*c))
        {
            result.malformed = true;
            return result;
        }
    }

    juce::StringArray lines;
    lines.addTokens (text, "\r\n", {});

    for (const auto& rawLine : lines)
    {
        const auto line = rawLine.trim();
        if (line.isEmpty())
            continue;

        if (isHeaderLine (line))
        {
            const int at = line.indexOfIgnoreCase ("Sens Factor");
            if (at >= 0)
            {
                auto value = line.substring (at).fromFirstOccurrenceOf ("=", false, false).trim();
                const int dB = value.indexOfIgnoreCase ("dB");
                if (dB >= 0)
                    value = value.substring (0, dB);
                value = withDecimalPoints (value.trim());
                result.sensitivity = (float) readLeadingDecimal (value);
                result.sensitivityPresent = true;
            }
            continue;
        }

        juce::StringArray tokens;

        if (line.containsAnyOf (";\t"))
        {
            // Semicolon- or tab-separated columns: a comma is a decimal comma.
            tokens.addTokens (line, " \t;", {});
            for (auto& t : tokens)
                t = withDecimalPoints (t);
        }
        else
        {
            juce::StringArray words;
            words.addTokens (line, " ", {});
            words.removeEmptyStrings();

            // "20,5 -0,5": decimal commas or a comma list cannot be told apart.
            if (words.size() >= 2)
                for (const auto& w : words)
                    if (hasCommaBetweenDigits (w))
                        result.unclearDecimalComma = true;

            tokens.addTokens (line, " ,", {});
        }

        tokens.removeEmptyStrings();
        if (tokens.size() < 2)
            continue;

        const auto frequency = (float) readLeadingDecimal (tokens[0]);
        const auto deviation = (float) readLeadingDecimal (tokens[1]);

        if (spellsNotANumber (tokens[0]) || (std::isfinite (frequency) && frequency < 0.0f))
            result.malformed = true;

        if (frequency > 0.0f && frequency < 200000.0f && std::abs (deviation) <= 60.0f)
            points.emplace_back (frequency, deviation);
    }

    std::stable_sort (points.begin(), points.end(),
                      [] (const auto& a, const auto& b) { return a.first < b.first; });

    for (size_t i = 1; i < points.size(); ++i)
        if (points[i].first == points[i - 1].first)
            result.malformed = true;

    for (const auto& point : points)
    {
        result.frequencies.push_back (point.first);
        result.corrections.push_back (-point.second);
    }
    return result;
}

juce::String MicCalibration::describe (const std::vector<float>& freqs)
{
    if (freqs.empty())
        return {};

    const float low = freqs.front();
    const float high = freqs.back();

    juce::String text;
    text << juce::roundToInt (low) << "Hz ~ ";
    if (high >= 1000.0f)
        text << juce::String (high / 1000.0f, 1) << "kHz";
    else
        text << juce::roundToInt (high) << "Hz";
    text << juce::String::fromUTF8 ("  ·  ") << (int) freqs.size() << juce::String::fromUTF8 ("점");
    return text;
}

bool MicCalibration::load (const juce::File& file, juce::String& error)
{
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
    {
        error = messageNotFound();
        return false;
    }

    if (file.getSize() > maxFileBytes)
    {
        error = messageTooLarge();
        return false;
    }

    // Read at most one byte past the limit, in case the file grew after the size check.
    juce::MemoryBlock data;
    {
        juce::FileInputStream in (file);
        if (! in.openedOk())
        {
            error = messageNoData();
            return false;
        }
        in.readIntoMemoryBlock (data, maxFileBytes + 1);
    }

    if ((juce::int64) data.getSize() > maxFileBytes)
    {
        error = messageTooLarge();
        return false;
    }

    const auto* bytes = static_cast<const juce::uint8*> (data.getData());
    const bool utf16 = data.getSize() >= 2
                       && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes)
                           || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes));

    // Any zero byte outside UTF-16 text means a binary file (a string would end there).
    const bool hasZeroByte = ! utf16 && std::find (bytes, bytes + data.getSize(), (juce::uint8) 0) != bytes + data.getSize();

    auto parsed = hasZeroByte ? ParsedFile { {}, {}, 0.0f, false, true, false }
                              : parse (textFromBytes (data.getData(), data.getSize()));

    if (parsed.unclearDecimalComma && ! parsed.malformed)
    {
        error = messageDecimalComma();
        return false;
    }

    if (parsed.malformed || (int) parsed.frequencies.size() < minPoints)
    {
        error = messageNoData();
        return false;
    }

    {
        const std::lock_guard<std::mutex> lock (mutex);
        frequencies = std::move (parsed.frequencies);
        corrections = std::move (parsed.corrections);
        path = file.getFullPathName();
        sensitivity = parsed.sensitivityPresent ? parsed.sensitivity : 0.0f;
        sensitivityPresent = parsed.sensitivityPresent;
        description = describe (frequencies);
    }

    ReferenceLevels::getInstance().setMicCalPath (file.getFullPathName());
    return true;
}

float MicCalibration::interpolate (const std::vector<float>& f, const std::vector<float>& c, float hz)
{
    if (f.size() < 2 || c.size() != f.size() || std::isnan (hz))
        return 0.0f;

    if (hz <= f.front())
        return c.front();
    if (hz >= f.back())
        return c.back();

    const auto k = (size_t) (std::lower_bound (f.begin(), f.end(), hz) - f.begin());
    if (f[k] <= f[k - 1])
        return c[k - 1];

    const double t = (std::log ((double) hz) - std::log ((double) f[k - 1]))
                     / (std::log ((double) f[k]) - std::log ((double) f[k - 1]));
    return (float) (c[k - 1] + t * (c[k] - c[k - 1]));
}

float MicCalibration::correctionAt (float hz) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return interpolate (frequencies, corrections, hz);
}

void MicCalibration::applyTo (std::vector<float>& spectrumDb, double sampleRate) const
{
    if (spectrumDb.size() < 2 || ! (sampleRate > 0.0))
        return;

    std::vector<float> f, c;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (frequencies.size() < 2)
            return;
        f = frequencies;
        c = corrections;
    }

    const double df = sampleRate * 0.5 / (double) std::max<size_t> (spectrumDb.size() - 1, 1);
    for (size_t i = 1; i < spectrumDb.size(); ++i)
        spectrumDb[i] += interpolate (f, c, (float) ((double) i * df));
    spectrumDb[0] = spectrumDb[1];
}

float MicCalibration::getSensitivity() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return sensitivity;
}

bool MicCalibration::hasSensitivity() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return sensitivityPresent;
}

juce::String MicCalibration::getDescription() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return description;
}

bool MicCalibration::isLoaded() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return frequencies.size() >= 2;
}

juce::String MicCalibration::getPath() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return path;
}

juce::String MicCalibration::getFileName() const
{
    const auto fullPath = getPath();
    if (fullPath.isEmpty())
        return {};

    const juce::File file (fullPath);
    return file.existsAsFile() ? file.getFileName() : juce::String();
}

void MicCalibration::clear()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        frequencies.clear();
        corrections.clear();
        path = {};
        description = {};
        sensitivityPresent = false;
        sensitivity = 0.0f;
    }
    ReferenceLevels::getInstance().setMicCalPath ({});
}

void MicCalibration::reloadFromSettings()
{
    auto& settings = ReferenceLevels::getInstance();
    const auto remembered = settings.getMicCalPath();
    if (remembered.isEmpty())
        return;

    juce::String error;
    if (! juce::File::isAbsolutePath (remembered) || ! load (juce::File (remembered), error))
        settings.setMicCalPath ({});
}
