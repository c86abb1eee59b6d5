#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A component painted into an image of its size in pieces, as createComponentSnapshot
// paints it at once: the image made and cleared, its own paint, then each visible child in turn (in child order, with
// the opaque siblings in front clipped out, as JUCE paints them), then paintOverChildren.
// A screen of large charts takes far longer than the window may wait to paint as a whole;
// painted a piece per message, the window reads its input between the pieces.
//
// The image is made at the first piece, at the component's size then (the component's own
// paint comes with the second); the component should keep its size and children until the
// last piece (a child added meanwhile is
// painted in the last piece, one removed is skipped). A component without a size gives
// no image.
//
// Message thread only.
class SteppedSnapshot
{
public:
    explicit SteppedSnapshot (juce::Component& component);

    // Paints the next piece; false once every piece is painted (then nothing happens).
    bool paintNext();
    // Paints every piece left and returns the image (invalid without a size).
    juce::Image finish();

    // How many pieces a component of this many children takes: the image, its own paint,
    // one per child and the paint over the children.
    static int piecesFor (const juce::Component& component) { return component.getNumChildComponents() + 3; }

private:
    void paintChild (int index);

    juce::Component::SafePointer<juce::Component> component;
    juce::Image image;
    std::unique_ptr<juce::Graphics> g;
    int next = 0;
    int children = 0;
    bool over = false;

    JUCE_DECLARE_NON_COPYABLE (SteppedSnapshot)
};
