#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "panels/charts/ChartPlot.h"
#include "panels/charts/DistortionChart.h"
#include "panels/charts/EQ31Display.h"
#include "panels/charts/HarmanGaugeComponent.h"
#include "panels/charts/PhaseCoherenceStrip.h"
#include "panels/charts/SpectrumDisplay.h"
#include "panels/realtime/LiveEQPanel.h"
#include "panels/realtime/RTAPanel.h"
#include "platform/TextMetrics.h"
#include "tests/ui/LiveEQTestSupport.h"
#include "tests/ui/ScreenWalk.h"
#include "tests/ui/ShellAppSupport.h"
#include "tests/ui/ShellTestSupport.h"

// Every screen at the window's minimum size (1100 x 700): each control stays whole and
// usable, and each chart readable. The screens come from the registry, so screens added
// later are checked too.

namespace
{
    bool isControl (juce::Component& c)
    {
        return dynamic_cast<juce::Button*> (&c) != nullptr || dynamic_cast<juce::ComboBox*> (&c) != nullptr
            || dynamic_cast<juce::Slider*> (&c) != nullptr || dynamic_cast<juce::TextEditor*> (&c) != nullptr;
    }

    // The smallest readable plot of a chart, whatever its margins take of the component:
    // a value axis needs room for five or more labels 16 px or more apart, and a curve
    // some height to show a 10 dB peak as a peak. The graphic equaliser's editor (+-12 dB in
    // steps of 6 dB, about 20 px each) and the phase strip under a transfer function are
    // companions to the chart above them and need less.
    constexpr int plotMinimumHeight = 100;

    int plotMinimum (const ChartPlot& chart)
    {
        if (dynamic_cast<const EQ31Display*> (&chart) != nullptr)
            return 86;
        if (dynamic_cast<const PhaseCoherenceStrip*> (&chart) != nullptr)
            return 21;
        return plotMinimumHeight;
    }

    // What is wrong with the layout of the visible components under root (one line each).
    juce::StringArray layoutProblems (juce::Component& root)
    {
        juce::StringArray problems;
        screenwalk::forEachVisible (root, [&] (juce::Component& c)
        {
            if (&c == &root)
                return;
            const auto what = juce::String (typeid (c).name()) + " '" + c.getName() + "'"
                              + (dynamic_cast<juce::Button*> (&c) != nullptr ? " \"" + dynamic_cast<juce::Button&> (c).getButtonText() + "\"" : juce::String())
                              + " at " + c.getBounds().toString();
            auto* parent = c.getParentComponent();

            // Inside its parent: nothing of it cut off (the content of a scrolling view
            // is larger than the view on purpose).
            // A list's rows and a table's header scroll with the list in the same way.
            const bool scrolled = parent != nullptr
                               && (parent->findParentComponentOfClass<juce::Viewport>() != nullptr
                                   || dynamic_cast<juce::Viewport*> (parent) != nullptr
                                   || dynamic_cast<juce::TableHeaderComponent*> (&c) != nullptr);
            if (parent != nullptr && ! scrolled && ! parent->getLocalBounds().contains (c.getBounds()) && ! c.getBounds().isEmpty())
                problems.add ("clipped by its parent (" + parent->getLocalBounds().toString() + "): " + what);

            if (isControl (c))
            {
                if (c.getWidth() < 12 || c.getHeight() < 12)
                    problems.add ("too small to use: " + what);

                // A button's text may shrink to fit (as the program's look and feel draws
                // it, within a margin of an eighth of the width, at most 8 px), but not below 9 px.
                if (auto* button = dynamic_cast<juce::TextButton*> (&c); button != nullptr && c.getWidth() >= 12)
                {
                    const auto font = c.getLookAndFeel().getTextButtonFont (*button, c.getHeight());
                    const float available = (float) (c.getWidth() - 2 * juce::jlimit (1, 8, c.getWidth() / 8));
                    const float width = TextMetrics::width (font, button->getButtonText());
                    const float fitted = width > available ? font.getHeight() * available / width : font.getHeight();
                    if (fitted < 9.0f)
                        problems.add ("text shrinks to " + juce::String (fitted, 1) + " px: " + what);
                }

                // A combo box shows each of its items whole: its text may narrow to 70 %
                // (as labels draw fitted text), not end in "...".
                if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
                    for (auto* child : box->getChildren())
                        if (auto* label = dynamic_cast<juce::Label*> (child))
                        {
                            const float available = (float) (label->getWidth() - 4);
                            const float scale = label->getMinimumHorizontalScale() > 0.0f ? label->getMinimumHorizontalScale() : 0.7f;
                            for (int i = 0; i < box->getNumItems(); ++i)
                                if (const auto text = box->getItemText (i);
                                    TextMetrics::width (label->getFont(), text) * scale > available)
                                    problems.add ("item \"" + text + "\" cut short in " + juce::String (label->getWidth())
                                                  + " px: " + what);
                        }

                // Reachable: a click at its centre reaches it (nothing lies over it). In a
                // scrolling view it may first need scrolling to.
                const auto centre = root.getLocalPoint (&c, c.getLocalBounds().getCentre());
                auto* hit = root.getComponentAt (centre);
                if (c.findParentComponentOfClass<juce::Viewport>() == nullptr && hit != &c && ! c.isParentOf (hit))
                    problems.add ("covered at its centre by " + juce::String (hit != nullptr ? typeid (*hit).name() : "nothing")
                                  + (hit != nullptr ? " at " + hit->getBounds().toString() : juce::String()) + ": " + what);

                // No other control of the same parent over it.
                if (parent != nullptr)
                    for (auto* sibling : parent->getChildren())
                        if (sibling != &c && sibling->isVisible() && isControl (*sibling)
                            && sibling->getBounds().intersects (c.getBounds()) && &c < sibling)
                            problems.add ("overlaps " + juce::String (typeid (*sibling).name()) + " at "
                                          + sibling->getBounds().toString() + ": " + what);
            }
            else if (auto* label = dynamic_cast<juce::Label*> (&c); label != nullptr && label->getText().isNotEmpty())
            {
                if (c.getWidth() <= 0 || c.getHeight() <= 0)
                    problems.add ("zero-sized: " + what);
            }

            if (auto* chart = dynamic_cast<ChartPlot*> (&c))
            {
                const auto plot = chart->plotBounds();
                if (const int minimum = plotMinimum (*chart); plot.getHeight() < minimum)
                    problems.add ("plot lower than " + juce::String (minimum) + " px (" + juce::String (plot.getHeight())
                                  + ", its chart " + juce::String (c.getHeight()) + " px): " + what);

                // What lies over the plot without being a control (a gauge, a read-out)
                // leaves three quarters of it to the data.
                if (parent != nullptr && ! plot.isEmpty())
                {
                    const auto plotInParent = plot + c.getPosition();
                    const int index = parent->getIndexOfChildComponent (&c);
                    juce::int64 covered = 0;
                    for (int i = index + 1; i < parent->getNumChildComponents(); ++i)
                        if (auto* over = parent->getChildComponent (i); over->isVisible() && ! isControl (*over))
                        {
                            const auto common = over->getBounds().getIntersection (plotInParent);
                            covered += (juce::int64) common.getWidth() * common.getHeight();
                        }
                    const auto area = (juce::int64) plot.getWidth() * plot.getHeight();
                    if (4 * covered > area)
                        problems.add ("plot " + juce::String (100 * covered / area) + " % covered: " + what);
                }
            }
        });
        return problems;
    }
}

// The check itself: a chart is judged by its plot, which its axes' margins make lower
// than the component (the distortion chart's take 48 px), and by how much of the plot
// lies under a gauge drawn over it.
TEST (ScreenLayout, ChecksTheChartsPlotNotItsComponent)
{
    struct Case
    {
        int chartHeight;
        juce::Rectangle<int> gauge;     // empty: none
        const char* problem;            // the start of the one problem expected; empty: none
    };
    const Case cases[] = {
        { 140, {}, "plot lower than 100 px (92, its chart 140 px)" },      // tall enough as a component
        { 148, {}, "" },
        { 200, { 700, 10, 96, 96 }, "" },                                  // in the corner, as the live EQ has it
        { 200, { 100, 14, 400, 152 }, "plot 56 % covered" },
    };
    shelltest::useProgramFonts();
    for (const auto& c : cases)
    {
        juce::Component root;
        root.setSize (800, 400);
        root.setVisible (true);
        DistortionChart chart;
        chart.setBounds (0, 0, 800, c.chartHeight);
        root.addAndMakeVisible (chart);
        HarmanGaugeComponent gauge;
        gauge.setBounds (c.gauge);
        root.addChildComponent (gauge);
        gauge.setVisible (! c.gauge.isEmpty());

        const auto problems = layoutProblems (root);
        if (juce::String (c.problem).isEmpty())
            EXPECT_TRUE (problems.isEmpty()) << c.chartHeight << ": " << problems.joinIntoString ("\n");
        else
            EXPECT_TRUE (problems.size() == 1 && problems[0].startsWith (c.problem))
                << c.chartHeight << ": " << problems.joinIntoString ("\n");
    }
}

TEST (ScreenLayout, EveryScreenFitsTheMinimumWindow)
{
    shelltest::useProgramFonts();
    shelltest::useScratchSettings();
    MainComponent main;
    main.setSize (1100, 700);
    main.setVisible (true);

    int screens = 0;
    screenwalk::forEachScreen (main, [&] (const ScreenRegistry::Row& row, juce::Component& screen, const ScreenHooks::Refusal*)
    {
        ++screens;
        ASSERT_EQ (screen.getBounds(), main.getPanelArea()) << row.id;
        const auto problems = layoutProblems (main);
        EXPECT_TRUE (problems.isEmpty()) << row.id << ":\n" << problems.joinIntoString ("\n");
        shelltest::savePng (shelltest::snapshot (main), "minimum-size-" + row.id);
    });
    EXPECT_EQ (screens, (int) main.getRegistry().getRows().size());
}

TEST (ScreenLayout, LiveScreensFitTheMinimumWindowInEveryMode)
{
    shelltest::useProgramFonts();
    shelltest::useScratchSettings();
    MainComponent main;
    main.setSize (1100, 700);
    main.setVisible (true);
    const auto folder = testsupport::scratchDir ("layout-modes");

    // The live equaliser playing a file in transfer-function mode: the most rows it has.
    main.showPanel ("liveeq");
    auto* liveEq = dynamic_cast<LiveEQPanel*> (main.findPanel ("liveeq"));
    ASSERT_NE (liveEq, nullptr);
    liveeqtest::click (liveEq->transferButton);
    liveEq->handleChosenFile (liveeqtest::writeTestWav (folder));
    ASSERT_TRUE (liveEq->transferMode);
    ASSERT_TRUE (liveEq->positionSlider.isVisible());
    auto problems = layoutProblems (main);
    EXPECT_TRUE (problems.isEmpty()) << "liveeq, file and transfer function:\n" << problems.joinIntoString ("\n");
    shelltest::savePng (shelltest::snapshot (main), "minimum-size-liveeq-file-transfer");
    EXPECT_TRUE (liveEq->transferButton.isVisible() && liveEq->xoverButton.isVisible());
    liveEq->stopActivity();
    liveeqtest::click (liveEq->transferButton);

    auto* rta = dynamic_cast<RTAPanel*> (main.findPanel ("rta"));
    ASSERT_NE (rta, nullptr);
    main.showPanel ("rta");
    rta->modeCombo.setSelectedId (2, juce::sendNotificationSync);
    ASSERT_TRUE (rta->transferMode);
    problems = layoutProblems (main);
    EXPECT_TRUE (problems.isEmpty()) << "rta, transfer function:\n" << problems.joinIntoString ("\n");
    shelltest::savePng (shelltest::snapshot (main), "minimum-size-rta-transfer");
    rta->stopActivity();
}
