#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// The eight explanatory figures that the manual and the guide dialog draw: vector drawings
// into any rectangle, each with a caption and a preferred height for a width. They read
// no measurement and no setting; the responses they show come from fixed formulas.
//
//   0 signal path, 1 order of work, 2 microphone in the car, 3 input level,
//   4 before/after response, 5 crossover overlap, 6 delay from distance,
//   7 close-up measurement.
//
// Threads: message thread (inside a component's paint); nothing is cached.

// Draws figure `index` into `area`; any other index draws nothing.
void drawManualFigure (juce::Graphics& g, int index, juce::Rectangle<int> area);

// The figure's caption; "" for any other index.
juce::String manualFigureCaption (int index);

// The height at which the figure is drawn for a width; 200 for any other index.
int manualFigureHeight (int index, int width);

// The small frequency chart of figures 4 and 5: where a frequency and a level fall.
struct FigurePlot
{
    float x = 0, y = 0, width = 0, height = 0;
    float topDb = 0, bottomDb = 0;

    float xOf (float hz) const;   // log axis, 20 Hz .. 20 kHz, clamped
    float yOf (float db) const;   // clamped to the chart
};

// The boxes of figure 2, the recommended order of work, in their order: each names a
// screen and the guided step that does that work, so that the figure and the guided mode
// keep one order.
struct WorkOrderBox
{
    const char* title;
    const char* subtitle;
    const char* guidedStep;   // id of the guided step (AutoFlow::steps) that does this work
};
const std::vector<WorkOrderBox>& manualWorkOrder();

// Shared drawing steps of the figures.
void drawFigureFrame (juce::Graphics& g, juce::Rectangle<int> area);
void drawFigureBox (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& title, juce::Colour colour,
                    const juce::String& subtitle, float fontHeight);
void drawFigureArrow (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, juce::Colour colour, float thickness);
void drawFigureText (juce::Graphics& g, juce::Rectangle<int> r, const juce::String& text, juce::Colour colour,
                     juce::Justification justification, float fontHeight);
void drawFrequencyGrid (juce::Graphics& g, const FigurePlot& plot);
