#pragma once

#include "engine/audio/AudioEngine.h"
#include "engine/analysis/BackgroundAnalysis.h"
#include "engine/signals/ListeningTone.h"
#include "engine/signals/LogSweep.h"
#include "engine/audio/EngineSignalPause.h"
#include "engine/audio/MeasurementRun.h"
#include "engine/analysis/StereoImaging.h"
#include "panels/charts/ChartZoom.h"
#include "panels/common/PanelActivity.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The left/right imaging screen: sweeps the outputs of the left side, then, after half a
// second, those of the right side, records the microphone each time, and shows the level
// difference per fractional-octave band on a chart, where the image sits on a dashboard
// bar, a verdict, and the regions in which one side is louder, each of which can be
// listened to with a sine tone at its centre.
//
// All analysis comes from StereoImaging; each side is one MeasurementRun (playback and
// recording armed in one step, the run's own copy of the output list, refusal without a
// microphone input, watchdog). The engine's own signal is stopped for the whole
// measurement, gap included, and restored after it. The listening tone is a
// ListeningTone, mixed with the engine's signal.
//
// Each side's analysis (a deconvolution of the whole recording) runs on the analysis
// thread (BackgroundAnalysis); the measurement goes on when its result is back.
//
// Threads: everything here runs on the message thread; the audio callbacks belong to the
// run and the tone, and each side's analysis (on a copy of its recording, the shared
// sweep and the bands) to the analysis thread.
class ImagingPanel : public juce::Component,
                     public juce::Timer,
                     public PanelActivity
{
public:
    using SideResult = StereoImaging::SideResult;
    using Region = StereoImaging::Region;
    using Verdict = StereoImaging::Verdict;

    enum State : int { idle = 0, measuringLeft = 1, gap = 2, measuringRight = 3 };

    // Where each piece of the screen lies (computeLayout).
    struct Layout
    {
        juce::Rectangle<int> topBar, outputArea, hint, chart, list, listenRow, dashboardBar, verdictText;
    };

    // The list of biased regions; a click selects one (never starts the tone).
    class RegionList : public juce::Component
    {
    public:
        explicit RegionList (ImagingPanel& ownerPanel) : owner (ownerPanel) {}
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;

        // The range of a region as the list writes it ("50.4 - 504", "2.5k - 13k").
        static juce::String rangeText (const Region& region);

        // The top of the first row.
        int firstRowY() const;

    private:
        ImagingPanel& owner;
    };

    explicit ImagingPanel (AudioEngine& engine);
    ~ImagingPanel() override;

    // The measure button: checks the output columns, stops the engine's signal and the
    // tone, builds the sweep for the device's rate and starts the left side.
    void startMeasurement();
    // Ends a run at once; the engine's signal comes back.
    void stopMeasurement();
    // The resolution box: 1/n octave; band levels and regions from the stored spectra.
    void setResolution (int bandsPerOctave);
    // Recomputes the regions; selects the first.
    void findBiasedRegions();
    Verdict computeVerdict() const;
    juce::String regionAdvice (const Region& region) const { return StereoImaging::regionAdvice (region); }

    // The listen buttons (mode 1 left only, 2 right only, 3 both) and the listen stop
    // button.
    void startListening (int mode);
    void stopListening();

    // The indices of the ticked toggles of the left or the right output column.
    std::vector<int> selectedOutputs (bool left) const;
    void updateListenControls();
    void rebuildOutputToggles();

    Layout computeLayout() const;

    // Texts of the chart's hover read-out.
    static juce::String hoverFrequencyText (float hz);
    static juce::String hoverDifferenceText (float differenceDb);

    void stopActivity() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void timerCallback() override;

    AudioEngine& engine;

    // Controls.
    juce::ComboBox durationBox, resolutionBox, colourBox;
    juce::TextButton measureButton { "Measure" };
    juce::TextButton stopButton { "Stop" };
    juce::Label statusLabel, hintLabel, leftOutputsLabel, rightOutputsLabel, listenLabel;
    juce::Viewport leftViewport, rightViewport;
    juce::Component leftContent, rightContent;
    juce::OwnedArray<juce::ToggleButton> leftToggles, rightToggles;
    juce::TextButton listenLeftButton, listenRightButton, listenBothButton, listenStopButton;
    RegionList regionList { *this };
    ChartZoom zoom;

    // Chart view.
    float freqMin = 20.0f, freqMax = 20000.0f, rangeDb = 12.0f;
    int colourMode = 1; // 0 one colour, 1 by side, 2 by size of the difference
    bool hovering = false;
    juce::Point<float> mousePos;

    // Results.
    StereoImaging::Bands bands = StereoImaging::makeBands (3);
    SideResult leftResult, rightResult;
    std::vector<Region> regions;
    int selectedRegion = -1;

    // The run.
    int state = idle;
    int gapTicks = 0;
    double deviceSampleRate = 48000.0;
    std::shared_ptr<const LogSweep> logSweep; // shared with the analyses of the run's sides
    std::vector<int> runLeftOutputs, runRightOutputs; // the columns as they were at the start
    MeasurementRun run { engine };
    BackgroundAnalysis analysis; // the analysis of the side just recorded
    // Held over both sides and the gap between them, so that the engine's own signal does
    // not play in the gap.
    EngineSignalPause enginePause { engine };
    bool engineHeld = false;

    ListeningTone tone { engine };

private:
    void startSide (bool left);
    void finishSide (bool left, MeasurementRun::Result& result);
    // After a side's analysis: on to the gap and the right side, or the verdict.
    void sideAnalysed (bool left);
    void endRun();
    void layoutOutputColumn (juce::Rectangle<int> column, juce::Label& label, juce::Viewport& viewport,
                             juce::Component& content, juce::OwnedArray<juce::ToggleButton>& toggles);
    void drawChart (juce::Graphics& g, juce::Rectangle<int> area);
    void drawDashboard (juce::Graphics& g, const Layout& layout);
    void zoomFrequency (float factor);
    void zoomLevel (float factor);
    bool bothValid() const noexcept { return leftResult.valid && rightResult.valid; }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImagingPanel)
};
