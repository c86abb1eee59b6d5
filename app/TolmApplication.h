#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class AudioDeviceOpening;
class BackgroundAnalysis;
class DestroyedDialogWatch;
class GlyphPreloader;
class SingleInstanceLock;
class UpdateChecker;
class XEventQueueWake;

// The program's single application object. Start-up runs splash window -> mode choice ->
// main window (-> guided mode when chosen) -> background update check; closing the main
// window quits. A second launch by the same user exits at once (SingleInstanceLock, one
// per user: the framework's own lock would shut out every other user of the machine);
// while the first is ending (a quit that finishes its files) the second says so first.
class TolmApplication : public juce::JUCEApplication
{
public:
    class MainWindow;

    TolmApplication();
    ~TolmApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    // Asks for the mode, then opens the main window in it.
    void askModeThenOpen();

    // Starts the background update check.
    void startUpdateCheck();

    // What every window of the program relies on, made before the first window (initialise
    // calls it; shutdown ends it): window events woken from Xlib's queue, and a dialog
    // whose X window someone else destroys ended as its cancel would.
    void startWindowHelpers();

    MainWindow* getMainWindow() const;

    // What a launch says while another instance of the user's is ending (finishing the
    // files it writes) and still holds the instance lock.
    static juce::String stillFinishingMessage();

    // Loads the glyphs of the start-up windows, the tab bar and the screen guides on the
    // message thread, a slice at a time, from shortly after the call (while the splash
    // shows); keep it for as long as it should run.
    static std::unique_ptr<GlyphPreloader> startGlyphPreloader();

    // The command line of the background process that measures the FFT plans (followed by
    // the program's process id: it ends with that process).
    static constexpr const char* measureFftPlansArgument = "--measure-fft-plans";

private:
    void openMainWindow (bool autoMode);
    void showStillFinishing();
    void startFftPlanMeasurer();
    void stopFftPlanMeasurer();

    std::unique_ptr<MainWindow> mainWindow;
    // Null until startUpdateCheck; destroyed before the main window at shutdown.
    std::unique_ptr<UpdateChecker> updateChecker;

    // Loads the Korean glyphs of the next windows while the splash shows.
    std::unique_ptr<GlyphPreloader> glyphPreloader;

    // Keeps window events from waiting unseen in Xlib's queue (a close request among them).
    std::unique_ptr<XEventQueueWake> xEventQueueWake;

    // Ends a dialog whose window someone else destroyed as its cancel would, so that the
    // windows it blocked answer again.
    std::unique_ptr<DestroyedDialogWatch> destroyedDialogWatch;

    // The start-up FFT plans, made on the analysis thread from the saved wisdom or by
    // estimate; when some were estimated, a process of the program's own measures them for
    // the next start (killed at quit: a measurement cannot be interrupted, nor bounded
    // closely enough, inside this process).
    std::unique_ptr<BackgroundAnalysis> startupPlans;
    std::unique_ptr<juce::ChildProcess> fftPlanMeasurer;

    // The audio engine with its device, opened while the splash is up and handed to the
    // main window.
    std::unique_ptr<AudioDeviceOpening> audioOpening;

    // Held for the whole run once initialise has taken it.
    std::unique_ptr<SingleInstanceLock> instanceLock;

    JUCE_DECLARE_NON_COPYABLE (TolmApplication)
};
