#include "app/MainWindow.h"
#include "panels/common/Palette.h"
#include "panels/common/SafeAnswer.h"

#include "app/MainComponent.h"
#include "panels/session/SessionPanel.h"
#include "engine/analysis/WritesInProgress.h"
#include "platform/DestroyedWindowWatch.h"
#include "platform/SingleInstanceLock.h"

TolmApplication::MainWindow::MainWindow (const juce::String& name, bool autoMode,
                                         std::unique_ptr<AudioEngine> openedEngine,
                                         std::unique_ptr<AudioDeviceOpening> deviceStillOpening)
    : juce::DocumentWindow (name, Palette::windowBackground, juce::DocumentWindow::allButtons, true)
{
    setUsingNativeTitleBar (true);
    setContentOwned (new MainComponent (ScreenRegistry::program(), std::move (openedEngine), std::move (deviceStillOpening)), true);
    setResizable (true, true);
    setResizeLimits (1100, 700, 3840, 2160);

    juce::Point<int> size (1440, 900);
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        size = sizeForUserArea (display->userArea);
    centreWithSize (size.x, size.y);
    // From here on the content follows the window, never the other way round: a window
    // whose X window was destroyed reports no size until it is made again.
    setContentOwned (getContentComponent(), false);
    setVisible (true);
    destroyedWatch = std::make_unique<DestroyedWindowWatch> (*this, [this] { windowDestroyed(); });

    if (autoMode)
    {
        // The guided mode starts after the window is on screen and start-up has finished.
        juce::Component::SafePointer<juce::Component> content (getContentComponent());
        juce::MessageManager::callAsync ([content]
        {
            if (auto* main = dynamic_cast<MainComponent*> (content.getComponent()))
                main->startAutoMode();
        });
    }
}

TolmApplication::MainWindow::~MainWindow()
{
    closeWaitBox();
}

juce::Point<int> TolmApplication::MainWindow::sizeForUserArea (juce::Rectangle<int> userArea)
{
    return { juce::jlimit (1100, 1440, userArea.getWidth() - 40),
             juce::jlimit (700, 900, userArea.getHeight() - 40) };
}

void TolmApplication::MainWindow::closeButtonPressed()
{
    if (waitsForWritesBeforeQuitting())
        return;
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}

void TolmApplication::MainWindow::windowDestroyed()
{
    // A window again first: what follows needs one (the box stands over it, and the
    // framework asks the window's geometry, which a destroyed window gives as nothing).
    auto bounds = getBounds();
    removeFromDesktop();
    addToDesktop();
    if (bounds.getWidth() < 1100 || bounds.getHeight() < 700)   // the resize limits
    {
        const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        const auto size = area != nullptr ? sizeForUserArea (area->userArea) : juce::Point<int> (1440, 900);
        bounds = (area != nullptr ? area->userArea : juce::Rectangle<int> (0, 0, 1480, 940)).withSizeKeepingCentre (size.x, size.y);
    }
    setBounds (bounds);
    setVisible (true);

    // Then as the close button: the program quits, or waits for the files being written in
    // the box (and stays for good when the user chooses "닫지 않기").
    closeButtonPressed();
}

bool TolmApplication::MainWindow::waitsForWritesBeforeQuitting()
{
    // Nothing of a file being read is wanted any more.
    if (auto* main = dynamic_cast<MainComponent*> (getContentComponent()))
        if (auto* session = main->getSessionPanel())
            session->cancelLoad();

    if (leavingWritesUnfinished || WritesInProgress::list().isEmpty())
        return false;

    if (waitBox == nullptr)
    {
        failuresBeforeWaiting = WritesInProgress::failures();
        waitBox = std::make_unique<juce::AlertWindow> (juce::String::fromUTF8 ("파일을 저장하는 중"), waitText(),
                                                       juce::MessageBoxIconType::InfoIcon, this);
        waitBox->setDescription (waitText());
        waitBox->addButton (juce::String::fromUTF8 ("저장하지 않고 닫기"), 1);
        waitBox->addButton (juce::String::fromUTF8 ("닫지 않기"), 2);
        juce::Component::SafePointer<MainWindow> safe (this);
        waitBox->enterModalState (true, juce::ModalCallbackFunction::create ([safe] (int result)
                                                                            {
                                                                                if (safe == nullptr)
                                                                                    return;
                                                                                if (result == 1)
                                                                                    safe->quitWithoutWrites();
                                                                                else if (result == 2)
                                                                                {
                                                                                    safe->closeWaitBox();   // the program goes on
                                                                                    SingleInstanceLock::setProcessFinishing (false);
                                                                                }
                                                                            }),
                                  false);
        // Return keeps the program open and its files being written: quitting without
        // them is chosen by its button only.
        SafeAnswer::focusSafeButton (*waitBox, 2);
        WritesInProgress::setListener ([safe]
        {
            if (safe != nullptr)
                safe->writesChanged();
        });
    }
    waitBox->toFront (true);
    // A launch meanwhile is told that this one is ending.
    SingleInstanceLock::setProcessFinishing (true);
    return true;
}

juce::String TolmApplication::MainWindow::waitText()
{
    return juce::String::fromUTF8 ("저장을 마치면 프로그램을 닫습니다.\n\n") + WritesInProgress::list().joinIntoString ("\n");
}

void TolmApplication::MainWindow::writesChanged()
{
    if (waitBox == nullptr)
        return;
    if (! WritesInProgress::list().isEmpty())
    {
        // The description carries the same words for screen readers.
        waitBox->setMessage (waitText());
        waitBox->setDescription (waitText());
        return;
    }

    closeWaitBox();
    // A write that failed meanwhile: the window stays, its message in the status line.
    if (WritesInProgress::failures() != failuresBeforeWaiting)
    {
        SingleInstanceLock::setProcessFinishing (false);
        return;
    }
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}

void TolmApplication::MainWindow::quitWithoutWrites()
{
    leavingWritesUnfinished = true;
    WritesInProgress::abandonAll();
    closeWaitBox();
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}

void TolmApplication::MainWindow::closeWaitBox()
{
    if (waitBox == nullptr)
        return;
    WritesInProgress::setListener ({});
    // The box goes later: this may run inside its own button's callback.
    auto* box = waitBox.release();
    box->exitModalState (0);
    juce::MessageManager::callAsync ([box] { delete box; });
}
