#include "app/TolmApplication.h"

#include "app/MainWindow.h"
#include "app/ModeSelectContent.h"
#include "app/ModeSelectDialog.h"
#include "app/PanelInfoTable.h"
#include "app/SplashScreen.h"
#include "app/TabBar.h"
#include "app/UpdateChecker.h"
#include "app/UpdateDialog.h"
#include "engine/analysis/BackgroundAnalysis.h"
#include "engine/audio/AudioDeviceOpening.h"
#include "engine/dsp/StartupTransforms.h"
#include "platform/ChildReaper.h"
#include "platform/DestroyedDialogWatch.h"
#include "platform/Fonts.h"
#include "platform/GlyphPreloader.h"
#include "platform/SingleInstanceLock.h"
#include "platform/XEventQueueWake.h"
#include "platform/XdgOpen.h"

#include <atomic>
#include <cstdio>

#include <unistd.h>

TolmApplication::TolmApplication() = default;

TolmApplication::~TolmApplication()
{
    audioOpening = nullptr;
    startupPlans = nullptr;
    stopFftPlanMeasurer();
    updateChecker = nullptr;
    mainWindow = nullptr;
    glyphPreloader = nullptr;
    destroyedDialogWatch = nullptr;
    xEventQueueWake = nullptr;
}

const juce::String TolmApplication::getApplicationName()    { return "Tolm - Pelvano"; }
const juce::String TolmApplication::getApplicationVersion() { return TOLM_VERSION_STRING; }

// The framework's check locks a file under /var/tmp that every user of the machine shares;
// initialise checks with a lock of the user's own instead.
bool TolmApplication::moreThanOneInstanceAllowed()          { return true; }

TolmApplication::MainWindow* TolmApplication::getMainWindow() const
{
    return mainWindow.get();
}

void TolmApplication::initialise (const juce::String&)
{
    // One instance per user. A second launch ends here without a window; the running
    // instance has no use for its command line, so nothing is passed on. Where no lock can
    // be made at all, the program runs rather than refusing to start.
    instanceLock = std::make_unique<SingleInstanceLock> (SingleInstanceLock::defaultLockFile());
    if (instanceLock->acquire() == SingleInstanceLock::Outcome::heldElsewhere)
    {
        setApplicationReturnValue (0);
        // An instance that is ending (finishing the files it writes) still holds the lock
        // for a while: this launch says so instead of vanishing, and quits when the user
        // has read it.
        if (instanceLock->holderIsFinishing())
        {
            showStillFinishing();
            return;
        }
        DBG ("Another instance is running - quitting...");
        systemRequestedQuit();
        return;
    }

    // Children are reaped as they end (the plan measurer, xdg-open, JUCE's gsettings query).
    ChildReaper::start();
    ChildReaper::addWait ([this]
    {
        if (fftPlanMeasurer != nullptr && ! fftPlanMeasurer->isRunning())
            fftPlanMeasurer = nullptr;
    });
    ChildReaper::addWait ([] { XdgOpen::reapEnded(); });

    // The audio device opens on a thread of its own while the splash is up: opening a
    // JACK client on the message thread would freeze the window when a mode is chosen.
    audioOpening = std::make_unique<AudioDeviceOpening>();

    // The transforms of the analyses, from the saved wisdom or by estimate, on the
    // analysis thread while the splash is up. Nothing in this process measures a plan: a
    // measuring planner holds FFTW's planner lock for seconds on a busy machine, and every
    // plan another thread wants (a screen's, on the message thread) and the quit would
    // wait for it. Sizes that were estimated are measured by another process and saved
    // for the next start.
    // One job a step, so that a quit drops the rest and waits for one step at most.
    auto allMeasured = std::make_shared<std::atomic<bool>> (true);
    for (auto& step : startupTransformSteps())
        BackgroundAnalysis::post ([step, allMeasured] { if (! step()) *allMeasured = false; });
    startupPlans = std::make_unique<BackgroundAnalysis>();
    startupPlans->start<bool> ([allMeasured] { return allMeasured->load(); },
                               [this] (bool& measured)
                               {
                                   if (! measured)
                                       startFftPlanMeasurer();
                               },
                               [this] (const juce::String&) { startFftPlanMeasurer(); });   // not known: measure

    // Before the first window: Hangul must not come out as empty boxes anywhere.
    Fonts::installDefaultTypefaces();
    startWindowHelpers();

    auto* splash = new SplashScreen();
    splash->onFinished = [this] { askModeThenOpen(); };

    glyphPreloader = startGlyphPreloader();
}

void TolmApplication::startWindowHelpers()
{
    if (xEventQueueWake == nullptr)
        xEventQueueWake = std::make_unique<XEventQueueWake>();
    if (destroyedDialogWatch == nullptr)
        destroyedDialogWatch = std::make_unique<DestroyedDialogWatch>();
}

juce::String TolmApplication::stillFinishingMessage()
{
    return juce::String::fromUTF8 ("Tolm이 아직 끝나는 중입니다. 저장하던 파일을 마치면 닫힙니다.\n"
                                   "그다음에 다시 여세요.");
}

void TolmApplication::showStillFinishing()
{
    std::fputs ("Tolm is still finishing (writing its files); start it again once it has ended.\n", stderr);
    Fonts::installDefaultTypefaces();
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, getApplicationName(), stillFinishingMessage(),
                                            juce::String::fromUTF8 ("확인"), nullptr,
                                            juce::ModalCallbackFunction::create ([] (int) { juce::JUCEApplicationBase::quit(); }));
}

std::unique_ptr<GlyphPreloader> TolmApplication::startGlyphPreloader()
{
    // The first use of each glyph is slow (see GlyphPreloader): load the Latin ones and
    // the Hangul of the mode window, the tab bar and the screen guides while the splash
    // is up.
    auto preloader = std::make_unique<GlyphPreloader>();
    juce::String ascii;
    for (juce::juce_wchar c = 0x21; c < 0x7f; ++c)
        ascii += juce::String::charToString (c);
    preloader->add (Fonts::sans (15.0f), ascii);
    preloader->add (Fonts::sans (15.0f, true), ascii);
    preloader->add (Fonts::mono (10.0f), ascii);
    for (auto& text : ModeSelectContent::displayTexts())
    {
        preloader->add (Fonts::sans (15.0f), text);
        preloader->add (Fonts::sans (15.0f, true), text);
    }
    for (auto& tab : TabBar::defaultTabs())
    {
        preloader->add (Fonts::sans (13.0f), tab.label);
        preloader->add (Fonts::sans (13.0f, true), tab.label);
    }
    for (auto& info : panelInfoTable())
        preloader->add (Fonts::sans (15.0f), info.description);
    preloader->start (300);
    return preloader;
}

void TolmApplication::startFftPlanMeasurer()
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    fftPlanMeasurer = std::make_unique<juce::ChildProcess>();
    // Its output goes nowhere: it has nothing to say, and an unread pipe could stop it.
    // The program's process id: the measurer ends with the process that has it.
    if (! fftPlanMeasurer->start (juce::StringArray { self, measureFftPlansArgument,
                                                      juce::String ((int) ::getpid()) }, 0))
        fftPlanMeasurer = nullptr;
}

void TolmApplication::stopFftPlanMeasurer()
{
    // A measurer killed before it saved leaves the wisdom file as it was (the file is
    // replaced in one step); the next start measures again.
    if (fftPlanMeasurer != nullptr && fftPlanMeasurer->isRunning())
    {
        fftPlanMeasurer->kill();
        fftPlanMeasurer->waitForProcessToFinish (1000);
    }
    fftPlanMeasurer = nullptr;
}

void TolmApplication::askModeThenOpen()
{
    ModeSelectDialog::show ([this] (bool autoMode) { openMainWindow (autoMode); });
}

void TolmApplication::openMainWindow (bool autoMode)
{
    if (mainWindow != nullptr)
        return;

    // The opening has long finished unless the machine is very slow or the driver does not
    // answer (a stopped JACK server): the window waits for it no longer than a quit does,
    // then opens over an engine of its own, which says that the device is still opening
    // and opens it once that opening has finished.
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<AudioDeviceOpening> stillOpening;
    if (audioOpening != nullptr)
    {
        engine = audioOpening->takeWithin (AudioDeviceOpening::abandonAfterMilliseconds);
        if (engine == nullptr)
            stillOpening = std::move (audioOpening);
    }
    audioOpening = nullptr;
    mainWindow = std::make_unique<MainWindow> (getApplicationName(), autoMode, std::move (engine), std::move (stillOpening));
    startUpdateCheck();
}

void TolmApplication::startUpdateCheck()
{
    updateChecker = nullptr;
    updateChecker = std::make_unique<UpdateChecker>();
    updateChecker->checkInBackground ([this] (UpdateChecker::Info info)
    {
        if (! info.available)
            return;

        UpdateDialog::show (info, [this] (juce::String version)
        {
            if (updateChecker != nullptr)
                updateChecker->skipVersion (version);
        });
    });
}

void TolmApplication::shutdown()
{
    // A launch meanwhile is told that this one is ending.
    SingleInstanceLock::setProcessFinishing (true);
    // The update checker goes first (it waits for its check), then the main window with
    // its main component, which closes the audio device and destroys every screen.
    updateChecker = nullptr;
    mainWindow = nullptr;
    // A quit before the main window: an opening still running is waited for a moment,
    // then left to finish alone.
    audioOpening = nullptr;
    // The screens are gone: no analysis result is wanted any more.
    startupPlans = nullptr;
    stopFftPlanMeasurer();
    ChildReaper::stop();
    BackgroundAnalysis::shutDown();
    glyphPreloader = nullptr;
    destroyedDialogWatch = nullptr;
    xEventQueueWake = nullptr;
    instanceLock = nullptr;

}

void TolmApplication::systemRequestedQuit()
{
    // Files still being written are finished first, unless the user chooses otherwise.
    if (mainWindow != nullptr && mainWindow->waitsForWritesBeforeQuitting())
        return;
    SingleInstanceLock::setProcessFinishing (true);
    quit();
}
