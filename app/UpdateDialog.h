#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/UpdateChecker.h"

#include <functional>

// The content of the window that offers a newer version: headline, versions and date,
// release title and notes, and three ways out (open the download page, later, skip this
// version). Message thread only.
//
// Every way out, the window's close button included, ends in onClose; only the first one
// counts, later clicks before the window has gone do nothing.
class UpdateDialog : public juce::Component
{
public:
    // Opens a window with a dialog for the update and returns at once. The window deletes
    // itself on a later turn of the message loop when the user leaves it (or at shutdown).
    // skipCallback receives the offered version when the user skips it.
    static void show (const UpdateChecker::Info& info, std::function<void (juce::String)> skipCallback);

    explicit UpdateDialog (const UpdateChecker::Info& info);
    ~UpdateDialog() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The window's close button: the same as "later".
    void closeRequested();

    // Only http or https addresses free of white space, control characters, quotes, "$",
    // backtick and backslash are opened; the download button only closes otherwise.
    static bool isSafePageAddress (const juce::String& address);

    // Starts the web browser on an address that passed isSafePageAddress. By default the
    // program's one launcher (XdgOpen::launch: xdg-open with the address as its one
    // argument, no shell in between); tests put their own function here.
    static std::function<void (const juce::String&)>& pageLauncher();

    // Dialog height for a number of notes (the width is always 560).
    static int heightForNotes (int numNotes);

    std::function<void()> onClose;
    std::function<void()> onSkip;

private:
    // True for the first way out only.
    bool beginExit();

    const UpdateChecker::Info info;

    juce::Label headlineLabel;
    juce::Label versionLabel;
    juce::Label titleLabel;
    juce::TextEditor notesEditor;
    juce::TextButton downloadButton;
    juce::TextButton laterButton;
    juce::TextButton skipButton;

    bool exiting = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateDialog)
};
