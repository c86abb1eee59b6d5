#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// The round gauge of the target-following score: a 270-degree dial (0 at lower right,
// 50 at nine o'clock, 100 at upper right) with red, orange and green zones, a needle and
// the score, or a face without needle captioned "신호 없음" while there is no score.
// No timer, no input; its owner sets or clears the score (message thread only).
class HarmanGaugeComponent : public juce::Component
{
public:
    HarmanGaugeComponent();
    ~HarmanGaugeComponent() override;

    // Shows this score (a value that is not a number counts as 0).
    void setScore (float newScore);

    // Shows the face without needle; the last score value is kept.
    void clearScore();

    float getScore() const noexcept  { return score; }
    bool hasAScore() const noexcept  { return hasScore; }

    // Angle of a value, clockwise from 12 o'clock: 3pi/4 + clamp(v / 100, 0, 1) * 3pi/2.
    static float angleFor (float value);

    // Needle and number colour of a score: green above 70, orange above 40, else red.
    static juce::Colour colourFor (float score);

    // A screen's own colour rule for the needle, the number and the zones: poor below
    // fairFrom, fair from fairFrom, good from goodFrom. Without one, colourFor and its
    // zones (0-40-70-100).
    struct Scale
    {
        float fairFrom = 40.0f, goodFrom = 70.0f;
        juce::Colour poor, fair, good;
    };
    void setScale (const Scale& newScale);
    // The colour of a score under this gauge's rule.
    juce::Colour colourOf (float score) const;

    void paint (juce::Graphics&) override;

private:
    float score = 0.0f;
    bool hasScore = false;
    std::optional<Scale> scale;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HarmanGaugeComponent)
};
