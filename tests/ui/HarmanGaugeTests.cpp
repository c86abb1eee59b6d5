/*
 * Draws a score gauge into an image and checks chosen pixels against the expected colours. The
 * static mappings from score to angle and colour are tested by themselves first, then reused to
 * find where the needle must lie and what colour it must have. The fixture sizes one gauge to 300
 * x 300 before each test, and the fixed pixel positions and text areas below hold only for that
 * size.
 */
#include <gtest/gtest.h>

#include "panels/charts/HarmanGaugeComponent.h"
#include "tests/ui/ChartTestSupport.h"

#include <cmath>

using namespace charttest;

namespace
{
    const juce::Colour green (0xff30d158), orange (0xffff9f0a), red (0xffff453a), grey (0xff6e6e76);
    constexpr float pi = juce::MathConstants<float>::pi;

    // A 300 x 300 gauge: centre (150, 150), R = 102.
    class HarmanGaugeTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            useProgramFonts();
            gauge.setBounds (0, 0, 300, 300);
        }

        // Turns a dial angle into a pixel: angle 0 points up and grows clockwise, so y subtracts
        // the cosine. At radius 51 and angle 1.5 pi (score 50) this gives (99, 150), straight left
        // of the hub.
        static juce::Point<int> at (float radius, float angle)
        {
            return juce::Point<float> (150.0f + radius * std::sin (angle), 150.0f - radius * std::cos (angle)).toInt();
        }

        static int countHue (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
        {
            return countColour (image, area, colour, 30);
        }

        static constexpr float R = 102.0f;
        HarmanGaugeComponent gauge;
    };
}

TEST_F (HarmanGaugeTest, DialAnglesRunClockwiseFromLowerRight)
{
    struct Case { float value, angle; };
    // The sweep is 1.5 pi for 100 points, so 40 adds 0.6 pi to the start at 0.75 pi. Scores
    // outside 0 to 100 stop at the ends.
    for (auto c : { Case { 0, 0.75f * pi }, Case { 50, 1.5f * pi }, Case { 100, 2.25f * pi },
                    Case { 150, 2.25f * pi }, Case { -10, 0.75f * pi }, Case { 40, 0.75f * pi + 0.6f * pi } })
        EXPECT_NEAR (HarmanGaugeComponent::angleFor (c.value), c.angle, 1e-5f) << c.value;
}

TEST_F (HarmanGaugeTest, NeedleColourFollowsTheThresholds)
{
    struct Case { float score; juce::Colour colour; };
    // Both limits belong to the lower colour: exactly 70 is orange and exactly 40 is red.
    const Case cases[] = { { 100, green }, { 70.5f, green }, { 70, orange }, { 55, orange }, { 40.5f, orange },
                           { 40, red }, { 0, red }, { 150, green } };

    for (const auto& c : cases)
    {
        EXPECT_EQ (HarmanGaugeComponent::colourFor (c.score), c.colour) << c.score;

        gauge.setScore (c.score);
        const auto image = render (gauge);
        savePng (image, "harman-gauge-" + juce::String (c.score));

        // Half the radius is on the needle but well away from the hub, which is checked
        // separately.
        const auto p = at (0.5f * R, HarmanGaugeComponent::angleFor (c.score));
        EXPECT_TRUE (closeTo (image.getPixelAt (p.x, p.y), c.colour, 8)) << c.score;
        EXPECT_TRUE (closeTo (image.getPixelAt (150, 150), c.colour, 8)) << c.score; // hub centre

        // The score in its colour under the hub; the caption is not orange.
        EXPECT_GT (countHue (image, { 48, 162, 204, 51 }, c.colour), 20) << c.score;
        EXPECT_EQ (countHue (image, { 48, 207, 204, 20 }, orange), 0) << c.score;
    }
}

TEST_F (HarmanGaugeTest, WithoutAScoreTheFaceHasNoNeedleAndSaysSo)
{
    gauge.setScore (85.0f);
    gauge.clearScore();
    EXPECT_FALSE (gauge.hasAScore());
    EXPECT_EQ (gauge.getScore(), 85.0f); // kept

    const auto image = render (gauge);
    savePng (image, "harman-gauge-no-signal");

    // The score is kept after clearing, so a needle drawn by mistake would lie at 85. The wide
    // tolerance of 40 also catches a blended edge.
    const auto p = at (0.5f * R, HarmanGaugeComponent::angleFor (85.0f));
    EXPECT_FALSE (closeTo (image.getPixelAt (p.x, p.y), green, 40));
    EXPECT_TRUE (closeTo (image.getPixelAt (150, 150), grey, 8));

    EXPECT_EQ (countHue (image, { 48, 162, 204, 51 }, green), 0);
    EXPECT_GT (countPixels (image, { 48, 162, 204, 51 }, [] (juce::Colour c) { return closeTo (c, grey, 30); }), 20); // "--"
    EXPECT_GT (countHue (image, { 48, 207, 204, 20 }, orange), 10); // "신호 없음"

    // The zones are dimmed: the red zone at 30 (between ticks) is far darker than with a score.
    const auto zone = at (0.86f * R, HarmanGaugeComponent::angleFor (30.0f));
    const auto dim = image.getPixelAt (zone.x, zone.y);
    // Setting a score lights the zones again. The needle at 85 is far from the pixel at 30, so it
    // cannot cover it.
    gauge.setScore (85.0f);
    const auto lit = render (gauge).getPixelAt (zone.x, zone.y);
    EXPECT_GT (lit.getRed(), 200);
    EXPECT_LT (dim.getRed(), 120);
}

TEST_F (HarmanGaugeTest, NewGaugeShowsTheFaceWithoutNeedle)
{
    HarmanGaugeComponent fresh;
    EXPECT_FALSE (fresh.hasAScore());
    EXPECT_EQ (fresh.getScore(), 0.0f);

    fresh.setBounds (0, 0, 300, 300);
    EXPECT_TRUE (closeTo (render (fresh).getPixelAt (150, 150), grey, 8));
}

TEST_F (HarmanGaugeTest, ScoreThatIsNotANumberShowsAsZero)
{
    gauge.setScore (std::nanf (""));
    // NaN must be replaced on the way in, since it compares false with every threshold.
    EXPECT_EQ (gauge.getScore(), 0.0f);
    EXPECT_TRUE (closeTo (render (gauge).getPixelAt (150, 150), red, 8));
}

TEST_F (HarmanGaugeTest, TinyGaugeDrawsNothing)
{
    gauge.setBounds (0, 0, 2, 2);
    gauge.setScore (50.0f);
    const auto image = render (gauge);
    EXPECT_EQ (countPixels (image, image.getBounds(), [] (juce::Colour c) { return c.getAlpha() != 0; }), 0);
}
