#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The program's single application object: owns the main window for the life of the
// process and quits when it is closed.
class TolmApplication : public juce::JUCEApplication
{
public:
    TolmApplication() = default;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;

private:
    std::unique_ptr<juce::DocumentWindow> mainWindow;
};
