#pragma once

#include "tests/ui/PixelTestSupport.h"
#include "tests/ui/MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

// Helpers for the chart tests: pictures of charts with pixel checks, and a mouse that
// sends synthesised events through a real window's peer (under the test run's X server),
// so they reach the chart the way the framework dispatches real ones: press, drag,
// release, double click (from two quick clicks) and the wheel, with or without Ctrl.
namespace charttest
{
    using pixeltest::useProgramFonts;
    using pixeltest::savePng;
    using pixeltest::blend;
    using pixeltest::countPixels;

    // The component painted into an ARGB image at scale 1.
    inline juce::Image render (juce::Component& c)
    {
        juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
        juce::Graphics g (image);
        c.paintEntireComponent (g, true);
        return image;
    }

    inline bool closeTo (juce::Colour a, juce::Colour b, int tolerance = 6) { return pixeltest::closeTo (a, b, tolerance); }

    inline int countColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 6)
    {
        return countPixels (image, area, [&] (juce::Colour c) { return closeTo (c, colour, tolerance); });
    }

    // Topmost row in column x (within rows [top, bottom)) whose pixel is close to the colour; -1 if none.
    inline int topmostRow (const juce::Image& image, int x, juce::Colour colour, int top = 0, int bottom = -1, int tolerance = 6)
    {
        if (bottom < 0)
            bottom = image.getHeight();
        for (int y = juce::jmax (0, top); y < juce::jmin (bottom, image.getHeight()); ++y)
            if (closeTo (image.getPixelAt (x, y), colour, tolerance))
                return y;
        return -1;
    }

    // Topmost row in column x (within rows [top, bottom)) whose pixel passes the test; -1 if none.
    inline int topmostRowWhere (const juce::Image& image, int x, const std::function<bool (juce::Colour)>& test,
                                int top = 0, int bottom = -1)
    {
        if (bottom < 0)
            bottom = image.getHeight();
        for (int y = juce::jmax (0, top); y < juce::jmin (bottom, image.getHeight()); ++y)
            if (test (image.getPixelAt (x, y)))
                return y;
        return -1;
    }

    // The runs of pixel columns in rows [top, bottom) that hold a pixel brighter than a
    // dark background (the words of an axis' labels), runs less than minGap columns apart
    // joined into one, left to right.
    inline std::vector<juce::Range<int>> textRuns (const juce::Image& image, int top, int bottom, int minGap = 4)
    {
        std::vector<juce::Range<int>> runs;
        top = juce::jmax (0, top);
        bottom = juce::jmin (bottom, image.getHeight());
        for (int x = 0; x < image.getWidth(); ++x)
        {
            bool ink = false;
            for (int y = top; y < bottom && ! ink; ++y)
                ink = image.getPixelAt (x, y).getPerceivedBrightness() > 0.2f;
            if (! ink)
                continue;
            if (! runs.empty() && x - runs.back().getEnd() < minGap)
                runs.back().setEnd (x + 1);
            else
                runs.push_back ({ x, x + 1 });
        }
        return runs;
    }

    //==========================================================================
    // Puts a component in a window of its own and drives it with synthesised mouse
    // events. Nothing pumps the message loop between the events of one gesture, so the X
    // server's own pointer never interferes.
    class Mouse
    {
    public:
        explicit Mouse (juce::Component& c) : component (c)
        {
            component.addToDesktop (juce::ComponentPeer::windowIsTemporary);
            component.setVisible (true);
            testsupport::runMessageLoopFor (30);
        }

        ~Mouse()
        {
            juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
            component.removeFromDesktop();
        }

        juce::ComponentPeer& peer() const
        {
            auto* p = component.getPeer();
            jassert (p != nullptr);
            return *p;
        }

        void press (juce::Point<float> p)
        {
            newGesture();
            send (p, juce::ModifierKeys::leftButtonModifier);
        }

        void dragTo (juce::Point<float> p)   { time += 10; send (p, juce::ModifierKeys::leftButtonModifier); }
        void release (juce::Point<float> p)  { time += 10; send (p, 0); }

        void drag (juce::Point<float> from, juce::Point<float> to, int steps = 4)
        {
            press (from);
            for (int i = 1; i <= steps; ++i)
                dragTo (from + (to - from) * ((float) i / (float) steps));
            release (to);
        }

        void click (juce::Point<float> p)
        {
            press (p);
            release (p);
        }

        void doubleClick (juce::Point<float> p)
        {
            press (p);
            release (p);
            time += 60;
            send (p, juce::ModifierKeys::leftButtonModifier);
            time += 10;
            send (p, 0);
        }

        void wheel (juce::Point<float> p, float deltaY, bool ctrl = false)
        {
            newGesture();
            send (p, 0); // move there first
            juce::ModifierKeys::currentModifiers = ctrl ? juce::ModifierKeys (juce::ModifierKeys::ctrlModifier) : juce::ModifierKeys();

            juce::MouseWheelDetails details;
            details.deltaX = 0.0f;
            details.deltaY = deltaY;
            details.isReversed = false;
            details.isSmooth = false;
            details.isInertial = false;
            time += 10;
            peer().handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, p, time, details);

            juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        }

        // Keys held through the following events (juce::ModifierKeys flags, e.g. Shift).
        int heldKeys = 0;

    private:
        // A new gesture: never part of an earlier click, and never earlier than now (a real
        // X click made earlier in the run carries the real time, and a press stamped before
        // it would read as older than that click).
        static void newGesture()
        {
            time = std::max (time, juce::Time::currentTimeMillis()) + 1000;
        }

        void send (juce::Point<float> p, int buttons)
        {
            juce::ModifierKeys::currentModifiers = juce::ModifierKeys (heldKeys);
            peer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, juce::ModifierKeys (buttons | heldKeys),
                                     juce::MouseInputSource::defaultPressure, 0.0f, time);
        }

        juce::Component& component;
        static inline juce::int64 time = juce::Time::currentTimeMillis();
    };
}
