/*
 * Connects the controls of a two-channel oscilloscope with its trace display, its audio callback
 * and a signal generator. Handlers write display fields, panel fields that the next timer tick
 * reads, or atomics in scope. While a capture runs, each tick copies the newest samples, lets the
 * trigger search choose a frame, and hands that frame to the display and the readout. Capture and
 * generator share one registration of scope as audio callback, so a change to either flag has to
 * be followed by updateAudioCallback. stopActivity ends both together.
 */
#include "panels/workbench/OscilloscopePanel.h"

#include "panels/common/ButtonStyling.h"
#include "panels/common/Palette.h"
#include "platform/Fonts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    // The button flips itself before onClick runs, so the handlers read getToggleState as the new
    // state. The starting state is set silently, which leaves the matching display or scope field
    // at its own default until the first click.
    void makeToggle (juce::TextButton& button, bool on)
    {
        button.setClickingTogglesState (true);
        button.setToggleState (on, juce::dontSendNotification);
    }

    // Below 1 ms the step is shown in microseconds, rounded so that a float product slightly off a
    // whole number still reads right: 0.5 gives "500 us/div", 20 gives "20 ms/div".
    juce::String timeBaseText (float ms)
    {
        if (ms < 1.0f)
            return juce::String (juce::roundToInt (ms * 1000.0f)) + " us/div";
        return juce::String ((int) ms) + " ms/div";
    }
}

OscilloscopePanel::OscilloscopePanel (AudioEngine& e)
    : engine (e), display (std::make_unique<ScopeDisplay>())
{
    addAndMakeVisible (*display);

    // Channels and math.
    makeToggle (ch1Button, true);
    ch1Button.onClick = [this] { display->showCh1 = ch1Button.getToggleState(); display->repaint(); };
    makeToggle (ch2Button, true);
    ch2Button.onClick = [this] { display->showCh2 = ch2Button.getToggleState(); display->repaint(); };
    makeToggle (mathButton, false);
    mathButton.onClick = [this] { display->showMath = mathButton.getToggleState(); display->repaint(); };

    for (auto* box : { &voltsBoxCh1, &voltsBoxCh2 })
    {
        // Ids start at 1 because a ComboBox uses 0 for "nothing selected", so id 4 below stands
        // for voltsPerDivSteps[3].
        for (size_t i = 0; i < voltsPerDivSteps.size(); ++i)
            box->addItem (juce::String (voltsPerDivSteps[i], 2) + " V", (int) i + 1);
        box->setSelectedId (4, juce::dontSendNotification);
    }
    voltsBoxCh1.onChange = [this]
    {
        // The clamp turns id 0 into 1, since subtracting 1 from 0 as size_t would index far
        // outside the table. The upper limit needs voltsPerDivSteps to hold at least six entries,
        // here and in stepVolts.
        display->voltsPerDivCh1 = voltsPerDivSteps[(size_t) juce::jlimit (1, 6, voltsBoxCh1.getSelectedId()) - 1];
        display->repaint();
    };
    voltsBoxCh2.onChange = [this]
    {
        display->voltsPerDivCh2 = voltsPerDivSteps[(size_t) juce::jlimit (1, 6, voltsBoxCh2.getSelectedId()) - 1];
        display->repaint();
    };

    mathModeBox.addItem ("CH1-CH2", 1);
    mathModeBox.addItem ("CH1+CH2", 2);
    mathModeBox.addItem ("CH1xCH2", 3);
    mathModeBox.setSelectedId (1, juce::dontSendNotification);
    mathModeBox.onChange = [this] { display->mathMode = mathModeBox.getSelectedId() - 1; };

    // Time base and trigger.
    for (size_t i = 0; i < timeBaseSteps.size(); ++i)
        timeBaseBox.addItem (timeBaseText (timeBaseSteps[i]), (int) i + 1);
    // Selected silently, so the handler does not run and msPerDiv keeps its initial value, which
    // has to be the step at timeBaseIndex.
    timeBaseBox.setSelectedId (timeBaseIndex + 1, juce::dontSendNotification);
    timeBaseBox.onChange = [this]
    {
        // Index and milliseconds change together: the step buttons and the zoom work from the
        // index, the timer from msPerDiv.
        timeBaseIndex = juce::jlimit (0, (int) timeBaseSteps.size() - 1, timeBaseBox.getSelectedId() - 1);
        msPerDiv = timeBaseSteps[(size_t) timeBaseIndex];
    };
    timeDownButton.onClick = [this] { if (timeBaseIndex > 0) selectTimeBase (timeBaseIndex - 1); };
    timeUpButton.onClick = [this] { if (timeBaseIndex < (int) timeBaseSteps.size() - 1) selectTimeBase (timeBaseIndex + 1); };

    triggerModeBox.addItem ("AUTO", 1);
    triggerModeBox.addItem ("NORMAL", 2);
    triggerModeBox.addItem ("SINGLE", 3);
    triggerModeBox.setSelectedId (1, juce::dontSendNotification);
    triggerModeBox.onChange = [this]
    {
        // The cast needs the enum's values in the order of the items: SINGLE, id 3, becomes value
        // 2. A change of mode also re-arms a finished single shot.
        triggerMode = (ScopeTriggerMode) juce::jlimit (0, 2, triggerModeBox.getSelectedId() - 1);
        singleDone = false;
    };

    triggerLevelSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    triggerLevelSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    triggerLevelSlider.setRange (-1.0, 1.0, 0.01);
    triggerLevelSlider.setValue (0.0, juce::sendNotificationAsync);
    triggerLevelSlider.onValueChange = [this]
    {
        const auto v = (float) triggerLevelSlider.getValue();
        triggerLevel = v;
        display->triggerMarker = v;
        display->repaint();
        triggerLabel.setText ("T:" + juce::String (v, 2), juce::dontSendNotification);
    };
    triggerLabel.setColour (juce::Label::textColourId, Palette::orange);
    // The wheel over the traces moves the trigger level itself, so the drawn marker and
    // the level the trigger search uses stay the same.
    display->onWheel = [this] (float deltaY)
    {
        // Going through the slider keeps the level within -1 to 1 and on the 0.01 grid; a deltaY
        // of 0.4 moves it by 0.02.
        triggerLevelSlider.setValue (triggerLevelSlider.getValue() + deltaY * 0.05, juce::sendNotificationSync);
    };

    makeToggle (cursorButton, false);
    cursorButton.onClick = [this] { display->cursorsOn = cursorButton.getToggleState(); display->repaint(); };
    makeToggle (persistButton, false);
    persistButton.onClick = [this]
    {
        display->persistence = persistButton.getToggleState();
        if (! display->persistence)
            display->clearHistory();
        display->repaint();
    };
    snapButton.onClick = [this] { takeSnapshot(); };
    clearSnapButton.onClick = [this] { clearSnapshots(); };

    makeClickToggle (startButton);
    startButton.onClick = [this] { toggleCapture(); };

    for (auto* s : { &offsetSliderCh1, &offsetSliderCh2 })
    {
        s->setSliderStyle (juce::Slider::LinearVertical);
        s->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        s->setRange (-2.0, 2.0, 0.01);
        s->setValue (0.0, juce::sendNotificationAsync);
    }
    offsetSliderCh1.onValueChange = [this] { display->offsetCh1 = (float) offsetSliderCh1.getValue(); display->repaint(); };
    offsetSliderCh2.onValueChange = [this] { display->offsetCh2 = (float) offsetSliderCh2.getValue(); display->repaint(); };

    readoutLabel.setColour (juce::Label::textColourId, Palette::dimText);
    readoutLabel.setFont (Fonts::mono (9.5f));

    // Zoom buttons of the traces: one step of the time base or of both volt scales.
    display->onZoomTime = [this] (float factor)
    {
        // Only the direction of the factor counts: below 1 selects the previous table entry,
        // anything else the next. At either end the clamp returns the current index and nothing is
        // selected.
        const int next = juce::jlimit (0, (int) timeBaseSteps.size() - 1, timeBaseIndex + (factor < 1.0f ? -1 : 1));
        if (next != timeBaseIndex)
            selectTimeBase (next);
    };
    display->onZoomVolts = [this] (float factor) { stepVolts (factor); };

    // Generator.
    for (int i = 0; i < ScopeGenerator::numWaveforms; ++i)
        waveformBox.addItem (ScopeGenerator::waveformName (i), i + 1);
    waveformBox.setSelectedId (1, juce::dontSendNotification);
    waveformBox.onChange = [this]
    {
        // Relaxed order is enough because each generator setting is a value of its own and
        // publishes no other data.
        scope.waveform.store (juce::jlimit (0, ScopeGenerator::numWaveforms - 1, waveformBox.getSelectedId() - 1),
                        std::memory_order_relaxed);
    };

    frequencySlider.setSliderStyle (juce::Slider::LinearHorizontal);
    frequencySlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    frequencySlider.setRange (ScopeGenerator::minFrequency, ScopeGenerator::maxFrequency, 1.0);
    frequencySlider.setSkewFactor (ScopeGenerator::frequencySkewFactor(), false);
    frequencySlider.onValueChange = [this]
    {
        const auto hz = (float) frequencySlider.getValue();
        scope.frequency.store (hz, std::memory_order_relaxed);
        frequencyLabel.setText (ScopeGenerator::frequencyText (hz), juce::dontSendNotification);
    };
    // Set after the handler is installed; the notification is posted, so the handler fills in
    // scope.frequency and the label from the message loop.
    frequencySlider.setValue (1000.0, juce::sendNotificationAsync);
    frequencyLabel.setColour (juce::Label::textColourId, Palette::bodyText);

    makeToggle (vibratoButton, false);
    vibratoButton.onClick = [this] { scope.vibratoOn.store (vibratoButton.getToggleState(), std::memory_order_relaxed); };

    makeToggle (genButton, false);
    genButton.onClick = [this]
    {
        const bool on = genButton.getToggleState();
        // Stored before updateAudioCallback, which reads this flag. The generator can therefore
        // run without a capture.
        scope.generatorOn.store (on, std::memory_order_relaxed);
        genButton.setButtonText (on ? "Gen:ON" : "Gen:OFF");
        updateAudioCallback();
    };

    for (auto* c : std::initializer_list<juce::Component*> {
             &ch1Button, &voltsBoxCh1, &ch2Button, &voltsBoxCh2, &mathButton, &mathModeBox,
             &timeDownButton, &timeBaseBox, &timeUpButton, &triggerModeBox, &triggerLevelSlider, &triggerLabel,
             &cursorButton, &persistButton, &snapButton, &clearSnapButton, &startButton,
             &waveformBox, &frequencySlider, &frequencyLabel, &vibratoButton, &genButton,
             &offsetSliderCh1, &offsetSliderCh2, &readoutLabel })
        addAndMakeVisible (*c);
}

OscilloscopePanel::~OscilloscopePanel()
{
    // The callback goes before any member it uses.
    stopActivity();
    // Does nothing when stopActivity has already removed the callback through updateAudioCallback.
    if (callbackRegistered)
        engine.deviceManager.removeAudioCallback (&scope);
}

// Goes through the box so that its onChange sets timeBaseIndex and msPerDiv; the synchronous
// notification means both are current on return. Callers pass an index within the table.
void OscilloscopePanel::selectTimeBase (int index)
{
    timeBaseBox.setSelectedId (index + 1, juce::sendNotificationSync);
}

// Each channel moves one step and stops at its own end, so the distance between the two can
// shrink: ids 6 and 4 with a factor of 2 become 6 and 5. The math trace takes CH1's new scale.
void OscilloscopePanel::stepVolts (float factor)
{
    const int step = factor < 1.0f ? -1 : 1;
    const int id1 = juce::jlimit (1, 6, voltsBoxCh1.getSelectedId() + step);
    const int id2 = juce::jlimit (1, 6, voltsBoxCh2.getSelectedId() + step);
    voltsBoxCh1.setSelectedId (id1, juce::sendNotificationSync);
    voltsBoxCh2.setSelectedId (id2, juce::sendNotificationSync);
    display->voltsPerDivMath = voltsPerDivSteps[(size_t) id1 - 1];
    display->repaint();
}

//==============================================================================
void OscilloscopePanel::toggleCapture()
{
    // Stopping a capture also switches the generator off, because stopActivity ends both.
    if (running.load())
    {
        stopActivity();
        return;
    }

    // Has to be set before updateAudioCallback, which decides from this flag whether scope must be
    // registered.
    running.store (true);
    startButton.setButtonText ("Stop");
    startButton.setToggleState (true, juce::dontSendNotification);
    updateAudioCallback();
    startTimer (timerMs);
}

void OscilloscopePanel::stopActivity()
{
    // Makes repeated calls harmless; the destructor calls this whatever the state.
    if (! running.load() && ! scope.generatorOn.load())
        return;

    // Both flags are cleared before updateAudioCallback looks at them, otherwise it would leave
    // the callback registered. The buttons are reset silently, so their handlers do not run again.
    running.store (false);
    scope.generatorOn.store (false);
    genButton.setToggleState (false, juce::dontSendNotification);
    genButton.setButtonText ("Gen:OFF");
    startButton.setButtonText ("Start");
    startButton.setToggleState (false, juce::dontSendNotification);
    stopTimer();
    updateAudioCallback();
    display->clearHistory();
}

// Brings the registration in line with the two flags. The comparison prevents a second add or
// remove: switching the generator on during a capture finds wanted and callbackRegistered both
// true and changes nothing.
void OscilloscopePanel::updateAudioCallback()
{
    const bool wanted = running.load() || scope.generatorOn.load();
    if (wanted == callbackRegistered)
        return;

    callbackRegistered = wanted;
    if (wanted)
        engine.addScreenCallback (&scope);
    else
        engine.deviceManager.removeAudioCallback (&scope);
}

void OscilloscopePanel::takeSnapshot()
{
    // Empty until the timer has delivered a first frame.
    if (lastCh1.empty())
        return;

    // The colours repeat once the count reaches the size of the table; clearSnapshots resets the
    // count, so the next snapshot starts with the first colour again.
    const auto colour = snapshotColours[(size_t) (snapshotCount % (int) snapshotColours.size())];
    ++snapshotCount;
    snapshots.push_back ({ lastCh1, lastCh2, colour });
    display->setSnapshots (snapshots);
}

void OscilloscopePanel::clearSnapshots()
{
    snapshots.clear();
    snapshotCount = 0;
    display->setSnapshots (snapshots);
}

//==============================================================================
void OscilloscopePanel::timerCallback()
{
    const double rate = scope.sampleRate();
    const int window = scopeWindowSamples ((double) msPerDiv, rate);
    // A finished single shot ends here on each tick: the timer keeps running, but no new frame is
    // pushed until a mode change clears singleDone.
    if (window <= 0 || (triggerMode == ScopeTriggerMode::single && singleDone))
        return;

    const int n = scope.copyNewest (copyCh1, copyCh2, scopeCopySamples (window, rate));

    // The search looks at CH1 alone, limited to the n samples just copied. Without a frame to
    // take, the tick ends and a single shot stays armed.
    const auto pick = pickScopeFrame (copyCh1.data(), n, window, triggerLevel, triggerMode, singleDone);
    if (! pick.take)
        return;

    // Both channels are cut at the same place, which keeps them aligned in time: start 300 and
    // count 960 take samples 300 to 1259 of each. Without a second channel frame2 stays empty.
    std::vector<float> frame1 (copyCh1.begin() + pick.start, copyCh1.begin() + pick.start + pick.count);
    std::vector<float> frame2;
    if (scope.ch2Present())
        frame2.assign (copyCh2.begin() + pick.start, copyCh2.begin() + pick.start + pick.count);

    // Copied before the push, which moves the frames away; snapshots and the readout work from
    // these copies.
    lastCh1 = frame1;
    lastCh2 = frame2;
    display->pushFrame (std::move (frame1), std::move (frame2));
    if (triggerMode == ScopeTriggerMode::single)
        singleDone = true;

    if (! lastCh1.empty())
    {
        const auto levels = measureScopeFrame (lastCh1);
        readoutLabel.setText ("CH1: Vpp=" + juce::String (levels.peakToPeak, 3) + "  RMS=" + juce::String (levels.rms, 3)
                                  + "  " + juce::String (msPerDiv, 1) + "ms/div",
                              juce::dontSendNotification);
    }
}

//==============================================================================
void OscilloscopePanel::paint (juce::Graphics& g)
{
    g.fillAll (Palette::black);
}

void OscilloscopePanel::resized()
{
    auto area = getLocalBounds().reduced (4);

    // Takes a 36 pixel strip off the shared area, so the order of the calls is the order on
    // screen. Items that no longer fit shrink, down to nothing: in a panel 400 wide, 392 remain
    // after the margin, the second row's first five items use 344, and triggerLabel gets 48
    // instead of 56.
    auto row = [&area] (std::initializer_list<std::pair<juce::Component*, int>> items)
    {
        auto r = area.removeFromTop (36);
        for (auto [component, width] : items)
            component->setBounds (r.removeFromLeft (std::min (width, r.getWidth())).reduced (2));
    };
    row ({ { &ch1Button, 52 }, { &voltsBoxCh1, 80 }, { &ch2Button, 52 }, { &voltsBoxCh2, 80 }, { &mathButton, 60 },
           { &mathModeBox, 100 } });
    row ({ { &timeDownButton, 28 }, { &timeBaseBox, 100 }, { &timeUpButton, 28 }, { &triggerModeBox, 88 },
           { &triggerLevelSlider, 100 }, { &triggerLabel, 56 }, { &cursorButton, 68 }, { &persistButton, 68 },
           { &snapButton, 58 }, { &clearSnapButton, 72 }, { &startButton, 76 } });
    row ({ { &waveformBox, 110 }, { &frequencySlider, 150 }, { &frequencyLabel, 68 }, { &vibratoButton, 76 },
           { &genButton, 84 } });

    area.removeFromTop (2);
    // The sliders take the full remaining height first, so the readout and the display lie between
    // them.
    offsetSliderCh1.setBounds (area.removeFromLeft (20));
    offsetSliderCh2.setBounds (area.removeFromRight (20));
    readoutLabel.setBounds (area.removeFromBottom (18));
    display->setBounds (area);
}
