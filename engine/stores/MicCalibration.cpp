#include "engine/stores/MicCalibration.h"

#include "engine/io/DecimalText.h"
#include "engine/io/RegularFile.h"
#include "engine/stores/ReferenceLevels.h"
#include "engine/io/TextFromBytes.h"
#include "engine/io/VisibleText.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

namespace
{
    juce::String messageNotFound()
    {
        return juce::String::fromUTF8 ("파일을 찾을 수 없습니다.");
    }

    juce::String messageFolder()
    {
        return juce::String::fromUTF8 ("파일이 아니라 폴더입니다. 폴더 안의 마이크 보정 파일을 고르세요.");
    }

    juce::String messageOddUtf16 (juce::int64 bytes)
    {
        return juce::String::fromUTF8 ("보정 파일을 읽지 못했습니다: UTF-16 파일인데 바이트 수(") + juce::String (bytes)
               + juce::String::fromUTF8 (")가 홀수여서 끝의 1바이트가 글자를 이루지 못합니다. 파일이 잘리거나 손상되지 않았는지 확인하세요.");
    }

    juce::String messageNotAFile()
    {
        return juce::String::fromUTF8 ("일반 파일이 아니어서 열 수 없습니다.");
    }

    juce::String messageUnreadable()
    {
        return juce::String::fromUTF8 ("파일을 읽을 수 없습니다. 읽기 권한을 확인하세요.");
    }

    juce::String messageTooLarge()
    {
        return juce::String::fromUTF8 ("보정 파일이 너무 큽니다. 마이크 보정 파일이 맞는지 확인하세요.");
    }

    juce::String messageNoData()
    {
        return juce::String::fromUTF8 ("보정 데이터를 읽지 못했습니다. '주파수  dB' 두 열로 된 마이크 보정 파일인지 확인하세요.");
    }

    juce::String messageTooFewPoints (int points)
    {
        return juce::String::fromUTF8 ("보정 데이터를 읽지 못했습니다: 읽은 점이 ") + juce::String (points)
               + juce::String::fromUTF8 ("개뿐입니다 (") + juce::String (MicCalibration::minPoints)
               + juce::String::fromUTF8 ("개 이상 필요). '주파수  dB' 두 열로 된 마이크 보정 파일인지 확인하세요.");
    }

    juce::String controlCharacterReason (unsigned char c)
    {
        return juce::String::fromUTF8 ("제어 문자(0x") + juce::String::toHexString ((int) c).toUpperCase().paddedLeft ('0', 2)
               + juce::String::fromUTF8 (")가 있습니다. 텍스트로 된 마이크 보정 파일인지 확인하세요.");
    }

    // The line (from 1) of the byte at index, lines ending at "\r\n", "\n" or "\r".
    int lineOfByte (const juce::uint8* bytes, size_t index)
    {
        int line = 1;
        for (size_t i = 0; i < index; ++i)
            if (bytes[i] == '\n' || (bytes[i] == '\r' && ! (i + 1 < index && bytes[i + 1] == '\n')))
                ++line;
        return line;
    }

    juce::String messageDecimalComma()
    {
        return juce::String::fromUTF8 ("보정 파일의 숫자를 읽지 못했습니다: 소수점 쉼표(20,5)는 열이 세미콜론이나 탭으로 나뉜 파일에서만 읽을 수 있습니다.");
    }

    juce::String messageLineTooLong (int line)
    {
        return juce::String::fromUTF8 ("보정 파일의 한 줄이 너무 깁니다 (") + juce::String (line)
               + juce::String::fromUTF8 ("번째 줄, ") + juce::String (MicCalibration::maxLineBytes)
               + juce::String::fromUTF8 ("바이트 초과). 마이크 보정 파일이 맞는지 확인하세요.");
    }

    juce::String messageSensitivity()
    {
        return juce::String::fromUTF8 ("보정 파일의 감도(Sens Factor) 값을 읽지 못했습니다: 숫자가 너무 큽니다.");
    }

    juce::String messageSensitivityNotANumber (const juce::String& value)
    {
        return juce::String::fromUTF8 ("보정 파일의 감도(Sens Factor) 값을 읽지 못했습니다: '") + value
               + juce::String::fromUTF8 ("'는 숫자가 아닙니다.");
    }

    juce::String messageDeviation (int line, const juce::String& value)
    {
        return juce::String::fromUTF8 ("보정 파일 ") + juce::String (line)
               + juce::String::fromUTF8 ("번째 줄의 편차 값 '") + value
               + juce::String::fromUTF8 ("'는 숫자가 아닙니다. 값이 빠진 줄을 고치거나 지운 뒤 다시 불러오세요.");
    }

    juce::String messageLine (int line, const juce::String& reason)
    {
        return juce::String::fromUTF8 ("보정 파일 ") + juce::String (line) + juce::String::fromUTF8 ("번째 줄을 읽지 못했습니다: ")
               + reason;
    }

    // The parse works on the UTF-8 bytes of the text, each step linear in the length of a
    // line (a file of one long token must not take longer than one of many short lines).
    using Text = std::string_view;

    bool isDigit (char c) { return c >= '0' && c <= '9'; }
    bool isSpace (char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    bool isAsciiLetter (char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    char lower (char c) { return (c >= 'A' && c <= 'Z') ? (char) (c - 'A' + 'a') : c; }

    Text trimmed (Text t)
    {
        while (! t.empty() && isSpace (t.front())) t.remove_prefix (1);
        while (! t.empty() && isSpace (t.back())) t.remove_suffix (1);
        return t;
    }

    bool startsWithIgnoreCase (Text t, Text prefix)
    {
        if (t.size() < prefix.size())
            return false;
        for (size_t i = 0; i < prefix.size(); ++i)
            if (lower (t[i]) != lower (prefix[i]))
                return false;
        return true;
    }

    // Where needle (ASCII, lower case) first stands in t, case ignored; npos when nowhere.
    size_t findIgnoreCase (Text t, Text needle)
    {
        if (needle.empty() || t.size() < needle.size())
            return needle.empty() ? 0 : Text::npos;
        for (size_t i = 0; i + needle.size() <= t.size(); ++i)
            if (lower (t[i]) == needle[0] && startsWithIgnoreCase (t.substr (i), needle))
                return i;
        return Text::npos;
    }

    // True when a comma stands between two digits ("20,5").
    bool hasCommaBetweenDigits (Text t)
    {
        for (size_t i = 1; i + 1 < t.size(); ++i)
            if (t[i] == ',' && isDigit (t[i - 1]) && isDigit (t[i + 1]))
                return true;
        return false;
    }

    // The number of t, where a comma between digits is a decimal point; whole as with
    // readLeadingDecimal.
    double readWithDecimalCommas (Text t, bool* whole = nullptr)
    {
        if (! hasCommaBetweenDigits (t))
            return readLeadingDecimal (t, whole);

        std::string copy (t);
        for (size_t i = 1; i + 1 < copy.size(); ++i)
            if (copy[i] == ',' && isDigit (copy[i - 1]) && isDigit (copy[i + 1]))
                copy[i] = '.';
        return readLeadingDecimal (Text (copy), whole);
    }

    // A column's number: the whole token, or a number followed by "dB" (any case). None
    // for anything else ("nan", "inf", "n/a", "-", "1.5x").
    std::optional<double> readColumn (Text token, bool decimalCommas)
    {
        if (token.size() > 2 && startsWithIgnoreCase (token.substr (token.size() - 2), "db"))
            token.remove_suffix (2);
        bool whole = false;
        const double value = decimalCommas ? readWithDecimalCommas (token, &whole) : readLeadingDecimal (token, &whole);
        if (! whole)
            return std::nullopt;
        return value;
    }

    // Splits t at any of the separators; empty pieces are left out.
    template <typename Use>
    void forEachToken (Text t, Text separators, Use&& use)
    {
        size_t start = 0;
        for (size_t i = 0; i <= t.size(); ++i)
        {
            if (i == t.size() || separators.find (t[i]) != Text::npos)
            {
                if (i > start)
                    use (t.substr (start, i - start));
                start = i + 1;
            }
        }
    }

    // How many '.' or ',' stand between two digits ("1.000,5": two, thousands and decimals).
    int separatorsBetweenDigits (Text t)
    {
        int n = 0;
        for (size_t i = 1; i + 1 < t.size(); ++i)
            if ((t[i] == ',' || t[i] == '.') && isDigit (t[i - 1]) && isDigit (t[i + 1]))
                ++n;
        return n;
    }

    // Whether a token starts as a number does ("20", "-3", "+.5"): a token that does not is
    // a word, and a line whose frequency is a word is a heading or a comment.
    bool startsAsNumber (Text t)
    {
        if (! t.empty() && (t.front() == '-' || t.front() == '+'))
            t.remove_prefix (1);
        if (! t.empty() && t.front() == '.')
            t.remove_prefix (1);
        return ! t.empty() && isDigit (t.front());
    }

    bool allDigits (Text t)
    {
        return ! t.empty() && std::all_of (t.begin(), t.end(), isDigit);
    }

    // A mark that groups thousands and that no separator of columns is ("2'000", "2\u2019000",
    // "2_000", "2\u00a0000", "2\u202f000"), between two digits; the empty view when none.
    Text thousandsMarkIn (Text t)
    {
        static constexpr Text marks[] = { "'", "_", "\xe2\x80\x99", "\xc2\xa0", "\xe2\x80\xaf", "\xe2\x80\x89" };
        for (size_t i = 1; i < t.size(); ++i)
            if (isDigit (t[i - 1]))
                for (const auto mark : marks)
                    if (t.substr (i, mark.size()) == mark && i + mark.size() < t.size() && isDigit (t[i + mark.size()]))
                        return mark;
        return {};
    }

    // A fullwidth digit (U+FF10 .. U+FF19) at i of UTF-8 text.
    bool isFullwidthDigitAt (Text t, size_t i)
    {
        return i + 2 < t.size() && t[i] == '\xef' && t[i + 1] == '\xbc' && (unsigned char) t[i + 2] >= 0x90
               && (unsigned char) t[i + 2] <= 0x99;
    }

    bool holdsFullwidthDigit (Text t)
    {
        for (size_t i = 0; i + 2 < t.size(); ++i)
            if (isFullwidthDigitAt (t, i))
                return true;
        return false;
    }

    // Whether a line's first column starts as a number, in ASCII or fullwidth digits: the
    // first such line is the first data line.
    bool startsAsData (Text firstColumn)
    {
        return startsAsNumber (firstColumn) || isFullwidthDigitAt (firstColumn, 0);
    }

    // A space other than the ASCII ones at i of UTF-8 text (no-break, en to hair, narrow
    // no-break, medium mathematical, ideographic, zero-width no-break): its UTF-8 length
    // and code point; 0 for none.
    std::pair<size_t, int> otherSpaceAt (Text t, size_t i)
    {
        const auto b = [&t] (size_t k) { return k < t.size() ? (unsigned char) t[k] : 0u; };
        if (b (i) == 0xc2 && b (i + 1) == 0xa0)
            return { 2, 0xa0 };
        if (b (i) == 0xe1 && b (i + 1) == 0x9a && b (i + 2) == 0x80)
            return { 3, 0x1680 };
        if (b (i) == 0xe2 && b (i + 1) == 0x80 && (b (i + 2) <= 0x8b || b (i + 2) == 0xaf))
            return { 3, 0x2000 + (int) (b (i + 2) - 0x80) };
        if (b (i) == 0xe2 && b (i + 1) == 0x81 && b (i + 2) == 0x9f)
            return { 3, 0x205f };
        if (b (i) == 0xe3 && b (i + 1) == 0x80 && b (i + 2) == 0x80)
            return { 3, 0x3000 };
        if (b (i) == 0xef && b (i + 1) == 0xbb && b (i + 2) == 0xbf)
            return { 3, 0xfeff };
        return { 0, 0 };
    }

    // The code point of the first space other than the ASCII ones that does not group the
    // thousands of a number ("2\u00a0000": one to three digits, the space, three digits);
    // 0 when there is none. Columns apart by such a space cannot be told from one number.
    int columnSpaceIn (Text line)
    {
        for (size_t i = 0; i < line.size(); ++i)
        {
            const auto [length, codePoint] = otherSpaceAt (line, i);
            if (length == 0)
                continue;
            size_t before = 0;
            while (before < i && isDigit (line[i - 1 - before]))
                ++before;
            size_t after = 0;
            while (i + length + after < line.size() && isDigit (line[i + length + after]))
                ++after;
            const bool groupsThousands = before >= 1 && before <= 3 && after == 3 && ! thousandsMarkIn (line.substr (i - before)).empty();
            if (! groupsThousands)
                return codePoint;
            i += length - 1;
        }
        return 0;
    }

    // "1,000", "12,500" with a decimal comma: 1 Hz or 1000 Hz. One to three digits (not a
    // lone 0), a comma and exactly three digits, with nothing else but a sign.
    bool commaMayGroupThousands (Text t)
    {
        if (! t.empty() && (t.front() == '-' || t.front() == '+'))
            t.remove_prefix (1);
        const auto comma = t.find (',');
        if (comma == Text::npos || comma == 0 || comma > 3 || t.size() != comma + 4)
            return false;
        const auto whole = t.substr (0, comma), part = t.substr (comma + 1);
        return allDigits (whole) && allDigits (part) && whole.front() != '0';
    }

    // The decimal mark a number uses, when it holds one between digits: '.', ',', or 0.
    char decimalMarkOf (Text t)
    {
        for (size_t i = 1; i + 1 < t.size(); ++i)
            if ((t[i] == ',' || t[i] == '.') && isDigit (t[i - 1]) && isDigit (t[i + 1]))
                return t[i];
        return 0;
    }

    // Where a line that names its columns puts the frequency and the level ("Freq Phase dB":
    // 0 and 2). Units in brackets belong to the name before them; quotes, '*' and '#' are
    // no part of a name. None for a line that holds anything but column names (a number, a
    // comment's words) or names no frequency; a level of -1 when it names a frequency but no
    // level.
    struct Columns
    {
        int frequency = 0, level = 1;
    };

    std::optional<Columns> namedColumns (Text line)
    {
        std::vector<std::string> names;
        bool number = false;
        forEachToken (line, " \t,;", [&] (Text t)
        {
            std::string w;
            for (char c : t)
                if (c != '*' && c != '#' && c != '"' && c != '\'')
                    w += lower (c);
            if (w.empty() || w.front() == '(' || w.front() == '[')
                return;
            const size_t digitAt = (w.front() == '-' || w.front() == '+' || w.front() == '.') ? 1 : 0;
            number = number || (digitAt < w.size() && isDigit (w[digitAt]));
            names.push_back (std::move (w));
        });
        if (number || names.size() < 2)
            return std::nullopt;

        Columns c { -1, -1 };
        for (int i = 0; i < (int) names.size(); ++i)
        {
            const auto& w = names[(size_t) i];
            const auto starts = [&w] (const char* prefix) { return w.rfind (prefix, 0) == 0; };
            const bool frequency = starts ("freq") || w == "hz" || w == "f";
            const bool phase = starts ("phase") || starts ("deg");
            const bool level = ! phase
                               && (starts ("db") || starts ("spl") || starts ("dev") || starts ("mag") || starts ("gain")
                                   || starts ("level") || starts ("resp") || starts ("ampl") || starts ("cal") || starts ("corr"));
            if (! (frequency || phase || level))
                return std::nullopt;
            if (frequency && c.frequency < 0)
                c.frequency = i;
            else if (level && c.level < 0)
                c.level = i;
        }
        if (c.frequency < 0)
            return std::nullopt;
        return c;
    }

    // The decimal mark the file's numbers use, as its first line with one shows it.
    struct DecimalMark
    {
        char mark = 0;
        int line = 0;
    };

    // Text of the file as a message quotes it: control characters and other characters
    // that draw nothing shown by their code ("1000<U+000B>0.5").
    juce::String textOf (Text t)
    {
        return visibleText (t);
    }

    juce::String quoted (Text t)
    {
        return "'" + textOf (t) + "'";
    }

    // Why the numbers of a data line cannot be read as they stand, or empty: a number with
    // thousands separators, or one whose mark could group thousands as well as stand for
    // the decimal point. tokens are views into line; the frequency stands at tokens[at].
    juce::String unreadableNumbers (const std::vector<Text>& tokens, size_t at, Text deviation, int lineNumber,
                                    DecimalMark& fileMark)
    {
        const auto thousands = [] (Text t)
        {
            return juce::String::fromUTF8 ("숫자 ") + quoted (t)
                   + juce::String::fromUTF8 ("에 천 단위 구분 기호가 있습니다. 소수점 하나로 쓴 숫자만 읽습니다.");
        };
        const auto frequency = tokens[at];

        for (const auto t : { frequency, deviation })
            if (separatorsBetweenDigits (t) > 1 || ! thousandsMarkIn (t).empty())
                return thousands (t);

        // "1,000,0.5", "2 000 0.5", "12,500,2.0": a whole number of up to three digits and
        // three digits after it, the level or written with a leading zero, are the groups
        // of one number (no level reaches 100 dB, and no writer pads a column with zeros).
        if (at + 1 < tokens.size())
        {
            const auto next = tokens[at + 1];
            if (allDigits (frequency) && frequency.size() <= 3 && allDigits (next) && next.size() == 3
                && (next.front() == '0' || next.data() == deviation.data()))
                return thousands (Text (frequency.data(), (size_t) (next.data() + next.size() - frequency.data())));
        }

        // "2.000;0,5", "2,000<TAB>0.5": a point and a comma on one line, or a mark other than
        // the one the file's numbers use, may group thousands: 2 or 2000 cannot be told.
        const auto f = decimalMarkOf (frequency), d = decimalMarkOf (deviation);
        const char lineMark = f != 0 ? f : d;
        const auto markIs = [] (char m) { return juce::String::fromUTF8 (m == ',' ? "쉼표가" : "점이"); };
        if (f != 0 && d != 0 && f != d)
            return juce::String::fromUTF8 ("숫자 ") + quoted (frequency) + ", " + quoted (deviation)
                   + juce::String::fromUTF8 (": 점과 쉼표 중 어느 것이 소수점인지 알 수 없습니다 (하나는 천 단위 구분 기호일 수 있습니다).");
        if (lineMark != 0 && fileMark.mark != 0 && lineMark != fileMark.mark)
            return juce::String::fromUTF8 ("숫자 ") + quoted (f != 0 ? frequency : deviation) + ": " + markIs (lineMark)
                   + juce::String::fromUTF8 (" 소수점인지 천 단위 구분 기호인지 알 수 없습니다 (") + juce::String (fileMark.line)
                   + juce::String::fromUTF8 ("번째 줄에서는 ") + markIs (fileMark.mark) + juce::String::fromUTF8 (" 소수점입니다).");
        if (lineMark != 0 && fileMark.mark == 0)
            fileMark = { lineMark, lineNumber };
        return {};
    }

    bool isHeaderLine (Text line)
    {
        const auto first = line.front();
        return first == '*' || first == '#' || first == '"' || startsWithIgnoreCase (line, "sens");
    }

    // Control characters never appear in a text file; tab, line and page breaks and the
    // old end-of-file mark do.
    bool isBinaryCharacter (char c)
    {
        const auto b = (unsigned char) c;
        return b < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f' && b != 0x1a;
    }

    // A token that spells "not a number" (nan, -nan, NaN(ind), ...), as number writers print it.
    bool spellsNotANumber (Text token)
    {
        while (! token.empty() && (token.front() == '+' || token.front() == '-'))
            token.remove_prefix (1);
        return startsWithIgnoreCase (token, "nan")
               && ! (token.size() > 3 && (isAsciiLetter (token[3]) || (unsigned char) token[3] >= 0x80));
    }

    // A token with one pair of quotes around it ("\"20\"", "'20'"): what stands inside.
    Text unquoted (Text t)
    {
        if (t.size() >= 2 && (t.front() == '"' || t.front() == '\'') && t.back() == t.front())
            return t.substr (1, t.size() - 2);
        return t;
    }

    juce::String frequencyNotANumber (Text t)
    {
        auto text = juce::String::fromUTF8 ("주파수 ") + quoted (t) + juce::String::fromUTF8 ("는 숫자가 아닙니다.");
        if (holdsFullwidthDigit (t))
            text << juce::String::fromUTF8 (" 전각 숫자는 읽지 않습니다. 반각 숫자로 쓰세요.");
        else if (unquoted (t).size() != t.size() && startsAsData (unquoted (t)))
            text << juce::String::fromUTF8 (" 따옴표 안의 숫자는 읽지 않습니다. 따옴표를 지우세요.");
        return text;
    }

    // Why a line taken for a heading (before the first data line) may be a data line
    // written wrong: a frequency in quotes ("\"20\",\"-1\""), or one with a letter for a
    // digit ("O20 -1") or no number ("nan 5"), beside a deviation that is a number. Empty
    // for a heading ("Serial 1234", "Frequency Response").
    juce::String damagedDataReason (Text line)
    {
        std::vector<Text> tokens;
        forEachToken (line, " \t,;", [&tokens] (Text t) { if (tokens.size() < 2) tokens.push_back (t); });
        if (tokens.size() < 2)
            return {};
        const auto first = unquoted (tokens[0]);
        const bool decimalCommas = line.find_first_of (";\t") != Text::npos;
        if (! readColumn (unquoted (tokens[1]), decimalCommas).has_value())
            return {};
        const bool quotedNumber = first.size() != tokens[0].size() && startsAsData (first);
        const bool digitInWord = std::any_of (first.begin(), first.end(), isDigit);
        const auto bare = first.substr (first.find_first_not_of ("+-") == Text::npos ? first.size() : first.find_first_not_of ("+-"));
        const bool notANumberWord = spellsNotANumber (first) || startsWithIgnoreCase (bare, "inf");
        if (quotedNumber || digitInWord || notANumberWord)
            return frequencyNotANumber (tokens[0]);
        return {};
    }

    // A line that gives a sensitivity in a form other than "Sens Factor = -1.5 dB"
    // ("Sensitivity -1.5 dB", "* Sens: -1.5"): its value is not read, and the load says so.
    bool namesOtherSensitivity (Text line)
    {
        if (findIgnoreCase (line, "sens factor") != Text::npos || std::none_of (line.begin(), line.end(), isDigit))
            return false;
        if (findIgnoreCase (line, "sensitivity") != Text::npos)
            return true;
        size_t i = 0;
        while (i < line.size() && (line[i] == '*' || line[i] == '#' || line[i] == '"' || isSpace (line[i])))
            ++i;
        const auto rest = line.substr (i);
        return startsWithIgnoreCase (rest, "sens") && (rest.size() == 4 || ! isAsciiLetter (rest[4]));
    }

    juce::String unknownSensitivityNote()
    {
        return juce::String::fromUTF8 ("의 감도는 읽을 수 없는 형식이어서 적용하지 않았습니다 ('Sens Factor =-1.5dB' 형식만 읽습니다).");
    }

    // The value of a "Sens Factor = -1.5 dB" line ("Sens Factor: -1.5dB", "= - 1.5" too),
    // up to a comma that ends it ("=-.7dB, SERNO: 1") or a closing quote. valueText is the
    // text the value was read from; none when it is not a number.
    std::optional<double> readSensitivity (Text line, size_t at, std::string& valueText)
    {
        auto value = line.substr (at + std::string_view ("sens factor").size());
        value = trimmed (value);
        if (! value.empty() && (value.front() == '=' || value.front() == ':'))
            value.remove_prefix (1);
        if (const auto dB = findIgnoreCase (value, "db"); dB != Text::npos)
            value = value.substr (0, dB);
        // A comma between digits is a decimal comma; any other comma or a quote ends the value.
        for (size_t i = 0; i < value.size(); ++i)
        {
            const bool decimalComma = value[i] == ',' && i > 0 && i + 1 < value.size() && isDigit (value[i - 1]) && isDigit (value[i + 1]);
            if ((value[i] == ',' && ! decimalComma) || value[i] == '"')
            {
                value = value.substr (0, i);
                break;
            }
        }
        value = trimmed (value);
        valueText.assign (value);

        // "- 1.5": a sign apart from its digits. Text after the number ("-1.5 SERNO 12")
        // is no part of it; a value that does not start with a number is none.
        std::string joined;
        if (! value.empty() && (value.front() == '-' || value.front() == '+'))
        {
            joined.assign (1, value.front());
            joined += std::string (trimmed (value.substr (1)));
            value = Text (joined);
        }
        size_t digitAt = (! value.empty() && (value.front() == '-' || value.front() == '+')) ? 1 : 0;
        if (digitAt < value.size() && value[digitAt] == '.')
            ++digitAt;
        if (digitAt >= value.size() || ! isDigit (value[digitAt]))
            return std::nullopt;
        // The number is read whole, up to the white space after it: "-1.5x" and "-1.000,5"
        // (thousands and decimals) are none.
        const auto number = value.substr (0, std::min (value.size(), (size_t) (std::find_if (value.begin(), value.end(), isSpace) - value.begin())));
        bool whole = false;
        const double v = readWithDecimalCommas (number, &whole);
        if (! whole || separatorsBetweenDigits (number) > 1 || ! thousandsMarkIn (number).empty())
            return std::nullopt;
        return v;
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
    struct Point
    {
        float frequency, deviation;
        int line;
    };
    std::vector<Point> points;
    Columns columns;
    // The first line that cannot be read is the one named.
    const auto refuse = [&result] (int line, const juce::String& reason)
    {
        if (result.refusedLine == 0 || line < result.refusedLine)
        {
            result.refusedLine = line;
            result.refusedReason = reason;
        }
    };
    const auto notANumber = [] (Text frequencyText) { return frequencyNotANumber (frequencyText); };
    const auto noteLine = [&result] (int line, Text text, const juce::String& what)
    {
        if (result.notes.size() >= maxNotes)
        {
            ++result.notesLeftOut;
            return;
        }
        // A long line is cut (at a character) for the one-line status.
        constexpr size_t shown = 60;
        auto quotedLine = quoted (text);
        if (text.size() > shown)
        {
            size_t n = shown;
            while (n > 0 && ((unsigned char) text[n] & 0xc0) == 0x80)
                --n;
            quotedLine = "'" + textOf (text.substr (0, n)) + juce::String::fromUTF8 ("…'");
        }
        result.notes.add (juce::String (line) + juce::String::fromUTF8 ("번째 줄 ") + quotedLine + what);
    };
    // A heading that may be a data line written wrong: named in the load's message, and the
    // reason the file is refused when too few points are read.
    const auto headingLikeData = [&result, &noteLine] (int line, Text text)
    {
        const auto why = damagedDataReason (text);
        if (why.isEmpty())
            return;
        if (result.dataLikeHeadingLine == 0)
        {
            result.dataLikeHeadingLine = line;
            result.dataLikeHeadingReason = why;
        }
        noteLine (line, text, juce::String::fromUTF8 ("는 제목으로 보고 읽지 않았습니다: ") + why
                                  + juce::String::fromUTF8 (" 잘못 쓴 데이터 줄이면 고쳐서 다시 불러오세요."));
    };
    int sensitivityLine = 0;

    const Text all (text.toRawUTF8(), text.getNumBytesAsUTF8());

    std::vector<Text> tokens;

    int lineNumber = 0;
    bool commaLinesWithPoint = false, commaLinesOfIntegers = false;
    bool dataSeen = false;
    // "1,000;3": 1 Hz with a decimal comma, or 1000 Hz with a thousands comma. Read as the
    // former only when another number of the file uses the comma as its decimal point.
    bool commaIsDecimal = false;
    int thousandsCommaLine = 0;
    juce::String thousandsCommaReason;
    DecimalMark fileMark;
    for (size_t lineStart = 0; lineStart < all.size();)
    {
        ++lineNumber;
        auto lineEnd = all.find_first_of ("\r\n", lineStart);
        if (lineEnd == Text::npos)
            lineEnd = all.size();

        const auto line = trimmed (all.substr (lineStart, lineEnd - lineStart));
        lineStart = lineEnd + (lineEnd + 1 < all.size() && all[lineEnd] == '\r' && all[lineEnd + 1] == '\n' ? 2 : 1);

        if (line.size() > (size_t) maxLineBytes)
        {
            result.lineTooLong = lineNumber;
            return result;
        }

        if (line.empty())
            continue;

        // Control characters never appear in a text file: the file is no calibration text.
        if (const auto control = std::find_if (line.begin(), line.end(), isBinaryCharacter); control != line.end())
        {
            refuse (lineNumber, controlCharacterReason ((unsigned char) *control));
            result.frequencies.clear();
            result.corrections.clear();
            return result;
        }

        const bool namesSensitivity = findIgnoreCase (line, "sens factor") != Text::npos;
        if (! namesSensitivity)
        {
            if (const auto named = namedColumns (line))
            {
                if (named->level < 0)
                    refuse (lineNumber, juce::String::fromUTF8 ("열 이름 '") + textOf (line)
                                            + juce::String::fromUTF8 ("'에 dB 열이 없습니다."));
                else
                    columns = *named;
                continue;
            }
        }

        // Comments ('*', '#') stand anywhere; other headings only before the first data line.
        const bool comment = line.front() == '*' || line.front() == '#';
        if (comment || (isHeaderLine (line) && (namesSensitivity || ! dataSeen)))
        {
            if (namesSensitivity)
            {
                const auto at = findIgnoreCase (line, "sens factor");
                std::string valueText;
                const auto read = readSensitivity (line, at, valueText);
                if (! read.has_value())
                {
                    // No value at all is no sensitivity; a value that is no number refuses the file.
                    if (! valueText.empty() && result.sensitivityNotANumber.isEmpty())
                        result.sensitivityNotANumber = textOf (Text (valueText));
                    continue;
                }
                if (decimalMarkOf (valueText) == ',' && ! commaMayGroupThousands (valueText))
                    commaIsDecimal = true;
                const auto value = (float) *read;
                // A second sensitivity of another value: which one holds cannot be known.
                if (result.sensitivityPresent && std::isfinite (value) && value != result.sensitivity)
                {
                    refuse (lineNumber, juce::String::fromUTF8 ("감도(Sens Factor) ") + juce::String (value)
                                            + juce::String::fromUTF8 (" dB가 ") + juce::String (sensitivityLine)
                                            + juce::String::fromUTF8 ("번째 줄의 감도 ") + juce::String (result.sensitivity)
                                            + juce::String::fromUTF8 (" dB와 다릅니다. 감도 줄을 하나만 남기세요."));
                    continue;
                }
                if (! result.sensitivityPresent)
                    sensitivityLine = lineNumber;
                result.sensitivity = std::isfinite (value) ? value : 0.0f;
                result.sensitivityPresent = true;
                result.sensitivityUnreadable = result.sensitivityUnreadable || ! std::isfinite (value);
            }
            else if (namesOtherSensitivity (line))
            {
                noteLine (lineNumber, line, unknownSensitivityNote());
            }
            else if (! comment && ! dataSeen)
            {
                headingLikeData (lineNumber, line);
            }
            continue;
        }

        // A line whose first column is a word, before any data, is a heading ("Frequency
        // Response", "Serial 1234"); from the first data line on, every line is data.
        Text firstColumn;
        forEachToken (line, " \t,;", [&firstColumn] (Text t) { if (firstColumn.empty()) firstColumn = t; });
        if (! dataSeen && ! startsAsData (firstColumn))
        {
            if (namesOtherSensitivity (line))
                noteLine (lineNumber, line, unknownSensitivityNote());
            else
                headingLikeData (lineNumber, line);
            continue;
        }
        dataSeen = true;

        // "1000\u00a03", "20\u30000": columns apart by a space that no reader takes for one.
        if (const auto space = columnSpaceIn (line); space != 0)
        {
            refuse (lineNumber, juce::String::fromUTF8 ("열 사이에 일반 공백이 아닌 빈칸(U+")
                                    + juce::String::toHexString (space).toUpperCase().paddedLeft ('0', 4)
                                    + juce::String::fromUTF8 (")이 있습니다. 열은 공백, 탭, 쉼표나 세미콜론으로 나누세요."));
            continue;
        }

        tokens.clear();
        const bool decimalCommas = line.find_first_of (";\t") != Text::npos;

        if (decimalCommas)
        {
            // Semicolon- or tab-separated columns: a comma is a decimal comma.
            forEachToken (line, " \t;", [&] (Text t) { tokens.push_back (t); });
        }
        else
        {
            // "20,5 -0,5": decimal commas or a comma list cannot be told apart.
            int words = 0;
            bool commaBetweenDigits = false;
            forEachToken (line, " ", [&] (Text w)
            {
                ++words;
                commaBetweenDigits = commaBetweenDigits || hasCommaBetweenDigits (w);
            });
            if (words >= 2 && commaBetweenDigits)
                result.unclearDecimalComma = true;

            forEachToken (line, " ,", [&] (Text t) { tokens.push_back (t); });

            // "23,9,0,3": comma-separated columns of more than two numbers without one
            // decimal point are 23.9 Hz and 0.3 dB written with decimal commas as much as
            // four columns. Where no comma-separated line of the file holds a decimal point
            // they cannot be read either way.
            if (words == 1 && commaBetweenDigits)
            {
                if (line.find ('.') != Text::npos)
                    commaLinesWithPoint = true;
                else if (tokens.size() > 2)
                    commaLinesOfIntegers = true;
            }
        }

        if (tokens.empty())
            continue;

        if (tokens.size() <= (size_t) columns.frequency)
        {
            refuse (lineNumber, juce::String::fromUTF8 ("열이 ") + juce::String ((int) tokens.size())
                                    + juce::String::fromUTF8 ("개뿐이어서 주파수(") + juce::String (columns.frequency + 1)
                                    + juce::String::fromUTF8 ("번째 열)를 읽을 수 없습니다."));
            continue;
        }

        const auto frequencyText = tokens[(size_t) columns.frequency];

        // "nan 1", "inf 3", "l000 3", "O1000 3", "- 2000 0.5", "\"2000\" \"0.5\"": no number.
        if (spellsNotANumber (frequencyText) || ! startsAsNumber (frequencyText))
        {
            refuse (lineNumber, notANumber (frequencyText));
            continue;
        }

        // "1000" alone: a frequency without its deviation.
        if (tokens.size() <= (size_t) columns.level)
        {
            refuse (lineNumber, juce::String::fromUTF8 ("주파수 '") + textOf (frequencyText)
                                    + juce::String::fromUTF8 ("' 옆에 편차(dB) 값이 없습니다."));
            continue;
        }

        const auto deviationText = tokens[(size_t) columns.level];

        if (const auto why = unreadableNumbers (tokens, (size_t) columns.frequency, deviationText, lineNumber, fileMark);
            why.isNotEmpty())
        {
            refuse (lineNumber, why);
            continue;
        }

        // The frequency is read whole ("1000", "1000Hz"); "1k", "2O", "1000-30" are no number.
        auto frequencyNumber = frequencyText;
        if (frequencyNumber.size() > 2 && startsWithIgnoreCase (frequencyNumber.substr (frequencyNumber.size() - 2), "hz"))
            frequencyNumber.remove_suffix (2);
        bool frequencyWhole = false;
        const double frequencyRead = decimalCommas ? readWithDecimalCommas (frequencyNumber, &frequencyWhole)
                                                   : readLeadingDecimal (frequencyNumber, &frequencyWhole);
        if (! frequencyWhole)
        {
            refuse (lineNumber, notANumber (frequencyText));
            continue;
        }

        // The frequency kept is the float: 1e-50 Hz is 0 there, and 199999.999 is 200 kHz.
        const auto frequency = (float) frequencyRead;

        // Below 1 Hz (1e-45, a float the description would show as 0 Hz): no microphone is
        // calibrated there, and the curve below its first point is held flat anyway.
        if (frequency > 0.0f && frequency < minFrequencyHz)
        {
            refuse (lineNumber, juce::String::fromUTF8 ("주파수 ") + textOf (frequencyText)
                                    + juce::String::fromUTF8 (" Hz는 너무 낮습니다 (보정 점은 ") + juce::String ((int) minFrequencyHz)
                                    + juce::String::fromUTF8 (" Hz 이상이어야 합니다)."));
            continue;
        }

        // Negative, 0 Hz, 200 kHz and more, or beyond any number ("1e400"): said, never left out.
        if (! (frequency > 0.0f && frequency < maxFrequencyHz))
        {
            if (frequencyRead > 0.0 && frequency == 0.0f)
                refuse (lineNumber, juce::String::fromUTF8 ("주파수 ") + textOf (frequencyText)
                                        + juce::String::fromUTF8 (" Hz는 너무 작아 0 Hz와 구별되지 않습니다 (보정 범위: 0 Hz 초과 ")
                                        + juce::String ((int) maxFrequencyHz) + juce::String::fromUTF8 (" Hz 미만)."));
            else
                refuse (lineNumber, juce::String::fromUTF8 ("주파수 ") + textOf (frequencyText)
                                        + juce::String::fromUTF8 (" Hz는 보정 범위(0 Hz 초과 ") + juce::String ((int) maxFrequencyHz)
                                        + juce::String::fromUTF8 (" Hz 미만) 밖입니다."));
            continue;
        }

        if (decimalCommas)
        {
            // A deviation is never a thousand decibels: its comma is a decimal comma.
            if (decimalMarkOf (deviationText) == ',' || (decimalMarkOf (frequencyNumber) == ',' && ! commaMayGroupThousands (frequencyNumber)))
                commaIsDecimal = true;
            if (commaMayGroupThousands (frequencyNumber) && thousandsCommaLine == 0)
            {
                std::string grouped (frequencyNumber), decimal (frequencyNumber);
                grouped.erase (grouped.find (','), 1);
                decimal[decimal.find (',')] = '.';
                while (decimal.back() == '0')
                    decimal.pop_back();
                if (decimal.back() == '.')
                    decimal.pop_back();
                thousandsCommaLine = lineNumber;
                thousandsCommaReason = juce::String::fromUTF8 ("주파수 ") + quoted (frequencyText)
                                       + juce::String::fromUTF8 (": 쉼표가 소수점인지 천 단위 구분 기호인지 알 수 없습니다 (")
                                       + juce::String::fromUTF8 (decimal.c_str()) + juce::String::fromUTF8 (" Hz 또는 ")
                                       + juce::String::fromUTF8 (grouped.c_str())
                                       + juce::String::fromUTF8 (" Hz; 파일의 다른 숫자에 소수점 쉼표가 없습니다).");
            }
        }

        const auto deviationRead = readColumn (deviationText, decimalCommas);

        // A frequency without a number beside it: never read as 0 dB.
        if (! deviationRead.has_value())
        {
            if (result.unreadableDeviationLine == 0)
            {
                result.unreadableDeviationLine = lineNumber;
                result.unreadableDeviation = textOf (deviationText);
            }
            continue;
        }
        const auto deviation = (float) *deviationRead;

        if (! (std::abs (deviation) <= maxDeviationDb))
            refuse (lineNumber, juce::String::fromUTF8 ("편차 ") + textOf (deviationText)
                                    + juce::String::fromUTF8 (" dB가 마이크 보정의 한계 ±") + juce::String ((int) maxDeviationDb)
                                    + juce::String::fromUTF8 (" dB를 넘습니다."));
        else
            points.push_back ({ frequency, deviation, lineNumber });
    }

    if (commaLinesOfIntegers && ! commaLinesWithPoint)
        result.unclearDecimalComma = true;

    if (thousandsCommaLine > 0 && ! commaIsDecimal)
        refuse (thousandsCommaLine, thousandsCommaReason);

    std::stable_sort (points.begin(), points.end(),
                      [] (const auto& a, const auto& b) { return a.frequency < b.frequency; });

    for (size_t i = 1; i < points.size(); ++i)
        if (points[i].frequency == points[i - 1].frequency)
        {
            const auto& [first, second] = std::minmax (points[i - 1].line, points[i].line);
            refuse (second, juce::String::fromUTF8 ("주파수 ") + juce::String (points[i].frequency)
                                + juce::String::fromUTF8 (" Hz가 ") + juce::String (first)
                                + juce::String::fromUTF8 ("번째 줄에 이미 있습니다."));
            break;
        }

    for (const auto& point : points)
    {
        result.frequencies.push_back (point.frequency);
        result.corrections.push_back (-point.deviation);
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

bool MicCalibration::load (const juce::File& file, juce::String& error, juce::String* notice)
{
    // Only a regular file is read, from the one descriptor opened: a named pipe would hold
    // the caller for ever.
    RegularFile in (file, maxFileBytes);
    switch (in.getStatus())
    {
        case RegularFile::Status::ok:         break;
        case RegularFile::Status::missing:    error = file.isDirectory() ? messageFolder() : messageNotFound(); return false;
        case RegularFile::Status::notRegular: error = file.isDirectory() ? messageFolder() : messageNotAFile(); return false;
        case RegularFile::Status::unreadable: error = messageUnreadable(); return false;
        case RegularFile::Status::tooLarge:   error = messageTooLarge(); return false;
    }

    // Read at most one byte past the limit, in case the file grew after the size check.
    juce::MemoryBlock data;
    if (! in.readInto (data, maxFileBytes + 1))
    {
        error = messageUnreadable();
        return false;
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

    // UTF-16 text is whole units: a stray byte at the end would be dropped without a word.
    if (utf16 && data.getSize() % 2 != 0)
    {
        error = messageOddUtf16 ((juce::int64) data.getSize());
        return false;
    }

    // A zero unit of UTF-16 text ends the text there: the lines after it would be lost.
    if (utf16)
    {
        const bool bigEndian = juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes);
        int line = 1;
        for (size_t i = 2; i + 1 < data.getSize(); i += 2)
        {
            const auto unit = bigEndian ? (bytes[i] << 8 | bytes[i + 1]) : (bytes[i + 1] << 8 | bytes[i]);
            const auto next = i + 3 < data.getSize() ? (bigEndian ? (bytes[i + 2] << 8 | bytes[i + 3]) : (bytes[i + 3] << 8 | bytes[i + 2])) : 0;
            if (unit == 0)
            {
                error = messageLine (line, controlCharacterReason (0));
                return false;
            }
            if (unit == '\n' || (unit == '\r' && next != '\n'))
                ++line;
        }
    }

    // Any zero byte outside UTF-16 text means a binary file (a string would end there).
    const bool hasZeroByte = ! utf16 && std::find (bytes, bytes + data.getSize(), (juce::uint8) 0) != bytes + data.getSize();

    if (hasZeroByte)
    {
        const auto zero = (size_t) (std::find (bytes, bytes + data.getSize(), (juce::uint8) 0) - bytes);
        error = messageLine (lineOfByte (bytes, zero), controlCharacterReason (0));
        return false;
    }

    auto parsed = parse (textFromBytes (data.getData(), data.getSize()));

    if (parsed.lineTooLong > 0)
    {
        error = messageLineTooLong (parsed.lineTooLong);
        return false;
    }

    if (parsed.unclearDecimalComma)
    {
        error = messageDecimalComma();
        return false;
    }

    if (parsed.unreadableDeviationLine > 0)
    {
        error = messageDeviation (parsed.unreadableDeviationLine, parsed.unreadableDeviation);
        return false;
    }

    if (parsed.refusedLine > 0)
    {
        error = messageLine (parsed.refusedLine, parsed.refusedReason);
        return false;
    }

    if ((int) parsed.frequencies.size() < minPoints)
    {
        // Data lines written wrong and taken for headings: the line and why ("\"20\",\"-1\"").
        if (parsed.dataLikeHeadingLine > 0)
            error = messageLine (parsed.dataLikeHeadingLine, parsed.dataLikeHeadingReason);
        else
            error = parsed.frequencies.empty() ? messageNoData() : messageTooFewPoints ((int) parsed.frequencies.size());
        return false;
    }

    if (parsed.sensitivityNotANumber.isNotEmpty())
    {
        error = messageSensitivityNotANumber (parsed.sensitivityNotANumber);
        return false;
    }

    if (parsed.sensitivityUnreadable)
    {
        error = messageSensitivity();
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

    if (notice != nullptr)
    {
        *notice = parsed.notes.joinIntoString (" ");
        if (parsed.notesLeftOut > 0)
            *notice << juce::String::fromUTF8 (" 그 밖에도 ") << parsed.notesLeftOut << juce::String::fromUTF8 ("줄이 더 있습니다.");
    }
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
    const auto value = (float) (c[k - 1] + t * (c[k] - c[k - 1]));
    // Loaded curves start above 0 Hz, so t lies in 0..1; should a point ever stand at 0 Hz
    // (log -infinity), the correction is still a number.
    return std::isfinite (value) ? value : c[k - 1];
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
