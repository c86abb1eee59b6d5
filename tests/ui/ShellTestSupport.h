#pragma once

#include "tests/ui/PixelTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Helpers for the shell's window tests: pixels of snapshots, saved pictures, finding
// windows and children.
namespace shelltest
{
    inline juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    using pixeltest::useProgramFonts;
    using pixeltest::savePng;
    using pixeltest::blend;
    using pixeltest::countPixels;

    // A component painted into an ARGB image at scale 1.
    inline juce::Image snapshot (juce::Component& c)
    {
        return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f).convertedToFormat (juce::Image::ARGB);
    }

    inline bool closeTo (juce::Colour a, juce::Colour b, int tolerance = 2) { return pixeltest::closeTo (a, b, tolerance); }

    // Pixels that differ clearly from the background colour: the "ink" of text or lines.
    inline juce::Array<juce::Point<int>> inkMask (const juce::Image& image, juce::Rectangle<int> area,
                                                  juce::Colour background, int tolerance = 40)
    {
        juce::Array<juce::Point<int>> ink;
        area = area.getIntersection (image.getBounds());
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (! closeTo (image.getPixelAt (x, y), background, tolerance))
                    ink.add ({ x - area.getX(), y - area.getY() });
        return ink;
    }

    // Text drawn white on black in this font, for comparing glyph shapes.
    inline juce::Image renderText (const juce::String& text, const juce::Font& font, int width = 200, int height = 40)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        g.setColour (juce::Colours::white);
        g.setFont (font);
        g.drawText (text, image.getBounds(), juce::Justification::centred, false);
        return image;
    }

    inline int inkCount (const juce::Image& image)
    {
        return countPixels (image, image.getBounds(), [] (juce::Colour c) { return c.getBrightness() > 0.3f; });
    }

    inline bool sameImage (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    }

    // The first child (depth first) of this type that satisfies the test.
    template <typename Type>
    Type* findChild (juce::Component& root, const std::function<bool (Type&)>& test = {})
    {
        for (auto* child : root.getChildren())
        {
            if (auto* typed = dynamic_cast<Type*> (child))
                if (! test || test (*typed))
                    return typed;
            if (auto* found = findChild<Type> (*child, test))
                return found;
        }
        return nullptr;
    }

    // The texts of a combo box's items, in order.
    inline juce::StringArray itemTexts (const juce::ComboBox& box)
    {
        juce::StringArray texts;
        for (int i = 0; i < box.getNumItems(); ++i)
            texts.add (box.getItemText (i));
        return texts;
    }

    // The id of the combo box's item with this text; 0 (no item's id) when none has it.
    inline int itemIdOf (const juce::ComboBox& box, const juce::String& text)
    {
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == text)
                return box.getItemId (i);
        return 0;
    }

    // The first top-level window of this type.
    template <typename Type>
    Type* findTopLevel()
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* w = dynamic_cast<Type*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                return w;
        return nullptr;
    }

    // A synthetic mouse event at a component-relative position.
    inline juce::MouseEvent mouseEventAt (juce::Component& c, juce::Point<float> position,
                                          juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        return juce::MouseEvent (source, position, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &c, &c, juce::Time::getCurrentTime(), position, juce::Time::getCurrentTime(), 1, false);
    }
}
