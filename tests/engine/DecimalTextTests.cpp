#include "engine/io/DecimalText.h"

#include <gtest/gtest.h>

#include <optional>

TEST (DecibelText, ReadsTypedLevelsWithOrWithoutTheUnit)
{
    struct Case { const char* text; std::optional<double> value; };
    const Case cases[] = {
        { "3.5", 3.5 },
        { "-2 dB", -2.0 },
        { "  +1.25db  ", 1.25 },
        { "1e1DB", 10.0 },
        { "0", 0.0 },
        { "-.5", -0.5 },
        { "12 dB SPL", 12.0 },      // the text after the unit is not read
        { "1.5.2", 1.5 },           // the leading number
        { "", std::nullopt },
        { "dB", std::nullopt },
        { "abc", std::nullopt },
        { "12x", std::nullopt },
        { "1,5", std::nullopt },    // a decimal comma is not a number here
        { "+-", std::nullopt },
        { "1e99999999999", std::nullopt }, // beyond any level: refused, not infinity
    };
    for (const auto& c : cases)
    {
        const auto read = readDecibelText (c.text);
        EXPECT_EQ (read.has_value(), c.value.has_value()) << c.text;
        if (read && c.value)
        {
            EXPECT_DOUBLE_EQ (*read, *c.value) << c.text;
        }
    }
}
