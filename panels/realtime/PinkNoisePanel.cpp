/*
 * Plays pink noise and turns the microphone spectra that come back into a live trace, a running
 * mean and saved snapshots. Start clears the average, registers the noise player with the audio
 * device, subscribes to the input analyser and starts a 33 ms timer. Each tick fetches a spectrum,
 * calibrates it, adds it to the history if it shares no audio with the last one taken, and redraws
 * both traces. Stopping undoes the registration, subscription and timer but keeps the curves.
 */
#include "panels/realtime/PinkNoisePanel.h"

#include "panels/common/Palette.h"

#include "engine/tuning/HarmanScore.h"
#include "engine/stores/MicCalibration.h"
#include "panels/common/LiveScreenControls.h"

#include <cmath>

// Indexed by snapshot slot without a bounds check in takeSnapshot, so the array needs at least
// snapshotSlots entries if the chart gains traces.
const std::array<juce::Colour, 5>& PinkNoisePanel::snapshotColours()
{
    static const std::array<juce::Colour, 5> colours { Palette::softRed, Palette::amber,
                                                       Palette::softGreen, Palette::softBlue,
                                                       Palette::lilac };
    return colours;
}

// Ids start at 1 because a JUCE combo box reports 0 for no selection; the clamp turns that 0 into
// id 1, a count of 1, while id 2 gives counts[1] = 3.
int PinkNoisePanel::averagingCountForId (int id)
{
    constexpr int counts[] = { 1, 3, 5, 10 };
    return counts[juce::jlimit (1, 4, id) - 1];
}

PinkNoisePanel::PinkNoisePanel (AudioEngine& e)
    : engine (e)
{
    display = std::make_unique<SpectrumDisplay>();
    display->setMinimumFrameInterval (SpectrumDisplay::liveFrameMs);
    display->sampleRate = 48000.0;
    display->setDbRange (-90.0f, 15.0f);
    addAndMakeVisible (*display);

    setUpLevelSlider (outputLevelSlider, 5.0, 0.1, juce::dontSendNotification);
    outputLevelSlider.onValueChange = [this] { applyLevel(); };
    // Called by hand because the slider is set up without a notification; otherwise the player's
    // gain and the label would not match the slider until it is first moved.
    applyLevel();
    addAndMakeVisible (outputLevelSlider);

    outputLevelLabel.setFont (juce::Font (10.5f));
    outputLevelLabel.setColour (juce::Label::textColourId, Palette::bodyText);
    addAndMakeVisible (outputLevelLabel);

    averagingBox.addItem ("Instant", 1);
    averagingBox.addItem ("Avg x3", 2);
    averagingBox.addItem ("Avg x5", 3);
    averagingBox.addItem ("Avg x10", 4);
    // The box has no change handler: the timer reads it when it takes a frame, so a new choice
    // shows from the next frame taken.
    averagingBox.setSelectedId (2, juce::dontSendNotification);
    addAndMakeVisible (averagingBox);

    setUpStartStopButton (startButton, running, [this] { start(); }, [this] { stopActivity(); });
    addAndMakeVisible (startButton);

    snapshotButton.onClick = [this] { takeSnapshot(); };
    addAndMakeVisible (snapshotButton);

    statusLabel.setColour (juce::Label::textColourId, Palette::dimText);
    addAndMakeVisible (statusLabel);
}

PinkNoisePanel::~PinkNoisePanel()
{
    // The player is a member, so the device must let go of it before it is destroyed. stopActivity
    // returns early when nothing runs, hence the removal that follows in every case; JUCE ignores
    // a callback that is not registered.
    stopActivity();
    engine.deviceManager.removeAudioCallback (&noise);
}

void PinkNoisePanel::applyLevel()
{
    const double v = outputLevelSlider.getValue();
    noise.gain.store ((double) outputGainForPercent (v));
    outputLevelLabel.setText (formatLevelPercent (v), juce::dontSendNotification);
}

void PinkNoisePanel::start()
{
    frameCount = 0;
    averagedSpectrum.clear();
    history.clear();
    haveFrame = false;

    // The flag keeps the player from being registered twice, which pairs each registration with
    // one removal in stopActivity.
    if (! callbackRegistered)
    {
        engine.addScreenCallback (&noise);
        callbackRegistered = true;
    }

    running = true;
    showRunState (startButton, true, "Start");
    statusLabel.setText ("Measuring...", juce::dontSendNotification);
    micSpectra = engine.inputAnalyser->subscribe();
    startTimer (33);
}

void PinkNoisePanel::stopActivity()
{
    // A repeated stop leaves the status text as it is instead of writing the frame count over it
    // again.
    if (! running)
        return;

    running = false;
    showRunState (startButton, false, "Start");
    statusLabel.setText ("Stopped  (" + juce::String (frameCount) + " frames)", juce::dontSendNotification);

    if (callbackRegistered)
    {
        engine.deviceManager.removeAudioCallback (&noise);
        callbackRegistered = false;
    }

    stopTimer();
    micSpectra.release();
}

//==============================================================================
void PinkNoisePanel::timerCallback()
{
    std::vector<float> live;
    std::uint64_t end = 0;
    if (! engine.inputAnalyser->getSpectrum (live, &end))
        return;

    // Calibrated before anything is stored, so the average and the snapshots carry the correction
    // too and must not be corrected again.
    MicCalibration::getInstance().applyTo (live, noise.sampleRate());

    // The analyser transforms its newest 16384 samples (341 ms at 48 kHz) every 1024
    // samples, and the timer ticks every 33 ms: successive spectra share most of their audio.
    // Only a spectrum of audio entirely after the last frame taken joins the average.
    const auto fftSize = (std::uint64_t) std::max (engine.inputAnalyser->getFftSize(), 1);
    // With 16384 samples per transform and the last frame ending at 20480, a spectrum ending at
    // 35840 (15360 later) only updates the live trace; one ending at 36864 is taken. An end below
    // the last one means the sample count started again, so that frame is taken as well.
    const bool newFrame = ! haveFrame || end < lastFrameEnd || end - lastFrameEnd >= fftSize;
    if (newFrame)
    {
        haveFrame = true;
        lastFrameEnd = end;
        ++frameCount;

        const int count = averagingCountForId (averagingBox.getSelectedId());
        if (count == 1)
        {
            averagedSpectrum = live;
            // Emptying the history means a later return to a longer average builds up from one
            // frame, not from old ones.
            std::deque<std::vector<float>>().swap (history);
        }
        else
        {
            history.push_back (live);
            // A loop, since the choice may have shrunk: going from 10 to 3 with a full history
            // pushes an eleventh frame and drops the oldest eight.
            while ((int) history.size() > count)
                history.pop_front();

            averagedSpectrum.assign (live.size(), 0.0f);
            for (auto& h : history)
                for (size_t j = 0; j < std::min (h.size(), averagedSpectrum.size()); ++j)
                    averagedSpectrum[j] += h[j];
            // Divides by the frames held, not the count chosen, so the mean is right while the
            // history fills: after two frames of "Avg x5" the divisor is 2.
            for (auto& v : averagedSpectrum)
                v /= (float) history.size();
        }
    }

    liveSpectrum = live;

    display->sampleRate = noise.sampleRate();
    display->setTrace (0, live, Palette::cyan, "Live", true, false);
    display->setTrace (1, averagedSpectrum, Palette::green, "Avg", false, false);

    if (juce::Time::getMillisecondCounter() >= statusHeldUntilMs)
        statusLabel.setText ("Measuring... (" + juce::String (frameCount) + " frames)  Avg: "
                                 + juce::String (averagedSeconds(), 1) + " s of audio",
                             juce::dontSendNotification);
}

double PinkNoisePanel::averagedSeconds() const
{
    const double rate = noise.sampleRate();
    if (averagedSpectrum.empty() || ! (rate > 0.0))
        return 0.0;
    const auto frames = std::max<size_t> (history.size(), 1);
    return (double) frames * (double) engine.inputAnalyser->getFftSize() / rate;
}

void PinkNoisePanel::takeSnapshot()
{
    // Empty until the first spectrum arrives. The last live spectrum outlasts a stop, so a
    // snapshot can still be taken then.
    if (liveSpectrum.empty())
        return;

    // Start does not clear the snapshots, so their numbering runs on from one measurement to the
    // next.
    snapshots.push_back (liveSpectrum);
    const int n = (int) snapshots.size();

    // The chart has room for snapshotSlots snapshot traces; later snapshots take the
    // trace (and colour) of the oldest one drawn, so every saved snapshot is on screen.
    const int slot = (n - 1) % snapshotSlots;
    display->setTrace (firstSnapshotTrace + slot, snapshots.back(), snapshotColours()[(size_t) slot],
                       "Snap " + std::to_string (n), false, false);
    statusLabel.setText ("Snapshot " + juce::String (n) + " saved", juce::dontSendNotification);
    statusHeldUntilMs = juce::Time::getMillisecondCounter() + 2000;   // readable before the next tick's text
}

//==============================================================================
void PinkNoisePanel::paint (juce::Graphics& g)
{
    g.fillAll (Palette::black);
}

void PinkNoisePanel::resized()
{
    const int w = std::max (0, getWidth() - 12);
    const int h = std::max (0, getHeight() - 12);
    juce::Rectangle<int> area (6, 6, w, h);

    auto row = area.removeFromTop (std::min (h, 38));
    // Takes each control's width from what is left of the row, so the calls' order is the order on
    // screen. In a panel 400 wide the row has 388: the first four take 378, the snapshot button
    // gets 10 and the status label nothing.
    auto place = [&row] (juce::Component& c, int nominal)
    {
        auto slot = row.removeFromLeft (std::min (nominal, row.getWidth()));
        c.setBounds (slot.reduced (2));
    };
    place (startButton, 80);
    place (outputLevelSlider, 120);
    place (outputLevelLabel, 88);
    place (averagingBox, 90);
    place (snapshotButton, 90);
    statusLabel.setBounds (row.reduced (2));

    area.removeFromTop (std::min (4, area.getHeight()));
    display->setBounds (area);
}
