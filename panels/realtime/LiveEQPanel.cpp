#include "panels/realtime/LiveEQPanel.h"

#include "panels/common/Palette.h"

#include "panels/common/ButtonStyling.h"
#include "engine/dsp/DspHelpers.h"
#include "engine/filters/GraphicEqualiser.h"
#include "engine/tuning/HarmanScore.h"
#include "engine/stores/MicCalibration.h"
#include "engine/audio/SpeakerChannels.h"
#include "engine/analysis/TransferCurves.h"
#include "panels/common/AudioFileChooser.h"
#include "panels/common/LiveScreenControls.h"

#include <algorithm>
#include <cmath>

namespace
{
    juce::String utf8 (const char* text)
    {
        return juce::String::fromUTF8 (text);
    }

    constexpr int graphDelays[] = { 0, 20, 40, 60, 80, 100, 150, 200, 300 };

    constexpr juce::int64 historyMs = 400;
    constexpr float signalGateDb = -50.0f;

    const juce::Colour xoverColour = Palette::amber;

    void placeInset (juce::Component& c, int x, int y, int w, int h)
    {
        c.setBounds (x + 2, y + 2, std::max (w - 4, 0), std::max (h - 4, 0));
    }
}

const std::vector<std::pair<juce::String, juce::String>>& LiveEQPanel::channelTable()
{
    static const std::vector<std::pair<juce::String, juce::String>> table = []
    {
        std::vector<std::pair<juce::String, juce::String>> rows;
        for (const auto& c : shortNameChannelTable)
            rows.emplace_back (c.id, c.name);
        return rows;
    }();
    return table;
}

juce::String LiveEQPanel::formatTime (double seconds)
{
    const double s = (seconds < 0.0 || ! std::isfinite (seconds)) ? 0.0 : seconds;
    const auto t = (juce::int64) s;
    return juce::String (t / 60) + ":" + juce::String (t % 60).paddedLeft ('0', 2);
}

LiveEQPanel::LiveEQPanel (AudioEngine& e)
    : engine (e),
      display (std::make_unique<SpectrumDisplay>()),
      scoreGauge (std::make_unique<HarmanGaugeComponent>()),
      phaseStrip (std::make_unique<PhaseCoherenceStrip>()),
      eqDisplay (std::make_unique<EQ31Display> (31, 12.0f))
{
    display->sampleRate = 48000.0;
    display->setMinimumFrameInterval (SpectrumDisplay::liveFrameMs);
    display->setDbRange (-90.0f, 15.0f);
    addAndMakeVisible (*display);
    addAndMakeVisible (*scoreGauge);
    addChildComponent (*phaseStrip);

    transferButton.setClickingTogglesState (true);
    transferButton.onClick = [this] { toggleTransfer(); };
    addAndMakeVisible (transferButton);

    sourceBox.addItem ("Pink Noise", 1);
    sourceBox.addItem ("Audio File", 2);
    sourceBox.setSelectedId (1, juce::dontSendNotification);
    sourceBox.onChange = [this]
    {
        if (sourceBox.getSelectedId() == 2 && engine.loadedFileName.isEmpty())
            browseForFile();
        updateFileControls();
        resized();
    };
    addAndMakeVisible (sourceBox);

    browseButton.onClick = [this] { browseForFile(); };
    addAndMakeVisible (browseButton);

    fileLabel.setFont (juce::Font (10.5f));
    fileLabel.setColour (juce::Label::textColourId, Palette::dimText);
    addAndMakeVisible (fileLabel);

    levelSlider.onValueChange = [this]
    {
        applyOutputLevel();
        levelLabel.setText (formatLevelPercent (levelSlider.getValue()), juce::dontSendNotification);
    };
    setUpLevelSlider (levelSlider, 0.0, 0.064, juce::sendNotificationAsync);
    addAndMakeVisible (levelSlider);

    levelLabel.setText (formatLevelPercent (levelSlider.getValue()), juce::dontSendNotification);
    levelLabel.setFont (juce::Font (10.5f));
    levelLabel.setColour (juce::Label::textColourId, Palette::bodyText);
    addAndMakeVisible (levelLabel);

    positionSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    positionSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    positionSlider.setRange (0.0, 1.0, 0.0001);
    positionSlider.setValue (0.0, juce::dontSendNotification);
    positionSlider.setColour (juce::Slider::trackColourId, Palette::accentBlue);
    positionSlider.onDragStart = [this] { positionDragging = true; };
    positionSlider.onDragEnd = [this]
    {
        positionDragging = false;
        const double len = engine.fileLengthSec.load();
        if (len > 0.0)
            engine.pendingSeekSec = std::max (0.0, positionSlider.getValue() * len);
    };
    positionSlider.onValueChange = [this]
    {
        if (! positionDragging)
            return;
        const double len = engine.fileLengthSec.load();
        timeLabel.setText (formatTime (positionSlider.getValue() * len) + " / " + formatTime (len), juce::dontSendNotification);
    };
    addChildComponent (positionSlider);

    positionCaption.setText (utf8 ("재생 위치"), juce::dontSendNotification);
    positionCaption.setFont (juce::Font (13.0f));
    positionCaption.setColour (juce::Label::textColourId, Palette::bodyText);
    addChildComponent (positionCaption);

    timeLabel.setFont (juce::Font (12.5f));
    timeLabel.setColour (juce::Label::textColourId, Palette::bodyText);
    timeLabel.setJustificationType (juce::Justification::centredRight);
    addChildComponent (timeLabel);

    delayCaption.setText (utf8 ("그래프 지연"), juce::dontSendNotification);
    delayCaption.setFont (juce::Font (13.0f));
    delayCaption.setColour (juce::Label::textColourId, Palette::bodyText);
    delayCaption.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (delayCaption);

    delayBox.addItem (utf8 ("지연 없음"), 1);
    for (int id = 2; id <= 9; ++id)
        delayBox.addItem (juce::String (graphDelays[id - 1]) + " ms", id);
    delayBox.setSelectedId (1, juce::dontSendNotification);
    delayBox.setTooltip (utf8 ("마이크 신호는 변환 지연과 소리가 날아오는 시간 때문에 원본보다 늦게 도착합니다.\n"
                               "그만큼 Origin 그래프를 늦춰 그리면 두 곡선이 같은 순간을 가리킵니다.\n"
                               "소리와 측정값은 그대로이고 화면 표시만 늦춰집니다."));
    delayBox.onChange = [this]
    {
        graphDelayMs = graphDelays[juce::jlimit (1, 9, delayBox.getSelectedId()) - 1];
        originHistory.clear();
    };
    addAndMakeVisible (delayBox);

    setUpSmoothingBox (smoothingBox, "Full FFT", [this] (float octaves)
    {
        smoothingOctaves = octaves;
        scoreAverage.reset(); // band levels of another width from here on
    });
    addAndMakeVisible (smoothingBox);

    setUpBarsButton (barsButton, display->barMode, *display);
    addAndMakeVisible (barsButton);

    xoverButton.setClickingTogglesState (true);
    xoverButton.onClick = [this]
    {
        xoverShown = ! xoverShown;
        xoverButton.setToggleState (xoverShown, juce::dontSendNotification);
        updateXoverTrace();
    };
    addAndMakeVisible (xoverButton);

    channelBox.onChange = [this] { channelChanged(); };
    rebuildChannelList();
    addAndMakeVisible (channelBox);

    makeClickToggle (playButton);
    playButton.onClick = [this] { togglePlay(); };
    addAndMakeVisible (playButton);

    eqDisplay->onChange = [this] (int band, float gainDb)
    {
        if (band < 0 || band >= LiveEQAnalysis::numBands)
            return;
        bandGains[(size_t) band] = juce::jlimit (-12.0f, 12.0f, gainDb);
        handoff = {};
        engine.setEQGains (bandGains.data());
        storeChannelGains();
        eqDisplay->setSummedCurve (summedCurve (bandGains, engine.sampleRate.load()));
    };
    addAndMakeVisible (*eqDisplay);

    eqButton.setClickingTogglesState (true);
    eqButton.onClick = [this] { setEqOn (! eqOn); };
    autoEqButton.onClick = [this] { toggleAutoEq(); };
    // Named by their resting texts while they show another.
    eqButton.setComponentID ("EQ: OFF");
    autoEqButton.setComponentID ("Auto EQ");
    resetButton.onClick = [this] { resetEq(); };
    addAndMakeVisible (eqButton);
    addAndMakeVisible (autoEqButton);
    addAndMakeVisible (resetButton);

    // The timer runs while the screen is shown (visibilityChanged) or acts while hidden.
}

LiveEQPanel::~LiveEQPanel()
{
    fitThread.stop();
    readingThread.stop();
    stopTimer();
    // A use this panel still holds goes back with transferUse, so the engine's count stays balanced.
}

//==============================================================================
bool LiveEQPanel::actsWhileHidden() const
{
    return transferUse.isHeld() || startedEngine;
}

void LiveEQPanel::pushGains()
{
    showGains();
    engine.setEQGains (bandGains.data());
    storeChannelGains();
}

void LiveEQPanel::showGains()
{
    eqDisplay->setGains (std::vector<float> (bandGains.begin(), bandGains.end()));
    eqDisplay->setSummedCurve (summedCurve (bandGains, engine.sampleRate.load()));
}

std::vector<float> LiveEQPanel::summedCurve (const std::array<float, 31>& gains, double sampleRate)
{
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    const auto sections = GraphicEqualiser::design (gains, rate);
    const auto& centres = thirdOctaveCentres();
    constexpr int perStep = 4;
    std::vector<float> out;
    for (int k = 0; k <= 30 * perStep; ++k)
    {
        // Between two centres on a log scale, as the display spaces them.
        const int i = std::min (k / perStep, 29);
        const double t = (double) (k - i * perStep) / perStep;
        const double hz = (double) centres[(size_t) i] * std::pow ((double) centres[(size_t) i + 1] / centres[(size_t) i], t);
        out.push_back ((float) GraphicEqualiser::responseDb (sections, std::min (hz, 0.49 * rate), rate));
    }
    return out;
}

//==============================================================================
double LiveEQPanel::runningRate() const
{
    const double rate = engine.sampleRate.load();
    return std::isfinite (rate) && rate > 0.0 ? rate : 48000.0;
}

void LiveEQPanel::applyEqBands (const std::vector<LiveEQFit::Bell>& bands)
{
    // The bands' correction as this equaliser's overlapping bands make it together: a
    // band's gain on its nearest centre would add up with its neighbours'.
    postFit (bands, runningRate(), ++applySerial, eqChannel);
}

void LiveEQPanel::postFit (const std::vector<LiveEQFit::Bell>& bands, double rate, std::uint64_t serial, const juce::String& channel)
{
    juce::Component::SafePointer<LiveEQPanel> safe (this);
    fitThread.post ([safe, bands, rate, serial, channel]
    {
        auto fitted = std::make_shared<const LiveEQHandoff> (LiveEQHandoff::apply (bands, rate));
        juce::MessageManager::callAsync ([safe, fitted, serial, channel]
        {
            if (safe != nullptr)
                safe->applyFittedGains (*fitted, serial, channel);
        });
    });
}

void LiveEQPanel::applyFittedGains (const LiveEQHandoff& fitted, std::uint64_t serial, const juce::String& channel)
{
    if (serial != applySerial)
        return; // a later Apply, a Reset or a Send came after it
    if (fitted.needsSolvingAt (runningRate()))
    {
        // The device changed its rate while the fit ran.
        postFit (fitted.bells, runningRate(), serial, channel);
        return;
    }
    fittedSerial = serial;
    if (channel != eqChannel)
    {
        // Another channel is edited now: the gains go to the one they were made for.
        if (channel.isNotEmpty())
        {
            channelGains[channel] = fitted.gains;
            channelHandoffs[channel] = fitted;
        }
        return;
    }
    handoff = fitted;
    bandGains = fitted.gains;
    pushGains();

    if (! eqOn)
        setEqOn (true);
}

void LiveEQPanel::resolveHandoff()
{
    if (! handoff.needsSolvingAt (runningRate()) || fitPending())
        return;
    if (handoff.isApply())
    {
        postFit (handoff.bells, runningRate(), ++applySerial, eqChannel);
        return;
    }
    handoff = handoff.solvedAt (runningRate());
    bandGains = handoff.gains;
    pushGains();
}

void LiveEQPanel::applyChannelCorrections (const std::vector<juce::String>& channelIds,
                                           const std::vector<std::pair<float, float>>& gains, double solvedRate)
{
    fittedSerial = ++applySerial; // an Apply still being fitted is dropped
    // Solved for the rate the equaliser runs at.
    const auto sent = LiveEQHandoff::sent (gains, solvedRate).solvedAt (runningRate());
    std::array<float, 31> solved {};
    for (size_t j = 0; j < solved.size(); ++j)
        solved[j] = juce::jlimit (-12.0f, 12.0f, sent.gains[j]);

    // The channels they correct: known ones, in order; the first is edited.
    std::vector<juce::String> channels;
    for (const auto& id : channelIds)
        for (const auto& row : channelTable())
            if (row.first == id)
                channels.push_back (id);

    if (! channels.empty())
    {
        // Left as they were under the channel being left; the corrected channels get these.
        storeChannelGains();
        for (const auto& id : channels)
        {
            channelGains[id] = solved;
            channelHandoffs[id] = sent;
        }
        if (! enabledChannels.empty() && enabledChannels.count (channels.front()) == 0)
            enabledChannels.insert (channels.front());
        eqChannel = channels.front();
        rebuildChannelList();
    }

    handoff = sent;
    bandGains = solved;
    pushGains();

    if (! eqOn)
        setEqOn (true);
}

void LiveEQPanel::setEnabledChannels (const std::set<juce::String>& ids)
{
    if (&ids != &enabledChannels)
        enabledChannels = ids;
    rebuildChannelList();
}

void LiveEQPanel::setCrossoverCurve (const std::vector<float>& freqs, const std::vector<float>& dB)
{
    xoverFreqs = freqs;
    xoverDb = dB;
    if (xoverShown)
        updateXoverTrace();
}

void LiveEQPanel::setTargetCurve (const std::vector<float>& freqs, const std::vector<float>& dB)
{
    targetFreqs = freqs;
    targetDb = dB;
    if (freqs.empty())
        display->setTargetCurve (freqs, dB);
    showTargetAt (targetLevelDb, true);
}

void LiveEQPanel::showTargetAt (float levelDb, bool always)
{
    // A move the chart cannot show (a tenth of a dB is under a pixel) repaints nothing.
    if (! always && std::abs (levelDb - targetLevelDb) < 0.1f)
        return;
    targetLevelDb = levelDb;
    if (targetFreqs.empty())
        return;
    auto shown = targetDb;
    for (auto& v : shown)
        v += levelDb;
    display->setTargetCurve (targetFreqs, shown);
}

void LiveEQPanel::updateXoverTrace()
{
    if (xoverShown && ! xoverFreqs.empty())
    {
        display->sampleRate = engine.sampleRate.load();
        display->setTrace (2, xoverDb, xoverColour, "Xover", false, true);
    }
    else
    {
        display->clearTrace (2);
    }
}

void LiveEQPanel::stopActivity()
{
    // The use goes back whenever this panel holds one, also when another screen stopped
    // the engine meanwhile.
    transferUse.giveBack();
    startedEngine = false;
    showRunState (playButton, false, "Play");

    if (engine.running.load())
        engine.stop();
    if (transferMode)
        clearTransferResults();

    updateTicking();
}

void LiveEQPanel::clearTransferResults()
{
    forgetAwaited();
    showTargetAt (0.0f);
    display->clearTrace (1);
    phaseStrip->clear();
    forgetScore();
}

void LiveEQPanel::forgetScore()
{
    hasSmoothedScore = false;
    scoreAverage.reset();
    scoreGauge->clearScore();
}

void LiveEQPanel::updateTicking()
{
    // Shown, or holding a use or an engine run of its own: the timer draws, takes results
    // and watches the file that plays. Otherwise nothing here changes, and nothing runs.
    if (isVisible() || actsWhileHidden())
    {
        if (! micSpectra.isActive())
            micSpectra = engine.inputAnalyser->subscribe();
        if (! outputSpectra.isActive())
            outputSpectra = engine.outputAnalyser->subscribe();
        if (! isTimerRunning())
            startTimer (33);
        return;
    }

    stopTimer();
    micSpectra.release();
    outputSpectra.release();
}

void LiveEQPanel::visibilityChanged()
{
    updateTicking();
    if (isVisible())
    {
        applyOutputLevel();
        updateFileControls();
    }
}

//==============================================================================
void LiveEQPanel::toggleTransfer()
{
    transferMode = ! transferMode;
    transferButton.setToggleState (transferMode, juce::dontSendNotification);
    // The other view scores other curves: nothing of this one's score carries over, nor
    // does the level its target was drawn at.
    forgetScore();
    forgetAwaited();
    showTargetAt (0.0f);
    phaseStrip->setVisible (transferMode);
    if (engine.running.load())
    {
        if (transferMode)
            transferUse.take();
        else
            transferUse.giveBack();
    }
    updateTicking();
    resized();
}

void LiveEQPanel::browseForFile()
{
    juce::Component::SafePointer<LiveEQPanel> safe (this);
    chooseAudioFile (fileChooser, [safe] (const juce::File& file)
    {
        if (safe != nullptr)
            safe->handleChosenFile (file);
    });
}

void LiveEQPanel::handleChosenFile (const juce::File& file)
{
    if (file == juce::File())
    {
        if (engine.loadedFileName.isEmpty())
            sourceBox.setSelectedId (1, juce::dontSendNotification);
        updateFileControls();
        resized();
        return;
    }

    juce::String error;
    if (! engine.loadAudioFile (file, error))
    {
        showFileError ("Load failed: ", file.getFullPathName().fromLastOccurrenceOf ("\\", false, false)
                                            .fromLastOccurrenceOf ("/", false, false), error);
        return;
    }

    fileStoppedWhilePlaying = false;
    sourceBox.setSelectedId (2, juce::dontSendNotification);
    fileLabel.setText (engine.loadedFileName, juce::dontSendNotification);
    fileLabel.setTooltip (engine.loadedFileName);
    fileLabel.setColour (juce::Label::textColourId, Palette::bodyText);
    applyOutputLevel();
    updateFileControls();
    resized();

    if (engine.setSource (2))
        startedPlaying();
}

void LiveEQPanel::showFileError (const juce::String& what, const juce::String& fileName, const juce::String& error)
{
    // The file name and the engine's reason (after its " — "), e.g. a sample rate or a
    // channel count that cannot be played.
    const auto reason = error.fromFirstOccurrenceOf (juce::String::fromUTF8 (" — "), false, false);
    fileLabel.setText (what + fileName + (reason.isNotEmpty() ? juce::String::fromUTF8 (" — ") + reason : juce::String()),
                       juce::dontSendNotification);
    // A narrow window cuts the label short; the whole text stays readable in its tooltip.
    fileLabel.setTooltip (fileLabel.getText());
    fileLabel.setColour (juce::Label::textColourId, Palette::red);
}

void LiveEQPanel::startedPlaying()
{
    startedEngine = true;
    showRunState (playButton, true, "Play");
    if (transferMode)
        transferUse.take();
    updateTicking();
}

void LiveEQPanel::togglePlay()
{
    if (engine.running.load())
    {
        stopActivity();
        return;
    }

    const bool fileMode = sourceBox.getSelectedId() == 2;
    if (fileMode && engine.loadedFileName.isEmpty())
    {
        playButton.setToggleState (false, juce::dontSendNotification);
        browseForFile();
        return;
    }

    applyOutputLevel();
    engine.setSource (fileMode ? 2 : 1);
    startedPlaying();
}

void LiveEQPanel::setEqOn (bool on)
{
    eqOn = on;
    engine.eqEnabled = eqOn;
    eqButton.setButtonText (eqOn ? "EQ: ON" : "EQ: OFF");
    eqButton.setToggleState (eqOn, juce::dontSendNotification);
}

void LiveEQPanel::toggleAutoEq()
{
    autoEqOn = ! autoEqOn;
    autoEqButton.setToggleState (autoEqOn, juce::dontSendNotification);
    if (autoEqOn && ! eqOn)
        setEqOn (true);
    showAutoEqState (autoEqOn && ! engine.eqEnabled.load());
}

void LiveEQPanel::showAutoEqState (bool paused)
{
    const juce::String text = ! autoEqOn ? "Auto EQ" : (paused ? "Auto: paused" : "Auto: ON");
    if (autoEqButton.getButtonText() != text)
    {
        autoEqButton.setButtonText (text);
        autoEqButton.setTooltip (paused ? "Automatic EQ paused: the equaliser is bypassed (EQ off, or another screen "
                                          "measures without it); it resumes when the equaliser is back in effect."
                                        : juce::String());
    }
}

void LiveEQPanel::resetEq()
{
    fittedSerial = ++applySerial; // an Apply still being fitted is dropped
    handoff = {};
    bandGains.fill (0.0f);
    eqDisplay->resetGains();
    eqDisplay->setSummedCurve (summedCurve (bandGains, engine.sampleRate.load()));
    engine.setEQGains (bandGains.data());
    if (eqChannel.isNotEmpty())
    {
        channelGains.erase (eqChannel);
        channelHandoffs.erase (eqChannel);
    }
}

void LiveEQPanel::channelChanged()
{
    storeChannelGains();

    const int id = channelBox.getSelectedId();
    eqChannel = {};
    if (id > 1)
    {
        int k = 0;
        for (const auto& [channelId, text] : channelTable())
        {
            if (! enabledChannels.empty() && enabledChannels.count (channelId) == 0)
                continue;
            if (++k == id - 1)
            {
                eqChannel = channelId;
                break;
            }
        }
    }

    const auto stored = channelGains.find (eqChannel);
    if (eqChannel.isNotEmpty() && stored != channelGains.end())
        bandGains = stored->second;
    else
        bandGains.fill (0.0f);
    const auto storedHandoff = channelHandoffs.find (eqChannel);
    handoff = eqChannel.isNotEmpty() && storedHandoff != channelHandoffs.end() ? storedHandoff->second : LiveEQHandoff {};

    showGains();
    engine.setEQGains (bandGains.data());
}

void LiveEQPanel::rebuildChannelList()
{
    const auto keep = eqChannel;
    channelBox.clear (juce::dontSendNotification);
    channelBox.addItem ("(No Channel)", 1);

    int selected = 1, next = 2;
    for (const auto& [channelId, text] : channelTable())
    {
        if (! enabledChannels.empty() && enabledChannels.count (channelId) == 0)
            continue;
        channelBox.addItem (text, next);
        if (channelId == keep)
            selected = next;
        ++next;
    }

    channelBox.setSelectedId (selected, juce::dontSendNotification);
    if (selected == 1)
        eqChannel = {};
}

void LiveEQPanel::storeChannelGains()
{
    if (eqChannel.isEmpty())
        return;
    channelGains[eqChannel] = bandGains;
    if (handoff.stands())
        channelHandoffs[eqChannel] = handoff;
    else
        channelHandoffs.erase (eqChannel);
}

void LiveEQPanel::updateFileControls()
{
    const bool fileMode = sourceBox.getSelectedId() == 2;
    const bool loaded = fileMode && engine.loadedFileName.isNotEmpty();

    positionSlider.setVisible (fileMode);
    positionCaption.setVisible (fileMode);
    timeLabel.setVisible (fileMode);
    positionSlider.setEnabled (loaded);

    if (loaded)
    {
        if (positionDragging)
            return;
        if (engine.loadedFileName.isNotEmpty() && engine.loadedFileName != fileLabel.getText() && ! fileStoppedWhilePlaying)
        {
            fileLabel.setText (engine.loadedFileName, juce::dontSendNotification);
            fileLabel.setColour (juce::Label::textColourId, Palette::bodyText);
        }
        const double len = engine.fileLengthSec.load();
        const double pos = engine.playPositionSec.load();
        const double fraction = len > 0.0 ? pos / len : -1.0;
        positionSlider.setValue (len > 0.0 && fraction >= 0.0 ? std::min (1.0, fraction) : 0.0, juce::dontSendNotification);
        timeLabel.setText (formatTime (pos) + " / " + formatTime (len), juce::dontSendNotification);
    }
    else
    {
        positionSlider.setValue (0.0, juce::dontSendNotification);
        timeLabel.setText (utf8 ("파일 없음"), juce::dontSendNotification);
    }
}

void LiveEQPanel::applyOutputLevel()
{
    engine.outputGain = outputGainForPercent (levelSlider.getValue());
}

float LiveEQPanel::targetDbAt (float hz) const
{
    return LiveEQAnalysis::targetDbAt (hz, targetFreqs, targetDb);
}

std::vector<float> LiveEQPanel::computeBandDeviations (const std::vector<float>& db, double binHz) const
{
    return LiveEQAnalysis::computeBandDeviations (db, binHz, [this] (float hz) { return targetDbAt (hz); });
}

//==============================================================================
void LiveEQPanel::paint (juce::Graphics& g)
{
    g.fillAll (Palette::black);
    auto r = eqDisplay->getBounds().expanded (6).toFloat();
    r.setSize (std::max (r.getWidth(), 0.0f), std::max (r.getHeight(), 0.0f));
    g.setColour (Palette::surface);
    g.fillRoundedRectangle (r, 16.0f);
    g.setColour (Palette::lineGrey.withAlpha ((juce::uint8) 0x99));
    g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, std::max (r.getWidth() - 1.0f, 0.0f),
                            std::max (r.getHeight() - 1.0f, 0.0f), 16.0f, 1.0f);
}

juce::Rectangle<int> LiveEQPanel::eqFrameArea() const
{
    return eqDisplay->getBounds().expanded (6);
}

void LiveEQPanel::resized()
{
    // The frame around the EQ is painted by this panel, outside every child: where it
    // moves, both its old and its new place are repainted.
    const auto oldFrame = eqFrameArea();

    const int W = getWidth(), H = getHeight();
    const int x0 = 6;
    int y = 6;
    const int cw = std::max (W - 12, 0);
    int rest = std::max (H - 12, 0);

    // The chart's view controls sit in the top row where it is wide enough for them and
    // a file name, and in the row under the chart otherwise.
    constexpr int viewControlsWidth = 90 + 60 + 60 + 90;
    const bool viewControlsOnTop = cw >= 130 + 28 + 120 + 88 + viewControlsWidth + 110 + 88 + 112 + 112;

    // Top row; the right-most 112 stay free for the play button.
    const int r = std::min (rest, 40);
    rest -= r;
    int left = x0;
    int right = x0 + cw - std::min (cw, 112);
    auto takeLeft = [&] (juce::Component& c, int n)
    {
        const int s = std::max (std::min (n, right - left), 0);
        placeInset (c, left, y, s, r);
        left += s;
    };
    auto takeRight = [&] (juce::Component& c, int n)
    {
        const int s = std::max (std::min (n, right - left), 0);
        right -= s;
        placeInset (c, right, y, s, r);
    };
    takeLeft (sourceBox, 130);
    takeLeft (browseButton, 28);
    takeLeft (levelSlider, 120);
    takeLeft (levelLabel, 88);
    takeRight (delayBox, 112);
    takeRight (delayCaption, 88);
    if (viewControlsOnTop)
    {
        takeLeft (smoothingBox, 90);
        takeLeft (barsButton, 60);
        takeLeft (xoverButton, 60);
        takeLeft (transferButton, 90);
    }
    const int remainder = std::max (right - left, 0);
    placeInset (fileLabel, left, y, remainder, r);
    fileLabel.setVisible (remainder >= 110);

    playButton.setBounds (W - 106, 2, 100, 36);

    y += r + std::min (rest, 4);
    rest -= std::min (rest, 4);

    if (sourceBox.getSelectedId() == 2)
    {
        const int f = std::min (rest, 26);
        const int capW = std::min (cw, 72);
        const int t = std::min (cw - capW, 110);
        positionCaption.setBounds (x0 + 2, y, std::max (capW - 4, 0), f);
        timeLabel.setBounds (x0 + cw - t + 2, y, std::max (t - 4, 0), f);
        positionSlider.setBounds (x0 + capW + 2, y, std::max (cw - capW - t - 4, 0), f);
        const int step = f + std::min (rest - f, 6);
        y += step;
        rest -= step;
    }

    // The chart takes 45 % of the rest, but at least enough to stay readable (with the
    // phase strip under it, narrowed where space is short) while the EQ keeps its own minimum.
    constexpr int chartMinimum = 160, eqMinimum = 120, buttonRow = 40;
    int c = std::min (rest, (int) (rest * 0.45));
    const int wanted = chartMinimum + (transferMode ? 90 + 4 : 0);
    c = std::max (c, std::min (wanted, rest - buttonRow - eqMinimum));
    int chartHeight = c;
    if (transferMode)
    {
        const int s = juce::jlimit (std::min (c, 56), std::min (c, 90), c - 4 - chartMinimum);
        phaseStrip->setBounds (6, y + c - s, cw, s);
        chartHeight = c - s - std::min (c - s, 4);
    }
    display->setBounds (6, y, cw, chartHeight);
    const int chartTop = y;
    y += c;
    rest -= c;

    // The gauge sits in the chart's top right corner, clear of the chart's zoom buttons
    // near its bottom edge (it shrinks below its usual 110 px only in a low chart).
    const int g = std::max (std::min (juce::jlimit (110, 190, (int) (2 * std::min (chartHeight, cw) / 5)), chartHeight - 74), 0);
    scoreGauge->setBounds (x0 + cw - g - 10, chartTop + 10, g, g);

    const int gap = std::min (rest, 6);
    const int b = std::min (rest - gap, 34);
    int bx = x0;
    const int rowRight = x0 + cw;
    auto takeRow = [&] (juce::Component& comp, int n)
    {
        const int s = std::max (std::min (n, rowRight - bx), 0);
        placeInset (comp, bx, y + gap, s, b);
        bx += s;
    };
    takeRow (eqButton, 88);
    takeRow (autoEqButton, 96);
    takeRow (resetButton, 76);
    takeRow (channelBox, 140);
    if (! viewControlsOnTop)
    {
        bx = std::max (bx, rowRight - viewControlsWidth);
        takeRow (smoothingBox, 90);
        takeRow (barsButton, 60);
        takeRow (xoverButton, 60);
        takeRow (transferButton, 90);
    }

    const int below = std::min (rest - gap - b, 2);
    eqDisplay->setBounds (6, y + gap + b + below, cw, std::max (rest - gap - b - below, 0));

    if (const auto newFrame = eqFrameArea(); newFrame != oldFrame)
    {
        repaint (oldFrame);
        repaint (newFrame);
    }
}

//==============================================================================
void LiveEQPanel::timerCallback()
{
    // A file that turned out damaged, or too loud, while it played has stopped sounding.
    if (const auto playbackError = engine.takeFilePlaybackError(); playbackError.isNotEmpty())
    {
        stopActivity();
        showFileError ("Playback stopped: ", engine.loadedFileName, playbackError);
        fileStoppedWhilePlaying = true;
    }

    const bool visible = isVisible();
    if (visible)
        updateFileControls();

    // A device that started at another rate: the hand-off's gains are solved for it.
    resolveHandoff();

    const double fs = engine.sampleRate.load();
    std::vector<float> origin, mic;
    const bool originOk = engine.outputAnalyser->getSpectrum (origin);
    std::uint64_t micEndSample = 0;
    const bool micOk = engine.inputAnalyser->getSpectrum (mic, &micEndSample);

    if (originOk)
    {
        const auto now = juce::Time::currentTimeMillis();
        originHistory.push_back ({ now, origin });
        while (originHistory.size() > 1 && now - originHistory.front().timeMs > historyMs)
            originHistory.pop_front();

        if (graphDelayMs > 0)
            for (auto it = originHistory.rbegin(); it != originHistory.rend(); ++it)
                if (it->timeMs <= now - graphDelayMs)
                {
                    origin = it->spectrumDb;
                    break;
                }
    }

    float level = -120.0f;
    if (micOk)
    {
        MicCalibration::getInstance().applyTo (mic, fs);
        level = spectrumPowerDb (mic);
    }
    const bool quiet = level < signalGateDb;

    // A hidden panel only takes results for a use of its own; readers keep their own
    // sequence, so taking results hides nothing from the other screens.
    const bool active = visible || actsWhileHidden();
    TransferFunctionWorker::Results res;
    if (transferMode && active)
        transferUse.takeNewResult (res);

    const auto target = [this] (float hz) { return targetDbAt (hz); };

    if (visible)
    {
        // The reference is what the engine plays: once it stops, the analyser's last
        // spectrum is history, not the signal, and is no longer drawn.
        if (originOk && engine.running.load())
        {
            auto o = origin;
            smoothMagnitudeDb (o, smoothingOctaves);
            display->setTracePoints (0, LiveEQAnalysis::displayCentres(), LiveEQAnalysis::toDisplayBands (o, fs),
                                     Palette::cyan, "Origin", true, false);
        }
        else if (display->traces[0].active)
        {
            display->clearTrace (0);
        }

        std::vector<float> m;
        double fsM = fs;
        bool haveCurve = false;
        if (transferMode)
        {
            if (res.valid && engine.running.load())
            {
                fsM = res.sampleRate;
                // The ratio brought to the microphone's level, so that it reads as one.
                const TransferCurveOptions curve { smoothingOctaves, false, micOk ? &mic : nullptr, fs };
                m = transferMagnitudeCurve (res, curve);
                display->setTracePoints (1, LiveEQAnalysis::displayCentres(), LiveEQAnalysis::toDisplayBands (m, fsM),
                                         Palette::yellow, "Mic (H1)", false, false);
                // The target where the automatic EQ matches the response's level to it, on
                // the curve as drawn, and the automatic EQ's step: once the car's pass band
                // is read (judgeAwaited).
                AwaitedReading measurement;
                measurement.result = std::make_shared<const TransferFunctionWorker::Results> (res);
                measurement.sequence = transferUse.lastSequence();
                measurement.levelOffsetDb = transferLevelOffsetDb (res, curve);
                measurement.loud = ! quiet;
                awaitReading (std::move (measurement));
                phaseStrip->setData (transferPhaseCurve (res, smoothingOctaves), res.coherence, fsM);
                haveCurve = true;
            }
            else if (! engine.running.load()
                     && (display->traces[1].active || scoreGauge->hasAScore() || ! phaseStrip->getPhase().empty()))
            {
                // Stopped: the last result is history, not the car; nothing of it stays.
                clearTransferResults();
            }
        }
        else if (micOk)
        {
            m = mic;
            smoothMagnitudeDb (m, smoothingOctaves);
            display->setTracePoints (1, LiveEQAnalysis::displayCentres(), LiveEQAnalysis::toDisplayBands (m, fsM),
                                     Palette::yellow, "Mic", false, false);
            haveCurve = true;
        }

        if (haveCurve)
        {
            if (quiet)
            {
                forgetScore();
            }
            else
            {
                // The new signal in this frame: an analyser frame's samples since the last
                // one taken, or the worker's frame advance (half a frame).
                const double frameSeconds = transferMode
                    ? 0.5 * (double) (1 << res.settings.fftOrder) / res.sampleRate
                    : LiveScoreLevels::freshSeconds (micEndSample, scoredUpToSample, engine.inputAnalyser->getFftSize(), fs);
                // The analyser view scores the microphone against what the engine plays;
                // without a played signal, the microphone alone.
                const bool againstOrigin = ! transferMode && originOk && engine.running.load();
                scoreAverage.add (m, ! transferMode, againstOrigin ? &origin : nullptr, smoothingOctaves, frameSeconds);
                if (scoreAverage.isSettled())
                {
                    smoothedScore = computeHarmanScore (scoreAverage.levelsDb(), fsM, target);
                    hasSmoothedScore = true;
                    scoreGauge->setScore (smoothedScore);
                }
            }
        }
    }

    // The automatic EQ changes the engine's equaliser only while this panel is on screen
    // and the equaliser is in effect: with the equaliser bypassed (by this panel or by
    // another screen that measures without it) the microphone shows none of its gains, and
    // correcting that open loop would drive them to their limits. Frames gathered before
    // a pause are not used after it.
    const bool paused = ! visible || ! engine.eqEnabled.load();
    if (visible)
        showAutoEqState (autoEqOn && paused);
    if (autoEqOn && paused)
    {
        micFrames.clear();
        originFrames.clear();
        forgetAwaitedAverage();
    }
    if (! autoEqOn || paused || ! engine.running.load())
        resumeStage = ResumeStage::resumed;
    if (! autoEqOn || paused || ! engine.running.load() || quiet)
        return;

    // On (again), shown again or playing again: what the analysers and the worker hold
    // was measured, at least in part, without the equaliser as it now stands (bypassed,
    // or before a change made elsewhere). A step from it would correct what is already
    // corrected, and every resume would push the gains further. The spectra and the
    // worker's averages start afresh now, and once more when the first measurement begun
    // after this point is in: until then the microphone may still hear what was played
    // before (the device's buffers and the car's own delay). The next step waits for a
    // measurement begun after that, as long as a normal step's.
    if (resumeStage != ResumeStage::running)
    {
        const bool freshIn = transferMode ? res.valid && transferUse.lastSequence() > settledAfterSequence
                                          : originOk && micOk;
        if (resumeStage == ResumeStage::resumed || freshIn)
        {
            resumeStage = resumeStage == ResumeStage::resumed ? ResumeStage::settling : ResumeStage::running;
            if (transferMode)
            {
                engine.transferFunction->reset();
                settledAfterSequence = engine.transferFunction->getResultSequence();
            }
            else
            {
                micFrames.clear();
                originFrames.clear();
                forgetAwaitedAverage();
                originHistory.clear();
                engine.inputAnalyser->reset();
                engine.outputAnalyser->reset();
            }
        }
        return;
    }

    // Transfer-function mode steps on a result once its reading is in (judgeAwaited).
    // Analyser mode gathers frames while no average waits for its reading; the step on an
    // average likewise waits for it.
    if (! transferMode && originOk && micOk && ! awaited.has_value())
    {
        const double binHz = fs / (double) engine.outputAnalyser->getFftSize();
        auto average = std::make_shared<LiveEQAnalysis::AnalyserAverage>();
        if (LiveEQAnalysis::averageAnalyserFrames (micFrames, originFrames, mic, origin, binHz, *average))
        {
            AwaitedReading measurement;
            measurement.average = std::move (average);
            measurement.loud = true;
            awaitReading (std::move (measurement));
        }
    }
}

//==============================================================================
void LiveEQPanel::awaitReading (AwaitedReading measurement)
{
    measurement.serial = ++readingSerial;
    if (awaited.has_value())
        awaitedNext = std::move (measurement);
    else
        awaited = std::move (measurement);
    postReading();
}

void LiveEQPanel::postReading()
{
    if (readingPosted || ! awaited.has_value())
        return;
    readingPosted = true;
    const ReadingKey key { awaited->serial, bandGains, eqOn };
    juce::Component::SafePointer<LiveEQPanel> safe (this);
    readingThread.post ([safe, key, result = awaited->result, average = awaited->average]
    {
        if (result != nullptr)
            LiveEQAnalysis::keepTransferReading (key.gains, result->magnitudeDb, result->referenceDb, result->sampleRate,
                                                 key.equaliserOn);
        else if (average != nullptr)
            LiveEQAnalysis::keepAverageReading (key.gains, *average, key.equaliserOn);
        juce::MessageManager::callAsync ([safe, key]
        {
            if (safe != nullptr)
                safe->readingKept (key);
        });
    },
    [safe, key] (const juce::String& reason)
    {
        if (safe != nullptr)
            safe->readingFailed (key, reason);
    });
}

void LiveEQPanel::readingKept (const ReadingKey& key)
{
    readingPosted = false;
    if (awaited.has_value() && awaited->serial == key.serial && key.gains == bandGains && key.equaliserOn == eqOn)
        judgeAwaited();
    postReading();
}

void LiveEQPanel::readingFailed (const ReadingKey& key, const juce::String& reason)
{
    readingPosted = false;
    if (awaited.has_value() && awaited->serial == key.serial)
    {
        // Neither drawn at its level nor corrected from: the next measurement goes on.
        juce::Logger::writeToLog ("Live EQ: the car's pass band could not be read: " + reason);
        awaited = std::move (awaitedNext);
        awaitedNext.reset();
    }
    postReading();
}

void LiveEQPanel::judgeAwaited()
{
    const auto measurement = std::move (*awaited);
    awaited = std::move (awaitedNext);
    awaitedNext.reset();

    const auto target = [this] (float hz) { return targetDbAt (hz); };
    const bool visible = isVisible(), running = engine.running.load();
    // The automatic EQ changes the equaliser only while this panel is on screen, the
    // equaliser is in effect and the automatic EQ runs (see timerCallback).
    const bool mayStep = autoEqOn && visible && engine.eqEnabled.load() && running && measurement.loud
                         && resumeStage == ResumeStage::running;

    if (measurement.result != nullptr)
    {
        if (! transferMode || ! visible || ! running)
            return;
        const auto& res = *measurement.result;
        const float matched = LiveEQAnalysis::transferMatchedLevelDb (bandGains, res.magnitudeDb, res.referenceDb,
                                                                      res.sampleRate, target, eqOn);
        if (std::isfinite (matched))
            showTargetAt (matched + measurement.levelOffsetDb);

        // One step per result measured wholly with the equaliser as it now is. The worker
        // averages over many frames, so a result published after a change still holds
        // mostly the old equaliser; correcting it again would apply the same deviation
        // several times over and make the loop swing up to the gain limits. After a change
        // the worker starts its averages afresh, and results up to that point are only drawn.
        if (mayStep && measurement.sequence > settledAfterSequence
            && LiveEQAnalysis::autoEqTransferStep (bandGains, res.magnitudeDb, res.coherence, res.referenceDb,
                                                  res.sampleRate, target, eqOn))
        {
            handoff = {};
            pushGains();
            engine.transferFunction->reset();
            settledAfterSequence = engine.transferFunction->getResultSequence();
        }
    }
    else if (measurement.average != nullptr && ! transferMode && mayStep
             && LiveEQAnalysis::autoEqAverageStep (bandGains, *measurement.average, target, eqOn))
    {
        handoff = {};
        pushGains();
    }
}

void LiveEQPanel::forgetAwaited()
{
    awaited.reset();
    awaitedNext.reset();
}

void LiveEQPanel::forgetAwaitedAverage()
{
    if (awaited.has_value() && awaited->average != nullptr)
    {
        awaited.reset();
        awaitedNext.reset();
    }
}
