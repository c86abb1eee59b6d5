/*
 * Checks isSafeJsonText, which takes a text, a nesting limit and a value limit and answers whether
 * the text may go on to the parser. A table of texts runs first under fixed limits, so that syntax
 * and depth alone decide each row. Separate checks then move the value limit across the count of
 * one small array and feed in a very long run of open brackets.
 */
#include "engine/io/JsonTextGuard.h"

#include <gtest/gtest.h>

// What reaches JUCE's JSON parser: exactly the texts it reads safely.
TEST (JsonTextGuard, AcceptsWhatJuceReadsSafelyAndNothingElse)
{
    struct Case { const char* name; std::string text; bool safe; };
    // Builds arrays one inside the other: nest (2) gives [[]]. 33 levels hold only 33 values, far
    // below the limit of 1000, so the depth limit of 32 is what refuses them.
    const auto nest = [] (int levels) { return std::string ((size_t) levels, '[') + std::string ((size_t) levels, ']'); };

    // Raw literals hand the backslashes on as JSON escapes, while in ordinary literals \n is
    // already a real line feed; changing a row's literal form changes what it tests.
    const Case cases[] = {
        { "object", R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})", true },
        { "white space around", " \r\n\t{ \"a\" : [ 1 , 2 ] }\n", true },
        { "empty containers", R"({"a":{},"b":[]})", true },
        { "trailing commas, as JUCE takes them", R"({"a":[1,2,],})", true },
        { "single-quoted strings", R"(['a"b', "c'd", '\''])", true },
        { "escapes", R"(["\"\\\/\b\f\n\r\t\u0041\uAC00"])", true },
        { "number forms", "[0,-1,1.5,-0.0,1e5,1E+308,2.5e-300,123456789012345,0.12345678901234567890]", true },
        { "minus and a blank, as JUCE takes it", "[- 1]", true },
        { "32 levels", nest (32), true },
        { "33 levels", nest (33), false },
        { "a bare value", "1", false },
        { "a bare string", R"("a")", false },
        { "empty", "", false },
        { "text after the value", "{} x", false },
        { "two values", "{}{}", false },
        { "unclosed", R"({"a":[1)", false },
        { "unclosed string", R"(["abc)", false },
        { "mismatched brackets", "[}", false },
        { "member name not in double quotes", "{'a':1}", false },
        { "member without colon", R"({"a" 1})", false },
        { "16 digits before the point", "[1234567890123456]", false },
        { "16 digits after a minus", "[-1234567890123456.5]", false },
        { "4 exponent digits", "[1e1000]", false },
        { "exponent without digits", "[1e]", false },
        { "minus without a digit", "[-Infinity]", false },
        { "NaN", "[NaN]", false },
        { "a point first", "[.5]", false },
        { "a plus sign first", "[+1]", false },
        { "a raw line feed in a string", "[\"a\nb\"]", false },
        { "a short unicode escape", R"(["\u12"])", false },
        { "an escaped zero", R"(["\u0000"])", false },
        { "a surrogate escape", R"(["\ud83d\ude00"])", false },
        { "a misspelt literal", "[tru]", false },
        { "brackets inside strings do not nest", "[\"" + std::string (100, '[') + "\"]", true },
    };

    // The byte count is passed explicitly, and a failing row prints its name without stopping the
    // rest.
    for (const auto& c : cases)
        EXPECT_EQ (isSafeJsonText (juce::String::fromUTF8 (c.text.data(), (int) c.text.size()), 32, 1000), c.safe) << c.name;

    // Counting values: the array and its three numbers are four.
    EXPECT_TRUE (isSafeJsonText ("[1,2,3]", 32, 4));
    // One less than the four values present; with the check above, this shows the limit is
    // inclusive.
    EXPECT_FALSE (isSafeJsonText ("[1,2,3]", 32, 3));

    // A deep text is refused without recursion.
    EXPECT_FALSE (isSafeJsonText (juce::String::repeatedString ("[", 1000000), 32, 1 << 30));
}
