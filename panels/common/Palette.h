#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// The program's colours: the dark surfaces, the text greys and the accents that the look
// and feel, the shell and every screen and chart draw with. A translucent variant is the
// entry with another alpha (withAlpha). Namespace-scope colours elsewhere are made from
// these entries (defined before them in every file), never from juce::Colours, whose
// initialisation in another library is not ordered with theirs.
namespace Palette
{
    inline const juce::Colour white          { 0xffffffff };
    inline const juce::Colour black          { 0xff000000 };
    inline const juce::Colour plotBackground { 0xff121214 };
    inline const juce::Colour surface        { 0xff1c1c1e };
    inline const juce::Colour faceGrey       { 0xff2c2c2e };
    inline const juce::Colour lineGrey       { 0xff38383a };
    inline const juce::Colour dimText        { 0xff6e6e76 };
    inline const juce::Colour bodyText       { 0xff9a9aa2 };
    inline const juce::Colour controlGrey    { 0xff26262a }; // buttons, boxes and fields
    inline const juce::Colour darkLine       { 0xff2e2e34 }; // separators
    inline const juce::Colour trackGrey      { 0xff323238 }; // slider tracks, idle switches and tabs
    inline const juce::Colour windowBackground { 0xff080d14 }; // the main window and its dialogs
    inline const juce::Colour zoomButtonText   { 0xffb8cce0 }; // the charts' zoom buttons

    inline const juce::Colour accentBlue { 0xff0a84ff };
    inline const juce::Colour cyan       { 0xff64d2ff };
    inline const juce::Colour green      { 0xff30d158 };
    inline const juce::Colour orange     { 0xffff9f0a };
    inline const juce::Colour red        { 0xffff453a };
    inline const juce::Colour yellow     { 0xffffd60a };
    inline const juce::Colour purple     { 0xffbf5af2 };
    inline const juce::Colour pink       { 0xffff375f };

    // A play button that is ready to start (a darker green than `green`, which it turns
    // to while playing).
    inline const juce::Colour playFace { 0xff1e8638 };
    inline const juce::Colour playText { 0xff70df8b };

    // The softer accents of the measurement screens and their charts (the time-alignment
    // and sound-meter screens, stored traces, bars): their green is emerald, not `green`.
    inline const juce::Colour emerald   { 0xff34d399 };
    inline const juce::Colour softRed   { 0xfff87171 };
    inline const juce::Colour softBlue  { 0xff60a5fa };
    inline const juce::Colour softGreen { 0xff6bcb77 };
    inline const juce::Colour amber     { 0xfffbbf24 };
    inline const juce::Colour deepAmber { 0xfff59e0b };
    inline const juce::Colour violet    { 0xffa78bfa };
    inline const juce::Colour liveBlue  { 0xff4fc3f7 }; // a live measurement's trace
    inline const juce::Colour teal      { 0xff5eead4 };
    inline const juce::Colour lilac     { 0xffc084fc };
    inline const juce::Colour fuchsia   { 0xffe879f9 };

    // The spectrogram screen's level map, from silence to the loudest level, a quarter of
    // the scale between stops (ARGB, constant so that the renderer's maps can be built
    // from it before any other static).
    inline constexpr std::array<juce::uint32, 5> spectrogramMapArgb { 0xff040007, 0xff51127c, 0xffb73779,
                                                                      0xfffc8961, 0xfffcfdbf };
    // The sound meter's spectrogram map: navy, blue, cyan, green, yellow, orange, red and
    // white at 0, 0.1, 0.28, 0.48, 0.65, 0.8, 0.92 and 1 of the scale.
    inline constexpr std::array<juce::uint32, 8> soundMeterSpectrogramMapArgb { 0xff000028, 0xff0000b4, 0xff00c8dc,
                                                                                0xff00c800, 0xffdcdc00, 0xffff6400,
                                                                                0xffff0000, 0xffffffff };
    inline const juce::Colour spectrogramBackground { 0xff08080a };

    // The time-alignment screen and its charts: a blue-grey palette of their own.
    namespace TimeAlignment
    {
        inline const juce::Colour background      { 0xff080e18 };
        inline const juce::Colour plotFill        { 0xff06101e };
        inline const juce::Colour border          { 0xff1e3050 };
        inline const juce::Colour dimBlue         { 0xff4a6a90 };
        inline const juce::Colour rowText         { 0xffc0d0e8 };
        inline const juce::Colour showButton      { 0xff1a2a1a };
        inline const juce::Colour showButtonOn    { 0xff0a1a0a };
        inline const juce::Colour tableBackground { 0xff0a1220 };
        inline const juce::Colour tableHeader     { 0xff0d1525 };
        inline const juce::Colour oddRow          { 0xff0c1828 };
        inline const juce::Colour selectedRow     { 0xff1a3050 };
    }

    // The sound meter screen and its charts: dark blues of their own.
    namespace SoundMeter
    {
        inline const juce::Colour background         { 0xff07101c };
        inline const juce::Colour plotFill           { 0xff050d17 };
        inline const juce::Colour border             { 0xff1a2e4a };
        inline const juce::Colour dimBlue            { 0xff3d5978 };
        inline const juce::Colour stepperText        { 0xff4a90d9 };
        inline const juce::Colour buttonFace         { 0xff0d1828 };
        inline const juce::Colour fieldFace          { 0xff0a1830 };
        inline const juce::Colour tick               { 0xffb8cce0 };
        inline const juce::Colour delayFace          { 0xff0a1828 };
        inline const juce::Colour delayReferenceFace { 0xff0a2a18 };
        inline const juce::Colour storeFace          { 0xff0d2a40 };
        inline const juce::Colour band               { 0xff5eead4 };
        inline const juce::Colour spectrogramFill    { 0xff020810 };
        inline const juce::Colour hint               { 0xff1a3060 };
        inline const juce::Colour frequencyLabel     { 0xff5a8aaa };
        inline const juce::Colour scaleLabel         { 0xff6090b0 };
    }

    // The channel set-up screen's group boxes and channel buttons.
    namespace Channels
    {
        inline const juce::Colour groupFill  { 0xff0d1520 };
        inline const juce::Colour onFace     { 0xff091a16 };
        inline const juce::Colour offFace    { 0xff0f1319 };
        inline const juce::Colour onText     { 0xffe6e9f0 };
        inline const juce::Colour offText    { 0xff9ba8bf };
        inline const juce::Colour rangeText  { 0xff5a6580 };
    }

    // The mode choice at start-up: its backdrop and its two cards.
    namespace ModeSelect
    {
        inline const juce::Colour backdropTop    { 0xff121216 };
        inline const juce::Colour backdropBottom { 0xff08080b };
        inline const juce::Colour divider        { 0xff2a2a32 };
        inline const juce::Colour subtitle       { 0xff8e8e98 };
        inline const juce::Colour footnote       { 0xff6e6e78 };
        inline const juce::Colour cardTop        { 0xff1c1c21 };
        inline const juce::Colour cardBottom     { 0xff141418 };
        inline const juce::Colour cardOutline    { 0xff2e2e36 };
        inline const juce::Colour cardTitle      { 0xfff2f2f5 };
        inline const juce::Colour cardText       { 0xffd6d6dc };
        inline const juce::Colour cardButton     { 0xffe6e6ea };
    }

    // The splash screen.
    namespace Splash
    {
        inline const juce::Colour background { 0xff08101c };
        inline const juce::Colour title      { 0xffe8f0ff };
        inline const juce::Colour version    { 0xff4a6a9a };
        inline const juce::Colour credit     { 0xff3a5a8a };
        inline const juce::Colour barTrack   { 0xff1a2a40 };
        inline const juce::Colour barStart   { 0xff00c9a7 };
        inline const juce::Colour barEnd     { 0xff7c3aed };
        inline const juce::Colour frame      { 0xff1e2a42 };
    }
}
