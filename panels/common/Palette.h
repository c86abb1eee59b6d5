#pragma once

#include <juce_graphics/juce_graphics.h>

// The program's colours: the dark surfaces, the text greys and the accents that the look
// and feel, the shell and every screen and chart draw with.
namespace Palette
{
    inline const juce::Colour black          { 0xff000000 };
    inline const juce::Colour plotBackground { 0xff121214 };
    inline const juce::Colour surface        { 0xff1c1c1e };
    inline const juce::Colour faceGrey       { 0xff2c2c2e };
    inline const juce::Colour lineGrey       { 0xff38383a };
    inline const juce::Colour dimText        { 0xff6e6e76 };
    inline const juce::Colour bodyText       { 0xff9a9aa2 };

    inline const juce::Colour accentBlue { 0xff0a84ff };
    inline const juce::Colour cyan       { 0xff64d2ff };
    inline const juce::Colour green      { 0xff30d158 };
    inline const juce::Colour orange     { 0xffff9f0a };
    inline const juce::Colour red        { 0xffff453a };
    inline const juce::Colour yellow     { 0xffffd60a };
    inline const juce::Colour purple     { 0xffbf5af2 };
    inline const juce::Colour pink       { 0xffff375f };
}
