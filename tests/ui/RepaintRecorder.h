#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Collects what a component asks to have repainted, and repaints that into a picture the
// way the window system's repaint does (the areas cleared, then the component painted
// with its graphics clipped to them), so a test or benchmark can compare the result of
// partial repaints with a full paint without a window.
//
// Attach to a visible component that has no parent (its repaints then end here); the
// component owns the recorder from then on. Message thread only.
class RepaintRecorder : public juce::CachedComponentImage
{
public:
    static RepaintRecorder& attachTo (juce::Component& c)
    {
        auto* recorder = new RepaintRecorder (c);
        c.setCachedComponentImage (recorder);
        return *recorder;
    }

    // What was asked since the last take, emptied. The component's whole area for a
    // repaint of everything.
    juce::RectangleList<int> take()
    {
        auto r = std::move (region);
        region.clear();
        return r;
    }

    // Repaints what was asked into the picture (the component's size): returns the area.
    juce::RectangleList<int> repaintInto (juce::Image& image)
    {
        auto areas = take();
        if (areas.isEmpty())
            return areas;

        for (auto r : areas)
            image.clear (r);

        juce::Graphics g (image);
        g.reduceClipRegion (areas);
        component.paintEntireComponent (g, true);
        return areas;
    }

    // juce::CachedComponentImage: only the invalidations are used; painting goes to the
    // component itself.
    void paint (juce::Graphics& g) override { component.paintEntireComponent (g, false); }
    bool invalidateAll() override { region = component.getLocalBounds(); return true; }
    bool invalidate (const juce::Rectangle<int>& area) override { region.add (area.getIntersection (component.getLocalBounds())); return true; }
    void releaseResources() override {}

private:
    explicit RepaintRecorder (juce::Component& c) : component (c) {}

    juce::Component& component;
    juce::RectangleList<int> region;
};
