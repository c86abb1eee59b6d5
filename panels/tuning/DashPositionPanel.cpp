/*
 * Draws a row of five listening points under a windscreen and turns clicks and buttons into calls
 * on the DashboardPlayer. The play methods first see that the player is ready, then pass it the
 * ticked outputs as they stand at that moment. The selected point is the shared state: clicks,
 * clip playback and the timer write it, while painting and the synthetic sounds' panning read it.
 * Painting, hit testing and child placement work from one computed layout, so a point is drawn
 * where it can be clicked. A change of audio device comes back as a message that rebuilds the
 * output columns.
 */
#include "panels/tuning/DashPositionPanel.h"

#include "engine/audio/MeasurementRun.h"
#include "engine/signals/DashboardSounds.h"
#include "panels/common/ButtonStyling.h"
#include "panels/common/Palette.h"

#include "DashboardClips.h"

#include <algorithm>
#include <cmath>

namespace
{
    // The Korean texts must pass through here: a juce::String made straight from a char pointer
    // takes plain ASCII only.
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    juce::Font plainFont (float height) { return juce::Font (height); }
    juce::Font boldFont (float height)  { return juce::Font (height, juce::Font::bold); }

    // Larger than the drawn disc's radius, so a click up to 6 px outside the disc still counts.
    constexpr float hitRadius = 21.0f;
    constexpr float pointRadius = 15.0f;
    constexpr int infoHeight = 64;
    // How often the highlight looks for the next clip of a sequence.
    constexpr int followMs = 40;

    // A rectangle of height h (at most what is left) taken from the top of area.
    juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int h)
    {
        // The clamp lets a short panel run out of room gracefully: asking 200 from an area 150
        // high gives 150, and later calls get empty rectangles.
        return area.removeFromTop (juce::jlimit (0, area.getHeight(), h));
    }

    juce::Rectangle<int> takeLeft (juce::Rectangle<int>& area, int w)
    {
        // A negative width becomes 0 here, which a very narrow output area can ask for in
        // resized().
        return area.removeFromLeft (juce::jlimit (0, area.getWidth(), w));
    }
}

DashPositionPanel::DashPositionPanel (AudioEngine& e) : engine (e)
{
    midwooferButton.setButtonText (utf8 ("미드우퍼 재생"));
    midrangeButton.setButtonText (utf8 ("미드레인지 재생"));
    tweeterButton.setButtonText (utf8 ("트위터 재생"));
    sequenceButton.setButtonText (utf8 ("순차 재생"));
    midwooferButton.onClick = [this] { playBand (0); };
    midrangeButton.onClick = [this] { playBand (1); };
    tweeterButton.onClick = [this] { playBand (2); };
    sequenceButton.onClick = [this]
    {
        // The sequence starts at the leftmost clip whatever point is selected; the synthetic
        // sequence stays at the selected point and runs through the drivers instead.
        if (soundMode == 1)
            playRealSound (0, true);
        else
            playSequence();
    };
    for (auto* b : { &midwooferButton, &midrangeButton, &tweeterButton, &sequenceButton })
        addAndMakeVisible (*b);
    stopButton.setButtonText (utf8 ("정지"));
    styleStopButton (stopButton);
    stopButton.onClick = [this] { player.stop(); };
    addAndMakeVisible (stopButton);

    synthButton.setButtonText (utf8 ("합성음"));
    realButton.setButtonText (utf8 ("리얼사운드"));
    styleModeToggle (synthButton);
    styleModeToggle (realButton);
    // Matches soundMode's initial 0, so setSoundMode need not run at construction and no clip is
    // loaded yet.
    synthButton.setToggleState (true, juce::dontSendNotification);
    synthButton.onClick = [this] { setSoundMode (0); };
    realButton.onClick = [this] { setSoundMode (1); };
    addAndMakeVisible (synthButton);
    addAndMakeVisible (realButton);

    infoLabel.setFont (plainFont (13.0f));
    infoLabel.setColour (juce::Label::textColourId, Palette::dimText);
    infoLabel.setJustificationType (juce::Justification::topLeft);
    infoLabel.setText (utf8 ("중앙은 앞유리 룸미러 위치입니다. 각 점은 좌우 -100%~+100% 패닝값이기도 합니다 -- 점을 클릭하면 "
                             "그 자리에 맞게 패닝된 소리가 바로 나갑니다. 합성음은 특정 대역만 다시 들으려면 아래 버튼을 쓰고, "
                             "리얼사운드는 그 자리에 맞게 프로그램이 합성한 음악 소리(녹음이 아닙니다)를 스테레오로 재생합니다. 실제 채널 하나가 중앙에 맞는지는 "
                             "Channel Center 화면에서 재보세요."),
                       juce::dontSendNotification);
    addAndMakeVisible (infoLabel);

    leftTitle.setText (utf8 ("왼쪽 출력"), juce::dontSendNotification);
    rightTitle.setText (utf8 ("오른쪽 출력"), juce::dontSendNotification);
    for (auto* t : { &leftTitle, &rightTitle })
    {
        t->setFont (boldFont (13.0f));
        t->setColour (juce::Label::textColourId, Palette::bodyText);
        addAndMakeVisible (*t);
    }

    // The false keeps ownership here: the lists are members, and a viewport that deleted its
    // content would destroy them a second time.
    leftViewport.setViewedComponent (&leftList, false);
    rightViewport.setViewedComponent (&rightList, false);
    for (auto* v : { &leftViewport, &rightViewport })
    {
        v->setScrollBarsShown (true, false);
        addAndMakeVisible (*v);
    }

    // Fills the columns once by hand, since the listener added next hears only of later device
    // changes.
    buildOutputButtons();
    engine.deviceManager.addChangeListener (this);
}

DashPositionPanel::~DashPositionPanel()
{
    // The timer callback reads the player and the device manager holds a pointer to this panel, so
    // both ties are cut before the members go.
    stopTimer();
    engine.deviceManager.removeChangeListener (this);
    player.stop();
}

juce::String DashPositionPanel::pointName (int point)
{
    switch (point)
    {
        case 0: return utf8 ("왼쪽");
        case 1: return utf8 ("좌중앙");
        case 2: return utf8 ("중앙");
        case 3: return utf8 ("우중앙");
        default: return utf8 ("오른쪽");
    }
}

//==============================================================================
void DashPositionPanel::preparePlayer()
{
    // Made at the first play rather than with the screen: the sounds take about ten
    // milliseconds to make, which the main window's start should not spend on a screen
    // that may never open.
    if (player.getSampleRate() > 0.0)
        return;
    // The player's own rate, above zero once prepared, is the mark that this was done. Without a
    // usable device rate, 48000 stands in so the sounds can still be made.
    const auto device = MeasurementRun::currentDevice (engine);
    player.prepare (device.sampleRate > 0.0 ? device.sampleRate : 48000.0);
}

void DashPositionPanel::playBand (int band)
{
    preparePlayer();
    // The band numbers come from the buttons: 0 midwoofer, 1 midrange, 2 tweeter. The pan follows
    // the point selected at the time of the call.
    player.playSound (band, DashboardSounds::panPercent (selectedPoint), selectedOutputs (true), selectedOutputs (false));
}

void DashPositionPanel::playSequence()
{
    preparePlayer();
    player.playSequence (DashboardSounds::panPercent (selectedPoint), selectedOutputs (true), selectedOutputs (false));
}

void DashPositionPanel::playRealSound (int point, bool continueToRight)
{
    loadRealSounds();
    // When the player refuses the clip, neither the highlight nor the timer is touched by this
    // method.
    if (! player.playClip (point, continueToRight, selectedOutputs (true), selectedOutputs (false)))
        return;
    if (selectedPoint != point)
    {
        selectedPoint = point;
        repaint();
    }
    // Only a left-to-right run needs following; a single clip has its point highlighted already.
    if (continueToRight)
        startTimer (followMs);
}

void DashPositionPanel::timerCallback()
{
    // The timer ends itself once no clip plays, so the highlight stays on the last point it was
    // given.
    if (! player.isPlayingClip())
    {
        stopTimer();
        return;
    }
    // Keeps the index within the five points; a clip number of -1, for instance, would select
    // point 0.
    const int sounding = juce::jlimit (0, 4, player.currentClip());
    if (sounding != selectedPoint)
    {
        selectedPoint = sounding;
        repaint();
    }
}

void DashPositionPanel::loadRealSounds()
{
    if (clipsLoaded)
        return;
    // Must come before the clip data is set, because the clips are decoded for the player's rate.
    preparePlayer();
    // The clips are replaced only while nothing plays.
    player.silence();
    clipsLoaded = true;
    // The order is the point order, left to right: the clip at index i belongs to point i, as in
    // pointName and pointPositions. Swapping two entries would play the wrong place for a click.
    player.setClipData ({ DashboardPlayer::ClipBytes { DashboardClips::Tavin_left_ogg, (std::size_t) DashboardClips::Tavin_left_oggSize },
                          DashboardPlayer::ClipBytes { DashboardClips::Tavin_left_center_ogg, (std::size_t) DashboardClips::Tavin_left_center_oggSize },
                          DashboardPlayer::ClipBytes { DashboardClips::Tavin_center_ogg, (std::size_t) DashboardClips::Tavin_center_oggSize },
                          DashboardPlayer::ClipBytes { DashboardClips::Tavin_right_center_ogg, (std::size_t) DashboardClips::Tavin_right_center_oggSize },
                          DashboardPlayer::ClipBytes { DashboardClips::Tavin_right_ogg, (std::size_t) DashboardClips::Tavin_right_oggSize } });
}

void DashPositionPanel::setSoundMode (int mode)
{
    // Loading at the switch puts the decoding wait here instead of on the first click. Later
    // switches return at once through clipsLoaded.
    if (mode == 1)
        loadRealSounds();
    soundMode = mode == 1 ? 1 : 0;
    synthButton.setToggleState (soundMode == 0, juce::dontSendNotification);
    realButton.setToggleState (soundMode == 1, juce::dontSendNotification);
    // Single bands exist only as synthetic sounds, so their buttons go in real-sound mode; the
    // sequence button serves both modes.
    for (auto* b : { &midwooferButton, &midrangeButton, &tweeterButton })
        b->setVisible (soundMode == 0);
}

void DashPositionPanel::buildOutputButtons()
{
    const auto outputs = OutputToggleList::outputNamesOf (engine.deviceManager.getCurrentAudioDevice());
    // Device messages that leave the output names unchanged end here, without a rebuild or a new
    // layout.
    if (leftList.shows (outputs) && rightList.shows (outputs))
        return;
    leftList.rebuild (outputs, { 0 });
    rightList.rebuild (outputs, { 1 });
    // The lists are laid out only in resized(), so rebuilt rows need this call even though the
    // panel's size is the same.
    resized();
}

void DashPositionPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    buildOutputButtons();
}

void DashPositionPanel::stopActivity()
{
    stopTimer();
    player.stop();
}

//==============================================================================
DashPositionPanel::Areas DashPositionPanel::layoutAreas() const
{
    // Slices are cut from the top down, so a short panel loses the output columns first. The rows
    // and gaps add up to 480 px, 512 with the margins; at a height of 500 the outputs get 68 px
    // instead of 80.
    Areas a;
    auto area = getLocalBounds().reduced (16);
    a.dashboard = takeTop (area, 200);
    takeTop (area, 8);
    // The explanation takes four lines (its one line of text would not fit any width).
    a.info = takeTop (area, infoHeight);
    takeTop (area, 12);
    a.modeRow = takeTop (area, 46);
    takeTop (area, 8);
    a.bandRow = takeTop (area, 46);
    takeTop (area, 16);
    a.outputs = takeTop (area, 80);
    return a;
}

std::array<juce::Point<float>, 5> DashPositionPanel::pointPositions (juce::Rectangle<int> d)
{
    const float w = (float) d.getWidth();
    // The outer points sit 12 % in from each edge and the rest are spaced evenly. For a dashboard
    // at x 0 and 1000 wide they fall at 120, 310, 500, 690 and 880. drawDashboard repeats this
    // inset, so change both together.
    const float xL = (float) d.getX() + 0.12f * w, xR = (float) d.getX() + w - 0.12f * w;
    const float y = (float) (d.getY() + d.getHeight() / 2 + 34);
    std::array<juce::Point<float>, 5> points;
    for (int i = 0; i < 5; ++i)
        points[(std::size_t) i] = { xL + (xR - xL) * (float) i / 4.0f, y };
    return points;
}

int DashPositionPanel::pointAt (juce::Point<float> pos) const
{
    const auto points = pointPositions (layoutAreas().dashboard);
    // Neighbours are 19 % of the width apart, so the hit circles overlap only below about 221 px;
    // there the point further left wins.
    for (int i = 0; i < 5; ++i)
        if (points[(std::size_t) i].getDistanceFrom (pos) <= hitRadius)
            return i;
    return -1;
}

void DashPositionPanel::mouseDown (const juce::MouseEvent& e)
{
    const int i = pointAt (e.position);
    if (i < 0)
        return;
    // Set before playing because playSequence reads it for the pan.
    selectedPoint = i;
    repaint();
    if (soundMode == 1)
        playRealSound (i, false);
    else
        playSequence();
}

void DashPositionPanel::resized()
{
    const auto a = layoutAreas();
    infoLabel.setBounds (a.info);

    // Each row is copied because takeLeft eats into the rectangle it is given.
    auto mode = a.modeRow;
    synthButton.setBounds (takeLeft (mode, 100));
    takeLeft (mode, 8);
    realButton.setBounds (takeLeft (mode, 120));

    auto band = a.bandRow;
    midwooferButton.setBounds (takeLeft (band, 110));
    takeLeft (band, 8);
    midrangeButton.setBounds (takeLeft (band, 110));
    takeLeft (band, 8);
    tweeterButton.setBounds (takeLeft (band, 100));
    takeLeft (band, 16);
    sequenceButton.setBounds (takeLeft (band, 110));
    takeLeft (band, 8);
    stopButton.setBounds (takeLeft (band, 80));

    auto outputs = a.outputs.reduced (12);
    // Half the width less 8 on the left and a 16 px gap leave an equal right column: 600 px gives
    // 292, 16 and 292. An odd pixel goes to the right.
    auto left = takeLeft (outputs, outputs.getWidth() / 2 - 8);
    takeLeft (outputs, 16);
    auto right = outputs;
    // The column is a copy that takeTop shortens by the title; the viewport and its list share
    // what remains.
    for (auto [column, title, viewport, list] : { std::tuple { left, &leftTitle, &leftViewport, &leftList },
                                                  std::tuple { right, &rightTitle, &rightViewport, &rightList } })
    {
        title->setBounds (takeTop (column, 18));
        viewport->setBounds (column);
        list->layout (column.getWidth(), column.getHeight());
    }
}

//==============================================================================
void DashPositionPanel::paint (juce::Graphics& g)
{
    g.fillAll (Palette::black);
    const auto area = layoutAreas().dashboard;
    drawDashboard (g, area);

    const auto points = pointPositions (area);
    for (int i = 0; i < 5; ++i)
    {
        const auto p = points[(std::size_t) i];
        const bool selected = i == selectedPoint;
        if (selected)
        {
            // Drawn before the disc, which covers its middle and leaves a soft ring. The cast
            // picks withAlpha's byte version, 0x4c of 0xff being about 30 %, over the one taking a
            // fraction.
            g.setColour (Palette::accentBlue.withAlpha ((juce::uint8) 0x4c));
            g.fillEllipse (p.x - 22.0f, p.y - 22.0f, 44.0f, 44.0f);
        }
        g.setColour (Palette::faceGrey);
        g.fillEllipse (p.x - pointRadius, p.y - pointRadius, 2.0f * pointRadius, 2.0f * pointRadius);
        g.setColour (selected ? Palette::accentBlue : Palette::lineGrey);
        g.drawEllipse (p.x - pointRadius, p.y - pointRadius, 2.0f * pointRadius, 2.0f * pointRadius, selected ? 2.0f : 1.0f);

        g.setColour (selected ? Palette::white : Palette::bodyText);
        g.setFont (selected ? boldFont (13.0f) : plainFont (13.0f));
        g.drawText (pointName (i), juce::Rectangle<float> (p.x - 40.0f, p.y + 21.0f, 80.0f, 16.0f), juce::Justification::centred);
    }
}

void DashPositionPanel::drawDashboard (juce::Graphics& g, juce::Rectangle<int> area)
{
    g.setColour (Palette::surface);
    g.fillRoundedRectangle (area.toFloat(), 12.0f);

    const float w = (float) area.getWidth(), y = (float) area.getY();
    const float xL = (float) area.getX() + 0.12f * w, xR = (float) area.getX() + w - 0.12f * w;
    const float cx = (xL + xR) / 2.0f;

    juce::Path windscreen;
    windscreen.startNewSubPath (xL, y + 64.0f);
    // The curve passes halfway between its ends and the control point: 42 px below the top at the
    // centre, just under the mirror, which ends at 38.
    windscreen.quadraticTo (cx, y + 20.0f, xR, y + 64.0f);
    g.setColour (Palette::lineGrey);
    g.strokePath (windscreen, juce::PathStrokeType (2.0f));

    g.setColour (Palette::dimText);
    g.fillRoundedRectangle (cx - 16.0f, y + 28.0f, 32.0f, 10.0f, 4.0f);
    g.setFont (plainFont (12.0f));
    g.drawText (utf8 ("룸미러"), juce::Rectangle<float> (cx - 40.0f, y + 8.0f, 80.0f, 16.0f), juce::Justification::centred);
}
