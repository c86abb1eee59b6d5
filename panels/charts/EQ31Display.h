#pragma once

#include "panels/charts/ChartPlot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The graphic-equaliser editor: one handle per band on a smooth curve. A drag moves the
// pressed band's gain (the full height spans twice the range), the wheel nudges the band
// under the mouse by 0.5 dB per unit of wheel movement, a double click sets it to 0 dB.
// Every mouse edit reports (band, gain) through onChange; the owner decides what the
// gain does. Repaints only when edited or given new gains (message thread only).
//
// A display narrower than its two 52-pixel margins draws nothing and ignores the mouse.
class EQ31Display : public juce::Component,
                    public ChartPlot
{
public:
    EQ31Display (int bandCount, float rangeDb);
    ~EQ31Display() override;

    // Copies the gains when there are exactly bandCount of them; otherwise does nothing.
    // Does not call onChange.
    void setGains (const std::vector<float>& gains);

    // Every gain to 0, without onChange.
    void resetGains();

    // The response the gains make together, as the owner's equaliser sounds (its bands
    // overlap, so the sum is not the handles' curve): value k lies at band position
    // k x (bandCount - 1) / (size - 1) on the band axis. Drawn over the handles' curve in
    // amber with the legend "합산 응답"; empty draws none. Repaints.
    void setSummedCurve (const std::vector<float>& db);
    const std::vector<float>& getSummedCurve() const noexcept { return summed; }

    const std::vector<float>& getGains() const noexcept    { return gains; }
    const std::vector<float>& getCentres() const noexcept  { return centres; }
    int getBandCount() const noexcept                      { return bandCount; }
    float getRangeDb() const noexcept                      { return rangeDb; }

    // Geometry: bands evenly spaced between 52 pixels from either edge, +rangeDb at y = 12
    // and -rangeDb at y = height - 12.
    float xForBand (int band) const;
    int bandAtX (float x) const;   // -1 when the display has no room for bands
    float yForGain (float gainDb) const;
    // From the first band to the last, from +rangeDb to -rangeDb; empty without room for bands.
    juce::Rectangle<int> plotBounds() const override;

    // Label of a band's centre frequency: below 1000 Hz the whole number, below 10 kHz the
    // kHz with one decimal ("1.0k", "2.5k"), above in its shortest form ("10k", "12.5k").
    static juce::String bandLabel (float hz);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    std::function<void (int band, float gainDb)> onChange;

private:
    bool hasRoom() const;
    void edit (int band, float gainDb);

    int bandCount;
    float rangeDb;
    std::vector<float> centres;
    std::vector<float> gains;
    std::vector<float> summed;
    int dragBand = -1;
    float dragStartY = 0.0f;
    float dragStartGain = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EQ31Display)
};
