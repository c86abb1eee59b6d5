/*
 * Scans JSON text once, without building any values, and accepts it if the syntax, nesting depth
 * and number of values stay within limits. The small readers each advance a shared cursor past one
 * token and return false at the first problem. The main function alternates between reading a
 * value and handling what follows it, with the open containers on its own stack, so deep nesting
 * does not consume the call stack.
 */
#include "engine/io/JsonTextGuard.h"

#include <vector>

namespace
{
    using Cursor = juce::String::CharPointerType;

    bool isDigit (juce::juce_wchar c) { return c >= '0' && c <= '9'; }

    void skipWhiteSpace (Cursor& p)
    {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
            ++p;
    }

    // A string from its opening quote; p ends after the closing one.
    bool readString (Cursor& p)
    {
        // The closing quote must match the opening one, so a double quote inside a single-quoted
        // value is ordinary text.
        const auto quote = p.getAndAdvance();

        for (;;)
        {
            const auto c = p.getAndAdvance();

            if (c == quote)
                return true;

            // A zero character is the end of the text; returning at once keeps the cursor from
            // reading beyond it.
            if (c == 0 || (c < 0x20 && c != '\t'))
                return false;

            if (c == '\\')
            {
                // Consuming the escaped character here stops an escaped quote from ending the
                // string.
                const auto e = p.getAndAdvance();

                if (e == 0 || (e < 0x20 && e != '\t'))
                    return false;

                if (e == 'u')
                {
                    int code = 0;
                    for (int i = 0; i < 4; ++i)
                    {
                        // The terminator is not a hex digit either, so a truncated escape also
                        // ends here. For 0041 the code runs 0, 0, 4, 65.
                        const int digit = juce::CharacterFunctions::getHexDigitValue (p.getAndAdvance());
                        if (digit < 0)
                            return false;
                        code = code * 16 + digit;
                    }

                    // Refuses the null character and every surrogate code, so escaped surrogate
                    // pairs are refused as well.
                    if (code == 0 || (code >= 0xd800 && code <= 0xdfff))
                        return false;
                }
            }
        }
    }

    // A number from its first character ('-' or a digit); p ends after it.
    bool readNumber (Cursor& p)
    {
        if (*p == '-')
        {
            ++p;
            skipWhiteSpace (p); // JUCE's parser skips white space after the sign
        }

        int integerDigits = 0;
        while (isDigit (*p))
        {
            // The sixteenth integer digit fails, leading zeros included. Fifteen digits still fit
            // a double exactly.
            if (++integerDigits > 15)
                return false;
            ++p;
        }

        if (integerDigits == 0)
            return false;

        if (*p == '.')
        {
            ++p;
            while (isDigit (*p))
                ++p;
        }

        if (*p == 'e' || *p == 'E')
        {
            ++p;
            if (*p == '+' || *p == '-')
                ++p;

            int exponentDigits = 0;
            while (isDigit (*p))
            {
                // Up to e999 passes and e1000 fails; leading zeros count too.
                if (++exponentDigits > 3)
                    return false;
                ++p;
            }

            if (exponentDigits == 0)
                return false;
        }

        return true;
    }

    bool readLiteral (Cursor& p, const char* word)
    {
        // The end of the text differs from any letter of the word, so the loop stops there. Extra
        // letters, as in "truex", are caught by the separator check in the caller.
        for (; *word != 0; ++word, ++p)
            if (*p != (juce::juce_wchar) *word)
                return false;
        return true;
    }

    // A member name and its colon, from the name's opening quote.
    bool readName (Cursor& p)
    {
        // Names need double quotes, although values may use either kind.
        if (*p != '"' || ! readString (p))
            return false;
        skipWhiteSpace (p);
        if (*p != ':')
            return false;
        ++p;
        return true;
    }
}

bool isSafeJsonText (const juce::String& text, int maxDepth, std::int64_t maxValues)
{
    auto p = text.getCharPointer();
    std::vector<char> open; // '{' or '[' of every container we are in
    std::int64_t values = 0;

    skipWhiteSpace (p);
    // A bare string or number at the top level is refused.
    if (*p != '{' && *p != '[')
        return false;

    for (;;)
    {
        // A value is due.
        skipWhiteSpace (p);
        const auto c = *p;

        // Containers count as values and member names do not: [1,2] counts as 3.
        if (++values > maxValues)
            return false;

        if (c == '{' || c == '[')
        {
            // Tested before the push, so a maxDepth of 1 allows [] but not [[]].
            if ((int) open.size() >= maxDepth)
                return false;

            open.push_back ((char) c);
            ++p;
            skipWhiteSpace (p);

            // An empty container is already a finished value and goes on to the separator step.
            // Otherwise the loop restarts for the first value, after reading its name in an
            // object.
            if (*p == (c == '{' ? '}' : ']'))
            {
                ++p;
                open.pop_back();
            }
            else
            {
                if (c == '{' && ! readName (p))
                    return false;
                continue;
            }
        }
        else if (c == '"' || c == '\'')
        {
            if (! readString (p))
                return false;
        }
        else if (c == '-' || isDigit (c))
        {
            if (! readNumber (p))
                return false;
        }
        else if (c == 't') { if (! readLiteral (p, "true"))  return false; }
        else if (c == 'f') { if (! readLiteral (p, "false")) return false; }
        else if (c == 'n') { if (! readLiteral (p, "null"))  return false; }
        else
        {
            return false;
        }

        // After a value: a separator, the end of containers, or the end of the text.
        for (;;)
        {
            skipWhiteSpace (p);

            // The outermost container has closed, so anything left other than white space makes
            // the text invalid.
            if (open.empty())
                return p.isEmpty();

            const bool inObject = open.back() == '{';
            const auto close = inObject ? '}' : ']';

            // A closed container is itself a finished value of its parent, so the loop repeats: in
            // [[1]] both brackets are handled here before the stack is empty.
            if (*p == close)
            {
                ++p;
                open.pop_back();
                continue;
            }

            if (*p != ',')
                return false;

            ++p;
            skipWhiteSpace (p);

            // A trailing comma before the end of the container.
            if (*p == close)
                continue;

            // After a comma an object needs its next name before the outer loop can read the
            // value.
            if (inObject && ! readName (p))
                return false;

            break;
        }
    }
}
