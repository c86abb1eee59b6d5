#include "panels/common/SteppedSnapshot.h"

SteppedSnapshot::SteppedSnapshot (juce::Component& c)
    : component (&c)
{
}

bool SteppedSnapshot::paintNext()
{
    if (over || component == nullptr)
    {
        over = true;
        return false;
    }

    auto& c = *component;
    if (! image.isValid())
    {
        // The image alone: the system hands a new picture's memory over as it is first
        // written, which on a busy machine takes as long as painting a chart.
        if (c.getWidth() <= 0 || c.getHeight() <= 0)
        {
            over = true;
            return false;
        }
        image = juce::Image (c.isOpaque() ? juce::Image::RGB : juce::Image::ARGB, c.getWidth(), c.getHeight(), false);
        image.clear (image.getBounds());
        return true;
    }

    if (g == nullptr)
    {
        // The component's own paint, with its opaque children clipped out as JUCE does.
        g = std::make_unique<juce::Graphics> (image);
        children = c.getNumChildComponents();
        juce::Graphics::ScopedSaveState state (*g);
        g->reduceClipRegion (c.getLocalBounds());
        for (auto* child : c.getChildren())
            if (child->isVisible() && child->isOpaque() && ! child->isTransformed())
                g->excludeClipRegion (child->getBounds());
        if (! g->isClipEmpty())
            c.paint (*g);
        return true;
    }

    if (next < children)
    {
        paintChild (next++);
        return true;
    }

    // Children added since the first piece, then what is painted over the children.
    for (int i = children; i < c.getNumChildComponents(); ++i)
        paintChild (i);
    {
        juce::Graphics::ScopedSaveState state (*g);
        c.paintOverChildren (*g);
    }
    over = true;
    g = nullptr;
    return false;
}

void SteppedSnapshot::paintChild (int index)
{
    auto& c = *component;
    auto* child = c.getChildComponent (index);
    if (child == nullptr || ! child->isVisible())
        return;

    juce::Graphics::ScopedSaveState state (*g);
    if (child->isTransformed())
    {
        g->addTransform (child->getTransform());
        if (g->reduceClipRegion (child->getBounds()))
        {
            g->setOrigin (child->getPosition());
            child->paintEntireComponent (*g, false);
        }
        return;
    }

    if (! g->reduceClipRegion (child->getBounds()))
        return;
    bool nothingClipped = true;
    for (int j = index + 1; j < c.getNumChildComponents(); ++j)
    {
        auto* sibling = c.getChildComponent (j);
        if (sibling->isOpaque() && sibling->isVisible() && ! sibling->isTransformed())
        {
            nothingClipped = false;
            g->excludeClipRegion (sibling->getBounds());
        }
    }
    if (nothingClipped || ! g->isClipEmpty())
    {
        g->setOrigin (child->getPosition());
        child->paintEntireComponent (*g, false);
    }
}

juce::Image SteppedSnapshot::finish()
{
    while (paintNext())
    {
    }
    return image;
}
