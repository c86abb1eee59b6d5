#pragma once

#include "app/TolmApplication.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/audio/AudioDeviceOpening.h"
#include "engine/audio/AudioEngine.h"

#include <memory>

class DestroyedWindowWatch;

// The main window: hosts the one MainComponent, sized from the primary display's user
// area; closing it quits the program.
//
// A load in progress is dropped on the close. While a session save or a PDF or HTML
// report is being written (WritesInProgress), the program does not quit at once: a box
// says which files it is finishing (with their progress), and the program quits when the
// last of them is complete; its button "저장하지 않고 닫기" quits at once instead, and
// the files not yet written are left as they were; "닫지 않기" keeps the program open. A write that fails meanwhile keeps the
// window open, its message in the status line. The destruction of its X window by another
// client (a window manager that fails, `xdotool windowclose`) counts as a close: the
// program quits, or, while it waits for its files, makes its window again for the box and
// for a user who keeps it open. Message thread.
class TolmApplication::MainWindow : public juce::DocumentWindow
{
public:
    // Over the engine that was opened during start-up (AudioDeviceOpening); a null engine
    // is made and opened when the window is.
    // With deviceStillOpening, the device comes later (MainComponent).
    MainWindow (const juce::String& name, bool autoMode, std::unique_ptr<AudioEngine> openedEngine = nullptr,
                std::unique_ptr<AudioDeviceOpening> deviceStillOpening = nullptr);
    ~MainWindow() override;

    void closeButtonPressed() override;

    // Called for every request to quit (this window's close button, the system's): true
    // while the program waits for its files, the box on show; false when it may quit now.
    bool waitsForWritesBeforeQuitting();

    // The box shown while waiting (null when none).
    juce::AlertWindow* getWaitBox() const noexcept { return waitBox.get(); }

    // The window size for a display user area: (width - 40) clamped to 1100..1440,
    // (height - 40) clamped to 700..900.
    static juce::Point<int> sizeForUserArea (juce::Rectangle<int> userArea);

private:
    void windowDestroyed();
    void writesChanged();
    void quitWithoutWrites();
    void closeWaitBox();
    static juce::String waitText();

    std::unique_ptr<juce::AlertWindow> waitBox;
    int failuresBeforeWaiting = 0;
    bool leavingWritesUnfinished = false;
    std::unique_ptr<DestroyedWindowWatch> destroyedWatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
